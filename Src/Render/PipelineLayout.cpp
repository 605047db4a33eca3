#include "Render/PipelineLayout.h"

#include <cstdint>

namespace Vulkan3D
{
  VkResult CreatePipelineLayout(VkDevice device, std::span<const VkDescriptorSetLayout> setLayouts,
                                std::span<const VkPushConstantRange> pushRanges, VkPipelineLayout& layout)
  {
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushRanges.size());
    info.pPushConstantRanges = pushRanges.data();
    const VkResult result = vkCreatePipelineLayout(device, &info, nullptr, &layout);
    if (result != VK_SUCCESS)
      layout = VK_NULL_HANDLE;
    return result;
  }
}
