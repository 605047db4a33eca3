/*
 * Brings up and tears down the Vulkan side of the renderer. Init loads the loader through volk,
 * then creates the instance, the window surface, the chosen physical and logical device, the
 * pipeline cache, the allocator, frame ring, swapchain and two frame slots, in that order, because
 * each step reads what the one before stored in members. Objects the GPU may still read are not
 * destroyed at once but handed to Retire, which queues their release on a frame slot;
 * WaitForFramesInFlight, ReleaseAllIdle and Shutdown run those queues once fences or an idle wait
 * show the frames are done. Because volk keeps every function pointer in globals, MakeCurrent
 * points them back at this presenter's instance and device. Free functions at the end record image
 * layout barriers and create or destroy 2D image views for the rest of the renderer.
 */
#include "Render/VulkanPresenter.h"

#include "Core/Logger.h"
#include "Core/Thread.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanChoices.h"
#include "Render/VulkanPreflight.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
  // Process-wide count of every debug callback, including the ones dropped after the limit, so
  // DebugMessageCount reports the true total.
  std::atomic<uint32_t> g_debugMessages {0};
  // Set once the limit is passed, so the notice about suppression is logged a single time even
  // when several threads hit the limit together.
  std::atomic<bool> g_debugSuppressed {false};

  // Unset, empty or exactly "0" reads as off; any other value, such as "1" or "yes", reads as on.
  bool EnvSwitchOn(const char* name)
  {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
  }

  // Milliseconds since start as a fraction; Init passes one start time to every call, so its log
  // lines show cumulative times, not per-step times.
  double MsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  // Debug-utils callback installed by CreateInstance. Returns VK_FALSE in every case so the Vulkan
  // call that raised the message is never aborted.
  VKAPI_ATTR VkBool32 VKAPI_CALL OnVulkanDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
  {
    // fetch_add hands back the count before this message: messages with previous 0 to 999 are
    // logged, and the one with previous 1000 is the first to be dropped.
    const uint32_t previous = g_debugMessages.fetch_add(1);
    if (previous >= 1000)
    {
      // exchange returns false only for the first caller that sets the flag, so exactly one notice
      // is written.
      if (!g_debugSuppressed.exchange(true))
        LogError("Vulkan: 1000 validation messages reached; further messages are suppressed.");
      return VK_FALSE;
    }
    const char* text = data && data->pMessage ? data->pMessage : "";
    // The messenger asks only for warnings and errors, so other severities would fall through
    // without output.
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
      LogError("Vulkan: %s", text);
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
      LogError("Vulkan warning: %s", text);
    return VK_FALSE;
  }

  // Linear search by exact, case-sensitive name; an empty list gives false.
  bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name)
  {
    for (const VkExtensionProperties& extension : list)
      if (std::strcmp(extension.extensionName, name) == 0)
        return true;
    return false;
  }

  // The usual two-call query: first for the count, then for the data. The resize keeps only the
  // entries the second call actually filled, should it report fewer.
  std::vector<VkExtensionProperties> DeviceExtensions(VkPhysicalDevice device)
  {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> list(count);
    if (count)
      vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
    list.resize(count);
    return list;
  }

  // Asks for the instance extensions that one named layer provides. A failing query of either kind
  // is read as "not provided", so callers treat it like a missing extension.
  bool HasLayerExtension(const char* layer, const char* name)
  {
    uint32_t count = 0;
    if (vkEnumerateInstanceExtensionProperties(layer, &count, nullptr) != VK_SUCCESS)
      return false;
    std::vector<VkExtensionProperties> list(count);
    if (count && vkEnumerateInstanceExtensionProperties(layer, &count, list.data()) != VK_SUCCESS)
      return false;
    list.resize(count);
    return HasExtension(list, name);
  }

  // Text for the device list logged when no device is usable.
  const char* DeviceTypeText(VkPhysicalDeviceType type)
  {
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "integrated GPU";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "discrete GPU";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "virtual GPU";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "software device";
    default: return "other device";
    }
  }
}

// Total debug messages seen since start, suppressed ones included.
uint32_t CVulkanPresenter::DebugMessageCount()
{
  return g_debugMessages.load();
}

CVulkanPresenter::CVulkanPresenter() = default;

// Shutdown also handles a presenter whose Init stopped partway, since it checks each handle before
// destroying it.
CVulkanPresenter::~CVulkanPresenter()
{
  Shutdown();
}

// volk stores loaded entry points in globals; reloading them here makes later vk calls reach this
// presenter's instance and device. Nothing is loaded before an instance exists, and device entry
// points are loaded only once a device exists.
void CVulkanPresenter::MakeCurrent()
{
  if (m_instance)
  {
    volkLoadInstance(m_instance);
    if (m_device)
      volkLoadDevice(m_device);
  }
}

// Returns 0 on success and 1 on any failure. A failed Init leaves what it already created in the
// members; Shutdown, also run by the destructor, releases those.
int CVulkanPresenter::Init(PlatformWindow* window, bool validation, bool vsync, const std::string& preferredDevice, bool skipImplicitLayers,
                           const std::string& cacheTag)
{
  m_window = window;
  m_validation = validation;
  m_vsync = vsync;
  m_preferredDevice = preferredDevice;
  m_skipImplicitLayers = skipImplicitLayers;
  // A fresh Init starts without a lost device, so WaitForFramesInFlight works again after a
  // re-initialisation.
  m_deviceLost = false;

  // Either environment switch turns on general validation as well, since both features are
  // provided through the validation layer.
  m_syncValidation = EnvSwitchOn("TSLR_VK_SYNC_VALIDATION");
  m_gpuValidation = EnvSwitchOn("TSLR_VK_GPU_VALIDATION");
  if ((m_syncValidation || m_gpuValidation) && !m_validation)
  {
    m_validation = true;
    LogInfo("Vulkan: validation enabled by TSLR_VK_SYNC_VALIDATION/TSLR_VK_GPU_VALIDATION.");
  }

  const auto start = std::chrono::steady_clock::now();
  // volk must load the loader before any other vk function pointer is non-null.
  if (volkInitialize() != VK_SUCCESS)
  {
    LogError("Vulkan: volkInitialize failed. Is libvulkan.so.1 installed?");
    return 1;
  }
  if (!CreateInstance())
    return 1;
  // Instance-level entry points (surface, device enumeration) are needed by the steps below.
  volkLoadInstance(m_instance);
  LogInfo("Vulkan: instance created (%.0f ms).", MsSince(start));

  // The surface must exist before ChooseDevice, because FindPresentQueueFamily asks whether each
  // queue family can present to it.
  if (!PlatformWindow::CreateVulkanSurface(m_window, m_instance, &m_surface))
  {
    m_surface = VK_NULL_HANDLE;
    LogError("Vulkan: creating the window surface failed: %s", ThreadErrorText());
    return 1;
  }
  if (!ChooseDevice() || !CreateDevice())
    return 1;
  volkLoadDevice(m_device);
  LogInfo("Vulkan: device created (%.0f ms).", MsSince(start));

  // Needs the device from CreateDevice, so it comes after volkLoadDevice.
  LoadPipelineCache(cacheTag);
  LogInfo("Vulkan: pipeline cache ready (%.0f ms).", MsSince(start));

  // Each of the four commands must be present under its core name or its KHR name; volk fills
  // whichever the device exposes, so one of each pair is enough for either API path.
  if (!(vkCmdBeginRendering || vkCmdBeginRenderingKHR) || !(vkCmdEndRendering || vkCmdEndRenderingKHR) ||
      !(vkCmdPipelineBarrier2 || vkCmdPipelineBarrier2KHR) || !(vkQueueSubmit2 || vkQueueSubmit2KHR))
  {
    LogError("Vulkan: the device was accepted but none of dynamic rendering or synchronization2 was loaded; this driver cannot run the "
             "backend. The OpenGL renderer (New 3D or Legacy 3D) can be chosen on the Video tab.");
    return 1;
  }

  VkPhysicalDeviceProperties properties {};
  vkGetPhysicalDeviceProperties(m_physicalDevice, &properties);
  // A device reporting an alignment of 0 gets 256 instead, so the stored alignment is never zero.
  m_uniformOffsetAlignment = properties.limits.minUniformBufferOffsetAlignment ? properties.limits.minUniformBufferOffsetAlignment : 256;
  m_storageOffsetAlignment = properties.limits.minStorageBufferOffsetAlignment ? properties.limits.minStorageBufferOffsetAlignment : 256;
  // The version is decoded as major = bits 22 and up masked to 7 bits, minor = bits 12 to 21; for
  // example 0x403000 gives 1 and 3.
  LogInfo("Vulkan: using %s (API %u.%u, %s).", m_deviceName.c_str(), (properties.apiVersion >> 22) & 0x7F,
          (properties.apiVersion >> 12) & 0x3FF, m_core13 ? "Vulkan 1.3 core path" : "Vulkan 1.2 extension path");

  // Must follow CreateDevice, which decides m_memoryBudget by whether VK_EXT_memory_budget was
  // enabled.
  m_allocator.Init(m_physicalDevice, m_device, m_memoryBudget);
  m_allocator.ReportBudget("startup");
  // Two slices of kRingSliceSize, the same count as the frame slots that CreateFrames builds.
  if (!m_frameRing.Init(m_allocator, 2, kRingSliceSize))
    return 1;
  // The swapchain comes before the frame slots; both need the device, queue family and surface set
  // above.
  if (!CreateSwapchain())
    return 1;
  if (!CreateFrames())
    return 1;
  LogInfo("Vulkan: swapchain ready (%.0f ms).", MsSince(start));
  return 0;
}

// Builds the instance for the window system, with the validation layer and its options on request.
// If creation fails while validation is on, it retries once without the layer and its extensions
// before giving up.
bool CVulkanPresenter::CreateInstance()
{
  std::vector<const char*> extensions;
  if (!PlatformVulkanInstanceExtensions(m_window, extensions))
  {
    LogError("Vulkan: querying the window-system instance extensions failed: %s", ThreadErrorText());
    return false;
  }
  // Remembered so the retry can cut the list back to just the window-system extensions, dropping
  // debug utils and validation features.
  const size_t windowExtensionCount = extensions.size();
  std::vector<const char*> layers;
  std::vector<VkValidationFeatureEnableEXT> enabledFeatures;
  // Sync and GPU-assisted validation are requested through this struct; it is linked into pNext
  // only if the layer advertises VK_EXT_validation_features.
  VkValidationFeaturesEXT validationFeatures {};
  validationFeatures.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  bool chainFeatures = false;
  if (m_validation)
  {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    layers.push_back("VK_LAYER_KHRONOS_validation");
    if (m_syncValidation || m_gpuValidation)
    {
      // Without the extension the switches are cleared, so later code (the log below,
      // CreateDevice's vertex stores) sees them off.
      if (HasLayerExtension("VK_LAYER_KHRONOS_validation", "VK_EXT_validation_features"))
      {
        extensions.push_back("VK_EXT_validation_features");
        if (m_syncValidation)
          enabledFeatures.push_back(VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT);
        if (m_gpuValidation)
          enabledFeatures.push_back(VK_VALIDATION_FEATURE_ENABLE_GPU_ASSISTED_EXT);
        validationFeatures.enabledValidationFeatureCount = static_cast<uint32_t>(enabledFeatures.size());
        // enabledFeatures stays alive until the function returns, so the pointer stays valid
        // through every vkCreateInstance call below.
        validationFeatures.pEnabledValidationFeatures = enabledFeatures.data();
        chainFeatures = true;
      }
      else
      {
        LogError("Vulkan: the validation layer does not provide %s; synchronization/GPU-assisted validation is unavailable. Update the "
                 "Vulkan SDK/layer.",
                 "VK_EXT_validation_features");
        m_syncValidation = false;
        m_gpuValidation = false;
      }
    }
  }

  // 0x403000 decodes, as in Init, to API 1.3, the highest version the instance asks to use.
  const VkApplicationInfo app = KestrelApplicationInfo(0x403000);

  VkInstanceCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.empty() ? nullptr : layers.data();
  info.pNext = chainFeatures ? &validationFeatures : nullptr;

  VkResult result;
  // Implicit layers are kept out only when skipping is asked for and no validation is wanted; the
  // guard's lifetime is just this one call, after which VK_LOADER_LAYERS_DISABLE is as before.
  if (m_skipImplicitLayers && !m_validation)
  {
    CLayersDisabled disabled;
    result = vkCreateInstance(&info, nullptr, &m_instance);
  }
  else
  {
    result = vkCreateInstance(&info, nullptr, &m_instance);
  }
  // The retry follows any failure while validation was on, whatever its cause, and clears all
  // three validation flags so the device and logs match the instance.
  if (result != VK_SUCCESS && m_validation)
  {
    LogError("Vulkan: validation layer unavailable, retrying without it.");
    m_validation = m_syncValidation = m_gpuValidation = false;
    extensions.resize(windowExtensionCount);
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = 0;
    info.ppEnabledLayerNames = nullptr;
    info.pNext = nullptr;
    result = vkCreateInstance(&info, nullptr, &m_instance);
  }
  if (result != VK_SUCCESS)
  {
    // Cleared so Shutdown does not destroy an instance that was never made.
    m_instance = VK_NULL_HANDLE;
    LogError("Vulkan: vkCreateInstance failed (%d) for a Vulkan 1.3 instance.", static_cast<int>(result));
    LogError("Vulkan: this backend requires a Vulkan 1.3 driver; the OpenGL renderer (New 3D or Legacy 3D) can be chosen on the Video tab.");
    return false;
  }

  if (m_validation)
  {
    // The debug-utils entry point is loaded only now; it stays null when the extension is not
    // available, and the messenger is then skipped.
    volkLoadInstance(m_instance);
    if (vkCreateDebugUtilsMessengerEXT)
    {
      VkDebugUtilsMessengerCreateInfoEXT messenger {};
      messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
      messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
      messenger.pfnUserCallback = OnVulkanDebugMessage;
      // A failed messenger is not fatal: validation still runs, its messages are just not logged.
      if (vkCreateDebugUtilsMessengerEXT(m_instance, &messenger, nullptr, &m_debugMessenger) != VK_SUCCESS)
        m_debugMessenger = VK_NULL_HANDLE;
    }
    if (m_syncValidation || m_gpuValidation)
      LogInfo("Vulkan: validation features - synchronization validation %s, GPU-assisted validation %s.",
              m_syncValidation ? "on (expect a large slowdown)" : "off", m_gpuValidation ? "on (shaders instrumented)" : "off");
  }
  return true;
}

// Returns the first queue family, by index, that has graphics and can present to m_surface, or -1
// when none does. A family with graphics but no present support is skipped.
int CVulkanPresenter::FindPresentQueueFamily(VkPhysicalDevice device) const
{
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (uint32_t i = 0; i < count; ++i)
  {
    if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT))
      continue;
    VkBool32 supported = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(device, i, m_surface, &supported) == VK_SUCCESS && supported)
      return static_cast<int>(i);
  }
  return -1;
}

// Picks the device by the name from settings when it exists and passes its checks, otherwise by
// ChooseDeviceAutomatically. On success it sets m_physicalDevice and m_queueFamily for
// CreateDevice.
bool CVulkanPresenter::ChooseDevice()
{
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (count)
    vkEnumeratePhysicalDevices(m_instance, &count, devices.data());
  devices.resize(count);
  if (devices.empty())
  {
    LogError("Vulkan: no physical devices. The Vulkan loader found no installed driver: install the GPU vendor's Vulkan driver, and check "
             "that VK_ICD_FILENAMES / VK_DRIVER_FILES does not hide it.");
    return false;
  }

  std::vector<PresenterDeviceInfo> infos;
  std::vector<VkPhysicalDeviceProperties> properties(devices.size());
  for (size_t i = 0; i < devices.size(); ++i)
  {
    vkGetPhysicalDeviceProperties(devices[i], &properties[i]);
    const auto extensions = DeviceExtensions(devices[i]);
    PresenterDeviceInfo info;
    info.name = properties[i].deviceName;
    info.type = properties[i].deviceType;
    info.maxPushConstantsSize = properties[i].limits.maxPushConstantsSize;
    info.presentFamily = FindPresentQueueFamily(devices[i]);
    // An API path of 0 marks a device the backend cannot run, as CreateDevice also treats it.
    info.apiPath = ChooseApiPath(properties[i].apiVersion, HasExtension(extensions, "VK_KHR_dynamic_rendering"),
                                 HasExtension(extensions, "VK_KHR_synchronization2"));
    infos.push_back(std::move(info));
  }

  if (!m_preferredDevice.empty())
  {
    // Only the first device whose name matches exactly is checked; if it fails a check, the loop
    // stops and the automatic choice runs, after the "not found" message is also logged.
    for (size_t i = 0; i < infos.size(); ++i)
    {
      if (infos[i].name != m_preferredDevice)
        continue;
      const char* name = m_preferredDevice.c_str();
      // The 128-byte push constant minimum is checked first, so a device failing several checks
      // logs only this reason.
      if (infos[i].maxPushConstantsSize < 128)
        LogError("Vulkan: requested device '%s' has insufficient push constant space (%u bytes).", name, infos[i].maxPushConstantsSize);
      else if (infos[i].presentFamily < 0)
        LogError("Vulkan: requested device '%s' cannot render to this window.", name);
      else if (infos[i].apiPath == 0)
        LogError("Vulkan: requested device '%s' reports API %u.%u without the extensions the backend needs (Vulkan 1.3, or 1.2 with dynamic "
                 "rendering and synchronization2).",
                 name, (properties[i].apiVersion >> 22) & 0x7F, (properties[i].apiVersion >> 12) & 0x3FF);
      else
      {
        m_physicalDevice = devices[i];
        m_queueFamily = static_cast<uint32_t>(infos[i].presentFamily);
        return true;
      }
      break;
    }
    LogError("Vulkan: device '%s' was not found. Falling back to automatic selection.", m_preferredDevice.c_str());
  }

  // A negative result means no device passed the automatic checks.
  const int chosen = ChooseDeviceAutomatically(infos);
  if (chosen >= 0)
  {
    m_physicalDevice = devices[static_cast<size_t>(chosen)];
    m_queueFamily = static_cast<uint32_t>(infos[static_cast<size_t>(chosen)].presentFamily);
    return true;
  }

  // Re-derives a reason per device in the same order as the checks above. For example, a device
  // reporting 1.2 with VK_KHR_dynamic_rendering but without VK_KHR_synchronization2 gets the third
  // reason; one passing every test gets "usable, but not selected".
  LogError("Vulkan: %u physical device(s) enumerated, none usable:", count);
  for (size_t i = 0; i < devices.size(); ++i)
  {
    const VkPhysicalDeviceProperties& p = properties[i];
    const auto extensions = DeviceExtensions(devices[i]);
    const char* reason = "usable, but not selected";
    // 0x402000 and 0x403000 decode, as in Init, to 1.2 and 1.3.
    if (p.apiVersion < 0x402000)
      reason = "API version older than Vulkan 1.2";
    else if (p.apiVersion < 0x403000 && !HasExtension(extensions, "VK_KHR_dynamic_rendering"))
      reason = "Vulkan 1.2 without VK_KHR_dynamic_rendering";
    else if (p.apiVersion < 0x403000 && !HasExtension(extensions, "VK_KHR_synchronization2"))
      reason = "Vulkan 1.2 without VK_KHR_synchronization2";
    else if (p.limits.maxPushConstantsSize < 128)
      reason = "push constant limit below 128 bytes";
    else if (infos[i].presentFamily < 0)
      reason = "no graphics queue family can present to this window";
    LogError("Vulkan:   [%u] '%s' - %s, API %u.%u.%u, driver 0x%08x, push constants %u B: %s.", static_cast<unsigned>(i), p.deviceName,
             DeviceTypeText(p.deviceType), (p.apiVersion >> 22) & 0x7F, (p.apiVersion >> 12) & 0x3FF, p.apiVersion & 0xFFF, p.driverVersion,
             p.limits.maxPushConstantsSize, reason);
  }
  LogError("Vulkan: no device offers a usable API version (Vulkan 1.3, or 1.2 with dynamic rendering and synchronization2) together with "
           "graphics, present and 128-byte push constants. The OpenGL renderer (New 3D or Legacy 3D) can be chosen on the Video tab; a "
           "driver update may also help.");
  return false;
}

// Creates the logical device on the chosen device and queue family. It decides the API path,
// enables the required extensions and features plus each optional one the device reports, and
// rejects devices without descriptor indexing, dynamic rendering, synchronization2 or
// independentBlend.
bool CVulkanPresenter::CreateDevice()
{
  const auto extensions = DeviceExtensions(m_physicalDevice);
  VkPhysicalDeviceProperties properties {};
  vkGetPhysicalDeviceProperties(m_physicalDevice, &properties);
  m_deviceName = properties.deviceName;

  const bool hasDynamicRendering = HasExtension(extensions, "VK_KHR_dynamic_rendering");
  const bool hasSync2 = HasExtension(extensions, "VK_KHR_synchronization2");
  const int path = ChooseApiPath(properties.apiVersion, hasDynamicRendering, hasSync2);
  if (path == 0)
  {
    LogError("Vulkan: the selected device cannot run this backend.");
    return false;
  }
  // Path 1 is the core 1.3 path; any other nonzero path uses the 1.2 KHR extensions.
  m_core13 = path == 1;

  std::vector<const char*> enabled {"VK_KHR_swapchain"};
  // On 1.3 these are core, so the extension names are enabled only on the 1.2 path.
  if (!m_core13)
  {
    enabled.push_back("VK_KHR_dynamic_rendering");
    enabled.push_back("VK_KHR_synchronization2");
  }
  m_pushDescriptors = HasExtension(extensions, "VK_KHR_push_descriptor");
  if (m_pushDescriptors)
    enabled.push_back("VK_KHR_push_descriptor");
  m_memoryBudget = HasExtension(extensions, "VK_EXT_memory_budget");
  if (m_memoryBudget)
    enabled.push_back("VK_EXT_memory_budget");

  {
    // Present timing needs both the present-id and present-wait features and both extensions;
    // lacking any one, neither is enabled. The block keeps these query structs apart from the
    // enable structs below.
    VkPhysicalDevicePresentIdFeaturesKHR presentId {};
    presentId.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait {};
    presentWait.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    presentId.pNext = &presentWait;
    VkPhysicalDeviceFeatures2 features {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &presentId;
    vkGetPhysicalDeviceFeatures2(m_physicalDevice, &features);
    m_presentWait = presentId.presentId && presentWait.presentWait && HasExtension(extensions, "VK_KHR_present_id") &&
                    HasExtension(extensions, "VK_KHR_present_wait");
    if (m_presentWait)
    {
      enabled.push_back("VK_KHR_present_id");
      enabled.push_back("VK_KHR_present_wait");
    }
  }

  VkPhysicalDeviceVulkan12Features supported12 {};
  supported12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  VkPhysicalDeviceVulkan13Features supported13 {};
  supported13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceDynamicRenderingFeaturesKHR supportedDynamic {};
  supportedDynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR;
  VkPhysicalDeviceSynchronization2FeaturesKHR supportedSync2 {};
  supportedSync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR;
  VkPhysicalDeviceFeatures2 supported {};
  supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  supported.pNext = &supported12;
  // The 1.3 features struct is chained only on the core path; the 1.2 path asks the KHR feature
  // structs instead, so each query matches what the device was accepted for.
  if (m_core13)
    supported12.pNext = &supported13;
  else
  {
    supported12.pNext = &supportedDynamic;
    supportedDynamic.pNext = &supportedSync2;
  }
  vkGetPhysicalDeviceFeatures2(m_physicalDevice, &supported);
  const VkPhysicalDeviceFeatures& core = supported.features;
  m_mirrorClampToEdge = supported12.samplerMirrorClampToEdge;
  m_fragmentStoresAndAtomics = core.fragmentStoresAndAtomics;
  m_sampleRateShading = core.sampleRateShading;
  m_textureCompressionBC = core.textureCompressionBC;

  // All six descriptor indexing features are required; any one missing rejects the device.
  if (!supported12.descriptorIndexing || !supported12.runtimeDescriptorArray || !supported12.shaderSampledImageArrayNonUniformIndexing ||
      !supported12.descriptorBindingPartiallyBound || !supported12.descriptorBindingSampledImageUpdateAfterBind ||
      !supported12.descriptorBindingVariableDescriptorCount)
  {
    LogError("Vulkan: descriptor indexing features are missing.");
    return false;
  }
  const bool dynamicRendering = m_core13 ? supported13.dynamicRendering : supportedDynamic.dynamicRendering;
  const bool synchronization2 = m_core13 ? supported13.synchronization2 : supportedSync2.synchronization2;
  if (!dynamicRendering || !synchronization2)
  {
    LogError("Vulkan: dynamic rendering or synchronization2 is missing.");
    return false;
  }
  if (!core.independentBlend)
  {
    LogError("Vulkan: independentBlend is missing; the three scene colour attachments cannot be written independently. The OpenGL "
             "renderer can be chosen on the Video tab.");
    return false;
  }

  // Required features are set to VK_TRUE; optional ones are copied from what the device reported,
  // so no unsupported feature is requested.
  VkPhysicalDeviceFeatures2 enable {};
  enable.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  enable.features.independentBlend = VK_TRUE;
  enable.features.samplerAnisotropy = core.samplerAnisotropy;
  enable.features.fragmentStoresAndAtomics = core.fragmentStoresAndAtomics;
  enable.features.sampleRateShading = core.sampleRateShading;
  enable.features.shaderInt16 = core.shaderInt16;
  enable.features.textureCompressionBC = core.textureCompressionBC;
  // Vertex-stage stores are enabled only for GPU-assisted validation, and only if supported.
  enable.features.vertexPipelineStoresAndAtomics = m_gpuValidation && core.vertexPipelineStoresAndAtomics;
  VkPhysicalDeviceVulkan12Features enable12 {};
  enable12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  enable12.descriptorIndexing = VK_TRUE;
  enable12.runtimeDescriptorArray = VK_TRUE;
  enable12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
  enable12.descriptorBindingPartiallyBound = VK_TRUE;
  enable12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
  enable12.descriptorBindingVariableDescriptorCount = VK_TRUE;
  enable12.timelineSemaphore = supported12.timelineSemaphore;
  enable12.samplerMirrorClampToEdge = supported12.samplerMirrorClampToEdge;
  VkPhysicalDeviceVulkan13Features enable13 {};
  enable13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  enable13.dynamicRendering = VK_TRUE;
  enable13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceDynamicRenderingFeaturesKHR enableDynamic {};
  enableDynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR;
  enableDynamic.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceSynchronization2FeaturesKHR enableSync2 {};
  enableSync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR;
  enableSync2.synchronization2 = VK_TRUE;
  VkPhysicalDevicePresentIdFeaturesKHR enablePresentId {};
  enablePresentId.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
  enablePresentId.presentId = VK_TRUE;
  VkPhysicalDevicePresentWaitFeaturesKHR enablePresentWait {};
  enablePresentWait.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
  enablePresentWait.presentWait = VK_TRUE;
  enablePresentId.pNext = &enablePresentWait;

  enable.pNext = &enable12;
  // tail points at the pNext of the chain's last struct for the path taken, so the present-id/wait
  // pair can be appended to either chain.
  void** tail;
  if (m_core13)
  {
    enable12.pNext = &enable13;
    tail = &enable13.pNext;
  }
  else
  {
    enable12.pNext = &enableDynamic;
    enableDynamic.pNext = &enableSync2;
    tail = &enableSync2.pNext;
  }
  // The pair is linked into the chain only when both features and extensions were found above.
  if (m_presentWait)
    *tail = &enablePresentId;

  // One queue from the family chosen for graphics and present, used for both rendering and
  // presentation.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue {};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = m_queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;

  VkDeviceCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = &enable;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  info.ppEnabledExtensionNames = enabled.data();
  if (vkCreateDevice(m_physicalDevice, &info, nullptr, &m_device) != VK_SUCCESS)
  {
    m_device = VK_NULL_HANDLE;
    LogError("Vulkan: vkCreateDevice failed.");
    return false;
  }
  // Loads the device-level entry points before vkGetDeviceQueue and every later device call.
  volkLoadDevice(m_device);
  vkGetDeviceQueue(m_device, m_queueFamily, 0, &m_queue);

  LogInfo("Vulkan: VK_KHR_present_wait %s.", m_presentWait ? "available - presentation is timed against the display"
                                                           : "unavailable - presentation is timed against the queue");
  LogInfo("Vulkan: BC texture compression %s.", m_textureCompressionBC ? "available - DDS replacements are loaded as block-compressed images"
                                                                       : "unavailable - DDS replacements will be skipped");
  return true;
}

// Builds the two frame slots that Retire and WaitForFramesInFlight rely on by checking for exactly
// two. A failure returns with the earlier handles kept; the failed handle is set null so Shutdown
// destroys only real ones.
bool CVulkanPresenter::CreateFrames()
{
  m_frames.assign(2, PresenterFrame {});
  for (PresenterFrame& frame : m_frames)
  {
    VkCommandPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The reset flag lets the slot's one command buffer be reset on its own for each frame.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = m_queueFamily;
    if (vkCreateCommandPool(m_device, &pool, nullptr, &frame.commandPool) != VK_SUCCESS)
    {
      frame.commandPool = VK_NULL_HANDLE;
      LogError("Vulkan: vkCreateCommandPool failed.");
      return false;
    }
    VkCommandBufferAllocateInfo allocate {};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = frame.commandPool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(m_device, &allocate, &frame.commandBuffer) != VK_SUCCESS)
    {
      frame.commandBuffer = VK_NULL_HANDLE;
      LogError("Vulkan: vkAllocateCommandBuffers failed.");
      return false;
    }
    VkFenceCreateInfo fence {};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled, so the first wait on each slot returns at once instead of waiting for a
    // frame never submitted.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (vkCreateFence(m_device, &fence, nullptr, &frame.fence) != VK_SUCCESS)
    {
      // A frame slot without its fence could never be waited for.
      frame.fence = VK_NULL_HANDLE;
      LogError("Vulkan: could not create a frame fence.");
      return false;
    }
    VkSemaphoreCreateInfo semaphore {};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (vkCreateSemaphore(m_device, &semaphore, nullptr, &frame.imageAcquired) != VK_SUCCESS)
    {
      frame.imageAcquired = VK_NULL_HANDLE;
      LogError("Vulkan: could not create a frame semaphore.");
      return false;
    }
  }
  return true;
}

// Defers release until no frame that might use the object is still in flight. With no device or no
// frame slots there is no GPU work to wait for, so the release runs at once.
void CVulkanPresenter::Retire(std::function<void()> release)
{
  if (!release)
    return;
  if (!m_device || m_frames.size() != 2)
  {
    release();
    return;
  }
  // The latest frame that may use the object: the one being recorded, else the one
  // submitted last. The other slot's frame is older and is waited for first.
  const uint32_t slot = m_frameActive ? m_frameIndex : 1 - m_frameIndex;
  m_releases.Push(slot, std::move(release));
}

// Takes ownership: the caller's struct is reset so a second retire of it returns early, and the
// lambda destroys the copied handles later through the allocator.
void CVulkanPresenter::RetireImage(VulkanImage& image)
{
  if (!image.image && !image.view && !image.memory)
    return;
  VulkanImage owned = image;
  image = VulkanImage {};
  Retire([this, owned]() mutable { m_allocator.DestroyImage(owned); });
}

void CVulkanPresenter::RetireBuffer(VulkanBuffer& buffer)
{
  if (!buffer.buffer && !buffer.memory)
    return;
  VulkanBuffer owned = buffer;
  buffer = VulkanBuffer {};
  Retire([this, owned]() mutable { m_allocator.DestroyBuffer(owned); });
}

// The lambda checks m_device again because it may run after a later point where the device is
// gone.
void CVulkanPresenter::RetireImageView(VkImageView& view)
{
  if (!view)
    return;
  const VkImageView owned = view;
  view = VK_NULL_HANDLE;
  Retire([this, owned]() {
    if (m_device)
      vkDestroyImageView(m_device, owned, nullptr);
  });
}

// Waits for every slot not being recorded, then runs their queued releases. Returns false without
// draining when there is no device, the device is lost, the slots are not set up, or any fence
// wait fails or times out after kFenceTimeoutNs.
bool CVulkanPresenter::WaitForFramesInFlight()
{
  if (!m_device || m_deviceLost || m_frames.size() != 2)
    return false;
  bool waited = true;
  for (uint32_t slot = 0; slot < 2; ++slot)
  {
    // The recording slot's fence was reset when its frame began and signals only after
    // that frame is submitted.
    if (m_frameActive && slot == m_frameIndex)
      continue;
    PresenterFrame& frame = m_frames[slot];
    // A slot with a null fence counts as a failed wait, so nothing queued is released.
    if (!frame.fence || vkWaitForFences(m_device, 1, &frame.fence, VK_TRUE, kFenceTimeoutNs) != VK_SUCCESS)
      waited = false;
  }
  // Every frame that could use a queued object of a waited slot is done once all the
  // waits have passed (the recording slot's older frame was waited for in BeginFrame).
  if (waited)
    for (uint32_t slot = 0; slot < 2; ++slot)
      if (!(m_frameActive && slot == m_frameIndex))
        m_releases.Drain(slot);
  return waited;
}

// After vkDeviceWaitIdle no submitted work remains, so the releases of both slots are run, the
// recording slot's included.
void CVulkanPresenter::ReleaseAllIdle()
{
  if (m_device)
    vkDeviceWaitIdle(m_device);
  m_releases.DrainAll();
}

// Tears down in dependency order: releases and captures first while allocator and device exist,
// then frame objects and the swapchain, staging buffer, frame ring and allocator, then the
// pipeline cache is saved and the device destroyed, and last the surface, messenger and instance.
void CVulkanPresenter::Shutdown()
{
  if (m_device)
    vkDeviceWaitIdle(m_device);
  m_releases.DrainAll();
  FinishCapturesAtShutdown();
  // -1 marks no capture pending.
  m_pendingCaptureSlot = -1;

  if (m_device)
  {
    for (PresenterFrame& frame : m_frames)
    {
      if (frame.commandPool)
        vkDestroyCommandPool(m_device, frame.commandPool, nullptr);
      if (frame.fence)
        vkDestroyFence(m_device, frame.fence, nullptr);
      if (frame.imageAcquired)
        vkDestroySemaphore(m_device, frame.imageAcquired, nullptr);
    }
    m_frames.clear();
    DestroySwapchainImages();
    m_lastPresentId = 0;
    if (m_swapchain)
      vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
    m_swapchain = VK_NULL_HANDLE;
  }
  if (m_staging.buffer || m_staging.memory)
    m_allocator.DestroyBuffer(m_staging);
  m_stagingSize = 0;
  m_frameRing.Shutdown(m_allocator);
  m_allocator.Shutdown();
  if (m_device)
  {
    // Saved before vkDestroyDevice, since writing the cache needs the live device.
    SavePipelineCache();
    vkDestroyDevice(m_device, nullptr);
    m_device = VK_NULL_HANDLE;
    m_queue = VK_NULL_HANDLE;
  }
  if (m_instance)
  {
    // The surface and messenger belong to the instance, so both are destroyed before it.
    if (m_surface)
      PlatformDestroyVulkanSurface(m_instance, m_surface);
    if (m_debugMessenger && vkDestroyDebugUtilsMessengerEXT)
      vkDestroyDebugUtilsMessengerEXT(m_instance, m_debugMessenger, nullptr);
    vkDestroyInstance(m_instance, nullptr);
  }
  // Every handle is reset, so the destructor's call after an explicit Shutdown skips them.
  m_surface = VK_NULL_HANDLE;
  m_debugMessenger = VK_NULL_HANDLE;
  m_instance = VK_NULL_HANDLE;
  m_physicalDevice = VK_NULL_HANDLE;
  m_window = nullptr;
  m_frameActive = false;
}

namespace
{
  // One side of a layout barrier: the pipeline stages and memory accesses tied to a layout.
  struct LayoutAccess
  {
    VkPipelineStageFlags2 stage;
    VkAccessFlags2 access;
  };

  // What earlier work must finish before leaving a layout. UNDEFINED and PRESENT_SRC give
  // TOP_OF_PIPE with no access, so the barrier waits on no earlier stage; unknown layouts get all
  // commands with memory read and write, the broadest choice.
  LayoutAccess SourceAccess(VkImageLayout layout)
  {
    switch (layout)
    {
    case VK_IMAGE_LAYOUT_UNDEFINED: return {VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, VK_ACCESS_2_NONE};
    case VK_IMAGE_LAYOUT_GENERAL:
      return {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return {VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, VK_ACCESS_2_NONE};
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    default: return {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    }
  }

  // What later work must wait for when entering a layout. PRESENT_SRC gives BOTTOM_OF_PIPE with no
  // access, so no later command in the queue waits on it; UNDEFINED and unknown layouts get the
  // broadest stage and access.
  LayoutAccess DestinationAccess(VkImageLayout layout)
  {
    switch (layout)
    {
    case VK_IMAGE_LAYOUT_UNDEFINED:
      return {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    case VK_IMAGE_LAYOUT_GENERAL:
      return {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return {VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, VK_ACCESS_2_NONE};
    case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    default: return {VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    }
  }
}

// Records one image barrier for the given mip range of array layer 0. Example: UNDEFINED to
// COLOR_ATTACHMENT_OPTIMAL waits on TOP_OF_PIPE with no access and blocks colour output for read
// and write. Same layouts, a null image or no barrier function record nothing.
void TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                           VkImageAspectFlags aspectMask, uint32_t baseMipLevel, uint32_t levelCount, VkPipelineStageFlags2 sourceStageOverride)
{
  if (oldLayout == newLayout || !image)
    return;
  // The core name is used when loaded, else the KHR one, matching the check in Init.
  PFN_vkCmdPipelineBarrier2 barrierCall = vkCmdPipelineBarrier2 ? vkCmdPipelineBarrier2 : vkCmdPipelineBarrier2KHR;
  if (!barrierCall)
    return;
  const LayoutAccess source = SourceAccess(oldLayout);
  const LayoutAccess destination = DestinationAccess(newLayout);
  VkImageMemoryBarrier2 barrier {};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  // A nonzero override replaces the source stage and drops the source access, giving an execution
  // dependency on that stage only.
  barrier.srcStageMask = sourceStageOverride ? sourceStageOverride : source.stage;
  barrier.srcAccessMask = sourceStageOverride ? VK_ACCESS_2_NONE : source.access;
  barrier.dstStageMask = destination.stage;
  barrier.dstAccessMask = destination.access;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  // Ignored families mean no queue ownership transfer is part of the barrier.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspectMask, baseMipLevel, levelCount, 0, 1};
  VkDependencyInfo dependency {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  barrierCall(commandBuffer, &dependency);
}

// Makes a 2D view of one array layer over the given mips. Returns VK_NULL_HANDLE when there is no
// device, the image is null or creation fails; callers cannot tell these apart.
VkImageView CreateImageView(CVulkanPresenter& presenter, VkImage image, VkFormat format, VkImageAspectFlags aspectMask, uint32_t baseMipLevel,
                            uint32_t levelCount)
{
  if (!presenter.GetDevice() || !image)
    return VK_NULL_HANDLE;
  VkImageViewCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {aspectMask, baseMipLevel, levelCount, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(presenter.GetDevice(), &info, nullptr, &view) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return view;
}

// Destroys at once, unlike RetireImageView, so it suits only views that no submitted frame still
// uses.
void DestroyImageView(CVulkanPresenter& presenter, VkImageView view)
{
  if (view && presenter.GetDevice())
    vkDestroyImageView(presenter.GetDevice(), view, nullptr);
}
