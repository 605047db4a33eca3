#pragma once
// A pipeline layout from the set layouts and push-constant ranges a pipeline binds.

#include <volk.h>

#include <span>

namespace Vulkan3D
{
  // Null on failure.
  VkResult CreatePipelineLayout(VkDevice device, std::span<const VkDescriptorSetLayout> setLayouts,
                                std::span<const VkPushConstantRange> pushRanges, VkPipelineLayout& layout);
}
