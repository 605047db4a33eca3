/*
 * Sets up a Vulkan instance and logical device with no window surface, for render tests to run
 * against. The constructor works in order: loader, instance with the Khronos validation layer and
 * the debug-utils extension, a messenger for warnings and errors, the first physical device, then
 * a device with one queue. When the loader, instance, physical-device or device step fails, it
 * stores a reason in error and returns, so later handles stay null and Ready() is false.
 * dynamicRendering and updateAfterBind record which optional features the device was created with.
 * Each validation message raises messages and replaces lastMessage through OnMessage, which
 * reaches the object through the this pointer passed as user data.
 */
#pragma once
// A Vulkan device without a window on the first physical device, with the validation
// layer on and a messenger that counts what it receives.

#include <volk.h>

#include <atomic>
#include <cstring>
#include <string>

class CHeadlessDevice
{
public:
  CHeadlessDevice()
  {
    // Fails where no Vulkan loader can be found; no vk function pointer is set then, so the
    // constructor must return before any other call.
    if (volkInitialize() != VK_SUCCESS)
    {
      error = "no Vulkan loader";
      return;
    }
    VkApplicationInfo app {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_3;
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    // Fails when the validation layer or the debug-utils extension is not available.
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS)
    {
      error = "no instance with the validation layer";
      instance = VK_NULL_HANDLE;
      return;
    }
    // Loads the instance-level function pointers, which the messenger and device calls below
    // depend on.
    volkLoadInstance(instance);
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo {};
    messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &CHeadlessDevice::OnMessage;
    // OnMessage gets this pointer back, so the object must stay at one address while the messenger
    // lives; copying is deleted below.
    messengerInfo.pUserData = this;
    vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &messenger);

    // count starts at 1, so only the first physical device is written; with several devices the
    // call returns VK_INCOMPLETE, a positive code that the < 0 test accepts.
    uint32_t count = 1;
    if (vkEnumeratePhysicalDevices(instance, &count, &physicalDevice) < 0 || count == 0)
    {
      error = "no physical device";
      return;
    }
    const float priority = 1.0f;
    // queueFamilyIndex stays 0 from the zero initialisation.
    VkDeviceQueueCreateInfo queue {};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Dynamic rendering and sets rewritten after binding, as the renderer asks for them,
    // where the device has them.
    VkPhysicalDeviceVulkan13Features features13 {};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceVulkan12Features features12 {};
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    features12.pNext = &features13;
    VkPhysicalDeviceFeatures2 supported {};
    supported.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    supported.pNext = &features12;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &supported);
    // Only features the device reports are requested, so vkCreateDevice does not fail on missing
    // ones.
    VkPhysicalDeviceVulkan13Features enable13 {};
    enable13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    enable13.dynamicRendering = features13.dynamicRendering;
    VkPhysicalDeviceVulkan12Features enable12 {};
    enable12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    enable12.pNext = &enable13;
    enable12.descriptorBindingSampledImageUpdateAfterBind = features12.descriptorBindingSampledImageUpdateAfterBind;
    enable12.descriptorBindingPartiallyBound = features12.descriptorBindingPartiallyBound;
    dynamicRendering = features13.dynamicRendering == VK_TRUE;
    // Needs both update-after-bind sampled images and partially bound descriptors.
    updateAfterBind = features12.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE &&
                      features12.descriptorBindingPartiallyBound == VK_TRUE;
    VkDeviceCreateInfo deviceInfo {};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.pNext = &enable12;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queue;
    if (vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS)
    {
      error = "no device";
      device = VK_NULL_HANDLE;
      return;
    }
    volkLoadDevice(device);
  }

  // Destroys in reverse order of creation; the messenger needs its instance, so it goes first.
  ~CHeadlessDevice()
  {
    if (device)
      vkDestroyDevice(device, nullptr);
    if (messenger)
      vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    if (instance)
      vkDestroyInstance(instance, nullptr);
  }

  CHeadlessDevice(const CHeadlessDevice&) = delete;
  CHeadlessDevice& operator=(const CHeadlessDevice&) = delete;

  // device is the last handle made, so this is true only when every step succeeded.
  bool Ready() const { return device != VK_NULL_HANDLE; }

  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  bool dynamicRendering = false;
  bool updateAfterBind = false;
  std::string error;
  // Atomic because the callback runs on whichever thread made the Vulkan call that triggered it.
  std::atomic<int> messages {0};
  std::string lastMessage;

private:
  // Counts every warning or error; returning VK_FALSE lets the triggering call go on.
  static VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
  {
    auto* self = static_cast<CHeadlessDevice*>(user);
    ++self->messages;
    // Stores an empty string when the callback data or its message text is null.
    self->lastMessage = data && data->pMessage ? data->pMessage : "";
    return VK_FALSE;
  }
};
