/*
 * Fills the ImGui Vulkan backend's init info from the presenter's instance, physical device,
 * device, queue family, queue and pipeline cache, set up for single-sample dynamic rendering into
 * one colour attachment.
 */
#include "GUI/GuiVulkanBackend.h"

#include "Render/VulkanPresenter.h"

ImGui_ImplVulkan_InitInfo GuiVulkanBackendInfo(CVulkanPresenter& presenter, uint32_t poolSets, uint32_t imageCount,
                                               const VkFormat& format, void (*check)(VkResult))
{
  ImGui_ImplVulkan_InitInfo info{};
  info.ApiVersion = VK_API_VERSION_1_3;
  info.Instance = presenter.GetInstance();
  info.PhysicalDevice = presenter.GetPhysicalDevice();
  info.Device = presenter.GetDevice();
  info.QueueFamily = presenter.GetQueueFamily();
  info.Queue = presenter.GetQueue();
  info.PipelineCache = presenter.GetPipelineCache();
  info.DescriptorPoolSize = poolSets;
  info.MinImageCount = 2;
  info.ImageCount = imageCount;
  info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  info.UseDynamicRendering = true;
  info.PipelineRenderingCreateInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  info.PipelineRenderingCreateInfo.colorAttachmentCount = 1;
  // Only the address of format is stored, so the caller's VkFormat must stay alive until the
  // backend's init has read it.
  info.PipelineRenderingCreateInfo.pColorAttachmentFormats = &format;
  info.CheckVkResultFn = check;
  return info;
}
