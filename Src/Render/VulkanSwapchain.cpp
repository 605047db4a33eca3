// The swapchain, the two frames in flight and present timing of CVulkanPresenter.

#include "Render/VulkanPresenter.h"

#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanChoices.h"

#include <atomic>
#include <string>

namespace
{
  // Process-wide, so the list of present modes is logged once for both presenters and every later
  // recreation; exchange returns the previous value, so only the first caller sees false.
  std::atomic<bool> g_presentModesLogged {false};
  // All bits set by default, so the surface's own supported usage alone decides;
  // SetSurfaceUsageMaskForTesting narrows it for every presenter's next CreateSwapchain.
  VkImageUsageFlags s_surfaceUsageMask = ~0u;

  // A zero logical width or height counts as minimised; BeginFrame and RecreateSwapchain stop
  // there and keep the current swapchain instead of building one for an empty window.
  bool WindowMinimised(const PlatformWindow* window)
  {
    int width = 0, height = 0;
    PlatformWindow::GetSize(window, width, height);
    return width == 0 || height == 0;
  }
}

// Only the first loss is logged. Clearing m_frameActive makes a following EndFrame return at once,
// and BeginFrame and RecreateSwapchain refuse to run once m_deviceLost is set.
void CVulkanPresenter::NoteDeviceLost(const char* where)
{
  if (!m_deviceLost)
    LogError("Vulkan: the device was lost (%s); nothing more is drawn in this window.", where);
  m_deviceLost = true;
  m_frameActive = false;
}

// Destroys only what the presenter made per image, the views and renderFinished semaphores; the
// VkImages belong to the swapchain. Clearing m_presentedOnce restarts the per-image layout
// tracking that EndFrame relies on.
void CVulkanPresenter::DestroySwapchainImages()
{
  for (SwapchainImage& image : m_swapchainImages)
  {
    if (image.view)
      vkDestroyImageView(m_device, image.view, nullptr);
    if (image.renderFinished)
      vkDestroySemaphore(m_device, image.renderFinished, nullptr);
  }
  m_swapchainImages.clear();
  m_presentedOnce.clear();
}

// m_width and m_height are set before the zero-extent check, so after a stop there they may hold
// the new size while m_imageWidth, m_imageHeight and m_imageFormat still describe the swapchain in
// use.
bool CVulkanPresenter::CreateSwapchain()
{
  if (!m_device || !m_surface)
    return false;
  VkSurfaceCapabilitiesKHR capabilities {};
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_physicalDevice, m_surface, &capabilities);
  if (result != VK_SUCCESS)
  {
    LogError("Vulkan: vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed (%d).", static_cast<int>(result));
    return false;
  }
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(m_physicalDevice, m_surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (count)
    vkGetPhysicalDeviceSurfaceFormatsKHR(m_physicalDevice, m_surface, &count, formats.data());
  // The second enumeration call may report fewer entries than the first, so the vector is trimmed
  // to the count it returned.
  formats.resize(count);
  count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(m_physicalDevice, m_surface, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  if (count)
    vkGetPhysicalDeviceSurfacePresentModesKHR(m_physicalDevice, m_surface, &count, modes.data());
  modes.resize(count);

  const VkSurfaceFormatKHR format = ChooseSurfaceFormat(formats);
  m_surfaceFormat = format.format;
  m_presentMode = ChoosePresentMode(m_vsync, modes);
  if (!g_presentModesLogged.exchange(true))
  {
    std::string names;
    for (VkPresentModeKHR mode : modes)
    {
      if (!names.empty())
        names += ", ";
      names += PresentModeName(mode);
    }
    LogInfo("Vulkan: available present modes: %s.", names.c_str());
  }

  int pixelWidth = 0, pixelHeight = 0, logicalWidth = 0, logicalHeight = 0;
  PlatformWindow::GetSizeInPixels(m_window, pixelWidth, pixelHeight);
  PlatformWindow::GetSize(m_window, logicalWidth, logicalHeight);
  const VkExtent2D extent = ChooseSwapchainExtent(capabilities, pixelWidth, pixelHeight, logicalWidth, logicalHeight);
  m_width = extent.width;
  m_height = extent.height;
  // A zero extent returns before anything is destroyed, leaving the old swapchain and its images
  // usable.
  if (m_width == 0 || m_height == 0)
    return false;

  const uint32_t imageCount = ChooseImageCount(capabilities, m_presentMode);
  // Per-image objects go before the new swapchain exists, so when creation fails m_swapchainImages
  // is empty and the next BeginFrame takes its recreate path instead of acquiring.
  DestroySwapchainImages();

  VkSwapchainCreateInfoKHR info {};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = m_surface;
  info.minImageCount = imageCount;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Transfer-source use is requested only when the surface reports it and the test mask keeps the
  // bit; m_transferSource then answers CanCapture.
  const bool transferSource = (capabilities.supportedUsageFlags & s_surfaceUsageMask & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  if (transferSource)
    info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = capabilities.currentTransform;
  // Opaque composition when supported, otherwise the platform's own handling.
  info.compositeAlpha = (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                                                                                   : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  info.presentMode = m_presentMode;
  info.clipped = VK_TRUE;
  // The old swapchain is handed to the driver as a predecessor and is destroyed only after the new
  // one was created, so a failed creation still leaves a swapchain to recreate from.
  info.oldSwapchain = m_swapchain;
  m_transferSource = transferSource;
  if (!transferSource)
    LogInfo("Vulkan: swapchain cannot be a transfer source; screenshots are disabled.");

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  result = vkCreateSwapchainKHR(m_device, &info, nullptr, &swapchain);
  if (result != VK_SUCCESS)
  {
    if (result == VK_ERROR_DEVICE_LOST)
      NoteDeviceLost("vkCreateSwapchainKHR");
    LogError("Vulkan: vkCreateSwapchainKHR failed.");
    return false;
  }
  if (m_swapchain)
    vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
  m_swapchain = swapchain;
  // Present IDs are waited for per swapchain, so WaitForPresent returns false until this swapchain
  // has presented; m_presentIdCounter is not reset, so IDs keep rising.
  m_lastPresentId = 0;
  m_imageWidth = extent.width;
  m_imageHeight = extent.height;
  m_imageFormat = format.format;

  count = 0;
  vkGetSwapchainImagesKHR(m_device, m_swapchain, &count, nullptr);
  std::vector<VkImage> images(count);
  if (count)
    vkGetSwapchainImagesKHR(m_device, m_swapchain, &count, images.data());
  images.resize(count);
  m_swapchainImages.assign(count, SwapchainImage {});
  // All zeros, so each image's first transition in EndFrame starts from UNDEFINED.
  m_presentedOnce.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i)
  {
    SwapchainImage& image = m_swapchainImages[i];
    image.image = images[i];
    image.view = CreateImageView(*this, images[i], m_surfaceFormat, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    VkSemaphoreCreateInfo semaphore {};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // A failed creation leaves the semaphore null; EndFrame then submits with no signal and
    // presents with no wait for that image.
    if (vkCreateSemaphore(m_device, &semaphore, nullptr, &image.renderFinished) != VK_SUCCESS)
      image.renderFinished = VK_NULL_HANDLE;
  }
  // Raised once per successful creation, so state built per swapchain can compare generations to
  // see that the images changed.
  ++m_swapchainGeneration;
  LogInfo("Vulkan: swapchain %ux%u, %u images, present mode %s.", m_width, m_height, count, PresentModeName(m_presentMode));
  return true;
}

bool CVulkanPresenter::RecreateSwapchain()
{
  if (!m_device || m_deviceLost)
    return false;
  // The whole device is waited for so no frame still uses the old images, after which every queued
  // release can run at once.
  if (vkDeviceWaitIdle(m_device) == VK_ERROR_DEVICE_LOST)
  {
    NoteDeviceLost("vkDeviceWaitIdle");
    return false;
  }
  m_releases.DrainAll();
  if (WindowMinimised(m_window))
    return false;
  return CreateSwapchain();
}

// Waits at most kFenceTimeoutNs (5 s, printed as 5 in the timeout message). A null fence, timeout,
// device loss or other error all return false, and BeginFrame then skips the frame.
bool CVulkanPresenter::WaitFrameFence(PresenterFrame& frame)
{
  if (!frame.fence)
    return false;
  const VkResult result = vkWaitForFences(m_device, 1, &frame.fence, VK_TRUE, kFenceTimeoutNs);
  if (result == VK_SUCCESS)
    return true;
  if (result == VK_ERROR_DEVICE_LOST)
    NoteDeviceLost("vkWaitForFences");
  else if (result == VK_TIMEOUT)
    LogError("Vulkan: frame %u did not finish within %llu s; the frame is skipped.", m_frameIndex,
             static_cast<unsigned long long>(kFenceTimeoutNs / 1000000000ull));
  else
    LogError("Vulkan: vkWaitForFences failed (%d); the frame is skipped.", static_cast<int>(result));
  return false;
}

void CVulkanPresenter::RenewFrameSync(PresenterFrame& frame)
{
  // After a failed submission the slot's fence stays unsignalled and its semaphore
  // may hold the acquire's signal; fresh ones let the slot start over.
  vkDeviceWaitIdle(m_device);
  if (frame.fence)
    vkDestroyFence(m_device, frame.fence, nullptr);
  if (frame.imageAcquired)
    vkDestroySemaphore(m_device, frame.imageAcquired, nullptr);
  frame.fence = VK_NULL_HANDLE;
  frame.imageAcquired = VK_NULL_HANDLE;
  VkFenceCreateInfo fence {};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // Created signalled so the slot's next WaitFrameFence passes at once.
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  if (vkCreateFence(m_device, &fence, nullptr, &frame.fence) != VK_SUCCESS)
    frame.fence = VK_NULL_HANDLE;
  VkSemaphoreCreateInfo semaphore {};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  if (vkCreateSemaphore(m_device, &semaphore, nullptr, &frame.imageAcquired) != VK_SUCCESS)
    frame.imageAcquired = VK_NULL_HANDLE;
}

// With two slots, m_frameIndex alternates 0, 1, 0, ...: slot 0's fence is waited for, its releases
// drained and its capture copy handed on before slot 0 is recorded again, so the slot's resources
// are reused only after its previous frame completed.
bool CVulkanPresenter::BeginFrame()
{
  if (!m_device || m_deviceLost || m_frames.size() != 2)
    return false;
  PresenterFrame& frame = m_frames[m_frameIndex];
  if (!WaitFrameFence(frame))
    return false;
  // This slot's last frame has completed, and the other slot's was waited for before it.
  m_releases.Drain(m_frameIndex);
  // The capture copy was recorded in this slot's last command buffer, so after the fence the
  // staging data is complete; when the writer is still busy the start is retried the next time
  // this slot comes round.
  if (m_pendingCaptureSlot == static_cast<int32_t>(m_frameIndex) && !m_writerBusy.load())
    StartCaptureWriter();
  if (WindowMinimised(m_window))
    return false;
  if (m_swapchainImages.empty() || !m_swapchain)
  {
    // A failed swapchain creation left nothing to acquire from.
    RecreateSwapchain();
    return false;
  }
  // RenewFrameSync can leave the semaphore null when its creation failed; the slot then never
  // acquires.
  if (!frame.imageAcquired)
    return false;

  // VK_SUBOPTIMAL_KHR still yields an image and the frame goes on; the recreation follows after
  // the present reports it.
  VkResult result = vkAcquireNextImageKHR(m_device, m_swapchain, UINT64_MAX, frame.imageAcquired, VK_NULL_HANDLE, &m_imageIndex);
  if (result == VK_ERROR_OUT_OF_DATE_KHR)
  {
    RecreateSwapchain();
    return false;
  }
  if (result == VK_ERROR_DEVICE_LOST)
  {
    NoteDeviceLost("vkAcquireNextImageKHR");
    return false;
  }
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR)
  {
    LogError("Vulkan: vkAcquireNextImageKHR failed (%d).", static_cast<int>(result));
    return false;
  }

  // The fence is reset only after a successful acquire, so every earlier return leaves it
  // signalled and the next wait on this slot does not run into the timeout.
  vkResetFences(m_device, 1, &frame.fence);
  vkResetCommandPool(m_device, frame.commandPool, 0);
  VkCommandBufferBeginInfo begin {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(frame.commandBuffer, &begin);
  // The frame ring uses the same slot index, so its per-frame memory is rewritten only after this
  // slot's fence.
  m_frameRing.SelectFrame(m_frameIndex);
  m_frameActive = true;
  m_imagePresentedThisFrame = false;
  return true;
}

VkCommandBuffer CVulkanPresenter::GetCommandBuffer() const
{
  return m_frameIndex < m_frames.size() ? m_frames[m_frameIndex].commandBuffer : VK_NULL_HANDLE;
}

VkImage CVulkanPresenter::GetSwapchainImage() const
{
  return m_imageIndex < m_swapchainImages.size() ? m_swapchainImages[m_imageIndex].image : VK_NULL_HANDLE;
}

VkImageView CVulkanPresenter::GetSwapchainImageView() const
{
  return m_imageIndex < m_swapchainImages.size() ? m_swapchainImages[m_imageIndex].view : VK_NULL_HANDLE;
}

// Tells EndFrame the image is already in PRESENT_SRC layout, so it records no transition of its
// own, and marks the image as presented for later frames.
void CVulkanPresenter::MarkImagePresented()
{
  m_imagePresentedThisFrame = true;
  if (m_imageIndex < m_presentedOnce.size())
    m_presentedOnce[m_imageIndex] = 1;
}

void CVulkanPresenter::EndFrame()
{
  if (!m_frameActive)
    return;
  PresenterFrame& frame = m_frames[m_frameIndex];
  const uint32_t slot = m_frameIndex;
  const bool imageValid = m_imageIndex < m_swapchainImages.size();
  if (!m_imagePresentedThisFrame && imageValid)
  {
    // Example: the first frame that gets image 2 sees m_presentedOnce[2] == 0 and transitions from
    // UNDEFINED; later frames on image 2 start from PRESENT_SRC.
    const VkImageLayout old = m_presentedOnce[m_imageIndex] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
    TransitionImageLayout(frame.commandBuffer, m_swapchainImages[m_imageIndex].image, old, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
    m_presentedOnce[m_imageIndex] = 1;
  }
  vkEndCommandBuffer(frame.commandBuffer);

  // The semaphore the present waits on is taken from the image, so a slot's next frame cannot
  // signal it again while an earlier present of another image still waits on it.
  VkSemaphore renderFinished = imageValid ? m_swapchainImages[m_imageIndex].renderFinished : VK_NULL_HANDLE;
  VkCommandBufferSubmitInfo commandInfo {};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commandInfo.commandBuffer = frame.commandBuffer;
  VkSemaphoreSubmitInfo waitInfo {};
  waitInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  waitInfo.semaphore = frame.imageAcquired;
  waitInfo.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphoreSubmitInfo signalInfo {};
  signalInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signalInfo.semaphore = renderFinished;
  signalInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit {};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = 1;
  submit.pWaitSemaphoreInfos = &waitInfo;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  submit.signalSemaphoreInfoCount = renderFinished ? 1 : 0;
  submit.pSignalSemaphoreInfos = renderFinished ? &signalInfo : nullptr;
  // The core entry point is used when loaded, otherwise the synchronization2 extension's.
  PFN_vkQueueSubmit2 submitCall = vkQueueSubmit2 ? vkQueueSubmit2 : vkQueueSubmit2KHR;
  const VkResult submitted = submitCall(m_queue, 1, &submit, frame.fence);

  m_frameActive = false;
  // The slot flips even on failure, so the next BeginFrame works on the other slot.
  m_frameIndex = 1 - m_frameIndex;

  if (submitted != VK_SUCCESS)
  {
    // Nothing was rendered into the acquired image, so it is not presented; the slot
    // gets a signalled fence again and the swapchain gives its image back.
    LogError("Vulkan: vkQueueSubmit2 failed (%d).", static_cast<int>(submitted));
    // The capture copy recorded in the failed submission will never be written, so the slot no
    // longer waits for a writer.
    if (m_pendingCaptureSlot == static_cast<int32_t>(slot))
      m_pendingCaptureSlot = -1;
    if (submitted == VK_ERROR_DEVICE_LOST)
    {
      NoteDeviceLost("vkQueueSubmit2");
      return;
    }
    RenewFrameSync(frame);
    RecreateSwapchain();
    return;
  }

  VkPresentInfoKHR present {};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = renderFinished ? 1 : 0;
  present.pWaitSemaphores = renderFinished ? &renderFinished : nullptr;
  present.swapchainCount = 1;
  present.pSwapchains = &m_swapchain;
  present.pImageIndices = &m_imageIndex;
  VkPresentIdKHR presentId {};
  presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
  // id must stay alive until vkQueuePresentKHR returns, since the chained VkPresentIdKHR points to
  // it.
  uint64_t id = 0;
  if (m_presentWait)
  {
    // m_lastPresentId is the value WaitForPresent waits for.
    id = ++m_presentIdCounter;
    m_lastPresentId = id;
    presentId.swapchainCount = 1;
    presentId.pPresentIds = &id;
    present.pNext = &presentId;
  }
  const VkResult presented = vkQueuePresentKHR(m_queue, &present);
  if (presented == VK_ERROR_DEVICE_LOST)
    NoteDeviceLost("vkQueuePresentKHR");
  else if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR)
    RecreateSwapchain();
}

// Returns false without waiting when present wait is off, nothing was presented on this swapchain
// yet, or the entry point is not loaded. A timeout or out-of-date result is only a miss; any other
// failure switches present wait off for this presenter for good.
bool CVulkanPresenter::WaitForPresent(uint64_t timeoutNs)
{
  if (!m_presentWait || m_lastPresentId == 0 || !m_swapchain || !vkWaitForPresentKHR)
    return false;
  const VkResult result = vkWaitForPresentKHR(m_device, m_swapchain, m_lastPresentId, timeoutNs);
  if (result == VK_SUCCESS)
    return true;
  if (result == VK_TIMEOUT || result == VK_ERROR_OUT_OF_DATE_KHR)
    return false;
  if (result == VK_ERROR_DEVICE_LOST)
    NoteDeviceLost("vkWaitForPresentKHR");
  LogInfo("Vulkan: vkWaitForPresentKHR returned %d; presentation timing falls back to the queue.", static_cast<int>(result));
  m_presentWait = false;
  return false;
}

// Takes effect at each presenter's next CreateSwapchain; it does not change an existing swapchain.
void CVulkanPresenter::SetSurfaceUsageMaskForTesting(VkImageUsageFlags mask)
{
  s_surfaceUsageMask = mask;
}
