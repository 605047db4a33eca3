// One presented frame (begin, clear, end) through CVulkanPresenter, beside a minimal
// Vulkan loop that does the same acquire, clear, submit and present by hand. Needs a
// display: run it under Tests/Support/with-display.sh.

#include "OSD/PlatformWindow.h"
#include "Render/VulkanChoices.h"
#include "Render/VulkanPresenter.h"

#include "SteadyFrames.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  // Video is initialised only when SDL's video subsystem is not already up, so the presenter and
  // minimal benchmarks can each open windows in one process. Returns null when initialisation or
  // window creation fails.
  PlatformWindow* OpenWindow(int width, int height)
  {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !PlatformInit(PlatformInitVideo))
      return nullptr;
    PlatformWindowDesc desc;
    desc.title = "render_bench";
    desc.width = width;
    desc.height = height;
    desc.flags = PlatformWindowVulkan;
    return PlatformWindow::Create(desc);
  }

  // before must be UNDEFINED the first time an image is seen, which discards its contents, and
  // PRESENT_SRC afterwards. The image always ends in PRESENT_SRC, ready to present.
  void RecordClear(VkCommandBuffer cmd, VkImage image, VkImageLayout before)
  {
    TransitionImageLayout(cmd, image, before, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    const VkClearColorValue colour {{0.1f, 0.2f, 0.3f, 1.0f}};
    const VkImageSubresourceRange range {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  }

  struct PresenterContext
  {
    PlatformWindow* window = nullptr;
    CVulkanPresenter presenter;
    std::vector<uint8_t> drawn;

    // Waits for the device to go idle before Shutdown, and destroys the window only after the
    // presenter that draws into it is shut down.
    ~PresenterContext()
    {
      if (presenter.GetDevice())
        vkDeviceWaitIdle(presenter.GetDevice());
      presenter.Shutdown();
      if (window)
        PlatformWindow::Destroy(window);
    }

    void Frame()
    {
      if (!presenter.BeginFrame())
        return;
      // The flags are rebuilt whenever their count differs from the swapchain's, including on the
      // first frame when drawn is empty. Every image then clears from UNDEFINED on its next use.
      if (drawn.size() != presenter.GetSwapchainImageCount())
        drawn.assign(presenter.GetSwapchainImageCount(), 0);
      const uint32_t index = presenter.GetImageIndex();
      RecordClear(presenter.GetCommandBuffer(), presenter.GetSwapchainImage(),
                  drawn[index] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED);
      drawn[index] = 1;
      presenter.MarkImagePresented();
      presenter.EndFrame();
    }
  };

  void BM_PresentedFrame(benchmark::State& state)
  {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // The context is looked up under a key such as "presented 496x384". The factory returns null
    // when there is no window or the presenter's Init does not return 0.
    PresenterContext* context = SteadyFrames::Get<PresenterContext>(
      "presented " + std::to_string(width) + "x" + std::to_string(height),
      [&]() -> std::unique_ptr<PresenterContext> {
        auto made = std::make_unique<PresenterContext>();
        made->window = OpenWindow(width, height);
        if (!made->window || made->presenter.Init(made->window, false, false, "", false, "bench") != 0)
          return nullptr;
        return made;
      },
      [](PresenterContext& made) { made.Frame(); });
    if (!context)
    {
      state.SkipWithError("no display or presenter Init failed");
      return;
    }
    for (auto _ : state)
      context->Frame();
  }

  // The same frame with nothing but the Vulkan calls it needs.
  struct MinimalLoop
  {
    // Resources for one frame in flight. The two slots alternate, so the CPU can record one frame
    // while the GPU may still run the other, and each slot's fence guards reuse of its pool and
    // command buffer.
    struct Slot
    {
      VkCommandPool pool;
      VkCommandBuffer cmd;
      VkFence fence;
      VkSemaphore acquired;
    };
    PlatformWindow* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    // One semaphore per swapchain image, not per slot. A semaphore is signalled by the submit and
    // waited on by the present of the same image, so it is reused only when that image is acquired
    // again.
    std::vector<VkSemaphore> rendered;
    std::vector<uint8_t> drawn;
    Slot slots[2] {};
    // Index of the slot for the next frame; it alternates between 0 and 1.
    uint32_t frame = 0;

    // Creates an instance at Vulkan 1.3 with the window's extensions, the window surface, a device
    // on the first physical device with one queue, a swapchain over the surface, and the per-image
    // and per-slot sync objects. Returns whether a device and a swapchain were created.
    bool Open(int width, int height)
    {
      window = OpenWindow(width, height);
      if (!window || volkInitialize() != VK_SUCCESS)
        return false;
      std::vector<const char*> extensions;
      PlatformVulkanInstanceExtensions(window, extensions);
      VkApplicationInfo app {};
      app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
      app.apiVersion = VK_API_VERSION_1_3;
      VkInstanceCreateInfo instanceInfo {};
      instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
      instanceInfo.pApplicationInfo = &app;
      instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
      instanceInfo.ppEnabledExtensionNames = extensions.data();
      vkCreateInstance(&instanceInfo, nullptr, &instance);
      volkLoadInstance(instance);
      PlatformWindow::CreateVulkanSurface(window, instance, &surface);
      // With count set to 1, enumeration returns at most the first physical device.
      uint32_t count = 1;
      VkPhysicalDevice physical = VK_NULL_HANDLE;
      vkEnumeratePhysicalDevices(instance, &count, &physical);

      const float priority = 1.0f;
      VkDeviceQueueCreateInfo queueInfo {};
      queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
      // queueFamilyIndex stays 0 from value-initialisation, matching the family 0 queue fetched
      // below.
      queueInfo.queueCount = 1;
      queueInfo.pQueuePriorities = &priority;
      VkPhysicalDeviceVulkan13Features features13 {};
      features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
      // synchronization2 is needed for the vkQueueSubmit2 call in Frame.
      features13.synchronization2 = VK_TRUE;
      const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
      VkDeviceCreateInfo deviceInfo {};
      deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
      deviceInfo.pNext = &features13;
      deviceInfo.queueCreateInfoCount = 1;
      deviceInfo.pQueueCreateInfos = &queueInfo;
      deviceInfo.enabledExtensionCount = 1;
      deviceInfo.ppEnabledExtensionNames = &swapchainExtension;
      vkCreateDevice(physical, &deviceInfo, nullptr, &device);
      volkLoadDevice(device);
      vkGetDeviceQueue(device, 0, 0, &queue);

      VkSurfaceCapabilitiesKHR capabilities {};
      vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &capabilities);
      // count is reused for each query: first the number of formats, then the number of present
      // modes.
      vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
      std::vector<VkSurfaceFormatKHR> formats(count);
      vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, formats.data());
      vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
      std::vector<VkPresentModeKHR> modes(count);
      vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
      const VkSurfaceFormatKHR format = ChooseSurfaceFormat(formats);
      const VkPresentModeKHR mode = ChoosePresentMode(false, modes);
      VkSwapchainCreateInfoKHR swapchainInfo {};
      swapchainInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
      swapchainInfo.surface = surface;
      swapchainInfo.minImageCount = ChooseImageCount(capabilities, mode);
      swapchainInfo.imageFormat = format.format;
      swapchainInfo.imageColorSpace = format.colorSpace;
      swapchainInfo.imageExtent = capabilities.currentExtent;
      swapchainInfo.imageArrayLayers = 1;
      // TRANSFER_DST is required because RecordClear clears the swapchain image directly with
      // vkCmdClearColorImage.
      swapchainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
      swapchainInfo.preTransform = capabilities.currentTransform;
      swapchainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
      swapchainInfo.presentMode = mode;
      swapchainInfo.clipped = VK_TRUE;
      vkCreateSwapchainKHR(device, &swapchainInfo, nullptr, &swapchain);
      vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
      images.assign(count, VK_NULL_HANDLE);
      vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
      // rendered and drawn are sized to the image count the swapchain actually returned, which can
      // exceed minImageCount.
      rendered.assign(count, VK_NULL_HANDLE);
      drawn.assign(count, 0);
      VkSemaphoreCreateInfo semaphoreInfo {};
      semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
      for (VkSemaphore& semaphore : rendered)
        vkCreateSemaphore(device, &semaphoreInfo, nullptr, &semaphore);

      for (Slot& slot : slots)
      {
        VkCommandPoolCreateInfo poolInfo {};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        vkCreateCommandPool(device, &poolInfo, nullptr, &slot.pool);
        VkCommandBufferAllocateInfo allocate {};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.commandPool = slot.pool;
        allocate.commandBufferCount = 1;
        vkAllocateCommandBuffers(device, &allocate, &slot.cmd);
        VkFenceCreateInfo fenceInfo {};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        // Fences start signalled, so the first wait in Frame on each slot returns at once.
        fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        vkCreateFence(device, &fenceInfo, nullptr, &slot.fence);
        vkCreateSemaphore(device, &semaphoreInfo, nullptr, &slot.acquired);
      }

      return device != VK_NULL_HANDLE && swapchain != VK_NULL_HANDLE;
    }

    void Frame()
    {
      Slot& slot = slots[frame];
      // Waits until the GPU has finished the last frame that used this slot, which was two frames
      // back, before its pool and command buffer are reused.
      vkWaitForFences(device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
      uint32_t index = 0;
      vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, slot.acquired, VK_NULL_HANDLE, &index);
      // The fence is reset only after the wait, because vkQueueSubmit2 needs it unsignalled to
      // signal it again.
      vkResetFences(device, 1, &slot.fence);
      // Resetting the whole pool frees the slot's single command buffer for recording anew.
      vkResetCommandPool(device, slot.pool, 0);
      VkCommandBufferBeginInfo begin {};
      begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      vkBeginCommandBuffer(slot.cmd, &begin);
      RecordClear(slot.cmd, images[index], drawn[index] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED);
      drawn[index] = 1;
      vkEndCommandBuffer(slot.cmd);
      VkCommandBufferSubmitInfo commandInfo {};
      commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
      commandInfo.commandBuffer = slot.cmd;
      VkSemaphoreSubmitInfo wait {};
      wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
      wait.semaphore = slot.acquired;
      wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      VkSemaphoreSubmitInfo signal {};
      signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
      signal.semaphore = rendered[index];
      signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      VkSubmitInfo2 submit {};
      submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
      submit.waitSemaphoreInfoCount = 1;
      submit.pWaitSemaphoreInfos = &wait;
      submit.commandBufferInfoCount = 1;
      submit.pCommandBufferInfos = &commandInfo;
      submit.signalSemaphoreInfoCount = 1;
      submit.pSignalSemaphoreInfos = &signal;
      // The submit waits for the acquire through slot.acquired, signals rendered[index] for the
      // present and signals the slot's fence for the wait two frames later.
      vkQueueSubmit2(queue, 1, &submit, slot.fence);
      VkPresentInfoKHR present {};
      present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &rendered[index];
      present.swapchainCount = 1;
      present.pSwapchains = &swapchain;
      present.pImageIndices = &index;
      vkQueuePresentKHR(queue, &present);
      frame = 1 - frame;
    }

    // Tears down in reverse order of creation once the device is idle: slot objects, image
    // semaphores, swapchain and device, then the surface and instance, then the window.
    ~MinimalLoop()
    {
      if (device)
      {
        vkDeviceWaitIdle(device);
        for (Slot& slot : slots)
        {
          vkDestroyCommandPool(device, slot.pool, nullptr);
          vkDestroyFence(device, slot.fence, nullptr);
          vkDestroySemaphore(device, slot.acquired, nullptr);
        }
        for (VkSemaphore semaphore : rendered)
          vkDestroySemaphore(device, semaphore, nullptr);
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        vkDestroyDevice(device, nullptr);
      }
      if (instance)
      {
        if (surface)
          PlatformDestroyVulkanSurface(instance, surface);
        vkDestroyInstance(instance, nullptr);
      }
      if (window)
        PlatformWindow::Destroy(window);
    }
  };

  void BM_MinimalVulkanLoop(benchmark::State& state)
  {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    MinimalLoop* loop = SteadyFrames::Get<MinimalLoop>(
      "minimal " + std::to_string(width) + "x" + std::to_string(height),
      [&]() -> std::unique_ptr<MinimalLoop> {
        auto made = std::make_unique<MinimalLoop>();
        return made->Open(width, height) ? std::move(made) : nullptr;
      },
      [](MinimalLoop& made) { made.Frame(); });
    if (!loop)
    {
      state.SkipWithError("no display or no Vulkan");
      return;
    }
    for (auto _ : state)
      loop->Frame();
  }
}

BENCHMARK(BM_PresentedFrame)->Args({496, 384})->Args({1920, 1080})->UseRealTime();
BENCHMARK(BM_MinimalVulkanLoop)->Args({496, 384})->Args({1920, 1080})->UseRealTime();

// main is written by hand so that SteadyFrames::Release runs after every benchmark has finished
// and the library is shut down. Unrecognised arguments end the run with 1 before any benchmark
// starts.
int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SteadyFrames::Release();
  return 0;
}
