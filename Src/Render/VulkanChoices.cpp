/*
 * Turns what the driver reports into presenter choices: which API path a device can use, how
 * devices rank and which one is picked automatically, and the surface format, present mode, image
 * count and swapchain extent. The functions are pure apart from the environment read in
 * SoftwareVulkanAllowed. ChooseDeviceAutomatically is the only one that combines others: it
 * filters with IsDirect3D12Layer and PresenterDeviceUsable and ranks with PresenterDeviceScore.
 */
#include "Render/VulkanChoices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int ChooseApiPath(uint32_t apiVersion, bool hasDynamicRendering, bool hasSynchronization2)
{
  // Vulkan packs the major and minor version into the high bits, so a plain numeric comparison
  // orders versions. A 1.3 device gets path 1 whatever the flags say, because both features are
  // core there.
  if (apiVersion >= 0x403000)
    return 1;
  if (apiVersion >= 0x402000 && hasDynamicRendering && hasSynchronization2)
    return 2;
  return 0;
}

int PresenterDeviceScore(VkPhysicalDeviceType type)
{
  switch (type)
  {
  // Discrete beats integrated, which beats everything else. The caller's strict greater-than keeps
  // the earliest device when scores tie.
  case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 1100;
  case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 200;
  default: return 100;
  }
}

bool PresenterDeviceUsable(const PresenterDeviceInfo& device)
{
  // A device is usable only if it has at least 128 bytes of push constants, a present-capable
  // family and a non-zero API path.
  return device.maxPushConstantsSize >= 128 && device.presentFamily >= 0 && device.apiPath != 0;
}

bool IsDirect3D12Layer(const char* name)
{
  return name && std::strncmp(name, "Microsoft Direct3D12", 20) == 0;
}

bool SoftwareVulkanAllowed()
{
  const char* value = std::getenv("TSLR_ALLOW_SOFTWARE_VULKAN");
  return value && std::strcmp(value, "1") == 0;
}

int ChooseDeviceAutomatically(const std::vector<PresenterDeviceInfo>& devices)
{
  // Pass 2 runs only when pass 1 found nothing usable. For example, [CPU, integrated] picks index
  // 1 in pass 1, while [CPU] alone falls through to pass 2 and picks index 0.
  // SoftwareVulkanAllowed is not consulted here.
  for (int pass = 1; pass <= 2; ++pass)
  {
    int best = -1;
    int bestScore = -1;
    for (size_t i = 0; i < devices.size(); ++i)
    {
      const PresenterDeviceInfo& device = devices[i];
      if (pass == 1 && (device.type == VK_PHYSICAL_DEVICE_TYPE_CPU || IsDirect3D12Layer(device.name.c_str())))
        continue;
      if (!PresenterDeviceUsable(device))
        continue;
      const int score = PresenterDeviceScore(device.type);
      if (score > bestScore)
      {
        bestScore = score;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0)
      return best;
  }
  return -1;
}

VkSurfaceFormatKHR ChooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
  // An empty list yields this default. Otherwise an exact B8G8R8A8_UNORM/sRGB-nonlinear entry
  // returns at once, or else the last R8G8B8A8_UNORM entry, or else the first entry. For [X,
  // R8G8B8A8_UNORM, B8G8R8A8_UNORM/sRGB] the third entry is returned.
  VkSurfaceFormatKHR chosen {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  if (formats.empty())
    return chosen;
  chosen = formats.front();
  for (const VkSurfaceFormatKHR& format : formats)
  {
    if (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      return format;
    if (format.format == VK_FORMAT_R8G8B8A8_UNORM)
      chosen = format;
  }
  return chosen;
}

VkPresentModeKHR ChoosePresentMode(bool vsync, const std::vector<VkPresentModeKHR>& modes)
{
  // FIFO is the one mode every surface must support, so it is both the vsync answer and the last
  // resort.
  if (vsync)
    return VK_PRESENT_MODE_FIFO_KHR;
  auto offered = [&](VkPresentModeKHR mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
  if (offered(VK_PRESENT_MODE_MAILBOX_KHR))
    return VK_PRESENT_MODE_MAILBOX_KHR;
  if (offered(VK_PRESENT_MODE_IMMEDIATE_KHR))
    return VK_PRESENT_MODE_IMMEDIATE_KHR;
  return VK_PRESENT_MODE_FIFO_KHR;
}

const char* PresentModeName(VkPresentModeKHR mode)
{
  switch (mode)
  {
  case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE (no vsync)";
  case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX (vsync off, latest frame)";
  case VK_PRESENT_MODE_FIFO_KHR: return "FIFO (vsync on)";
  case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
  default: return "other";
  }
}

uint32_t ChooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities, VkPresentModeKHR mode)
{
  // For example, minImageCount 2 with MAILBOX gives 3. A maxImageCount of 0 means no upper limit,
  // so only a non-zero maximum caps the count.
  uint32_t count = capabilities.minImageCount + 1;
  if (mode == VK_PRESENT_MODE_MAILBOX_KHR && count < 3)
    count = 3;
  if (capabilities.maxImageCount != 0 && count > capabilities.maxImageCount)
    count = capabilities.maxImageCount;
  return count;
}

VkExtent2D ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, int pixelWidth, int pixelHeight, int logicalWidth,
                                 int logicalHeight)
{
  // 0xFFFFFFFF is the value Vulkan defines for a surface whose size the swapchain decides.
  if (capabilities.currentExtent.width != 0xFFFFFFFFu)
    return capabilities.currentExtent;
  int width = pixelWidth;
  int height = pixelHeight;
  if (width <= 0 || height <= 0)
  {
    width = logicalWidth;
    height = logicalHeight;
  }
  // Negative sizes become 0 before the unsigned cast; the clamp then lifts them to the surface
  // minimum.
  VkExtent2D extent {static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
  extent.width = std::clamp(extent.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
  extent.height = std::clamp(extent.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
  return extent;
}
