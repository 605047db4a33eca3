#pragma once
// The presenter's choices that depend only on what the driver reports: device ranking,
// surface format, present mode, image count and swapchain extent.

#include <volk.h>

#include <cstdint>
#include <string>
#include <vector>

// What the presenter's device choice needs to know of one physical device.
struct PresenterDeviceInfo
{
  std::string name;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  uint32_t maxPushConstantsSize = 0;
  int presentFamily = -1;   // lowest graphics family that can present; -1 none
  int apiPath = 0;          // 1 core 1.3, 2 Vulkan 1.2 with the extensions, 0 unusable
};

// 1 for apiVersion >= 1.3, 2 for 1.2 with both extensions, else 0.
int ChooseApiPath(uint32_t apiVersion, bool hasDynamicRendering, bool hasSynchronization2);
int PresenterDeviceScore(VkPhysicalDeviceType type);
bool PresenterDeviceUsable(const PresenterDeviceInfo& device);
// The automatic choice: two passes, the first without CPU devices and Direct3D12
// layers; -1 when nothing is usable.
int ChooseDeviceAutomatically(const std::vector<PresenterDeviceInfo>& devices);

VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
VkPresentModeKHR ChoosePresentMode(bool vsync, const std::vector<VkPresentModeKHR>& modes);
const char* PresentModeName(VkPresentModeKHR mode);
uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities, VkPresentModeKHR mode);
// The surface's current extent, or the window's pixel size (its logical size when the
// pixel size is not positive) clamped to the surface's limits.
VkExtent2D ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, int pixelWidth, int pixelHeight, int logicalWidth,
                                 int logicalHeight);

// Whether a device whose name starts with this is a compatibility layer, not a GPU.
bool IsDirect3D12Layer(const char* name);
// TSLR_ALLOW_SOFTWARE_VULKAN=1: CPU devices may be used.
bool SoftwareVulkanAllowed();
