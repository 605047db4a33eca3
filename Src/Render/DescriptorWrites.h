#pragma once
// Pointing descriptors of a set at images and samplers.

#include <volk.h>

#include <cstdint>
#include <span>

namespace Vulkan3D
{
  // Writes the image descriptors (samplers, sampled images, combined image samplers, input
  // attachments...) of one binding, one per entry of images from array element first on.
  void WriteImageDescriptors(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                             std::span<const VkDescriptorImageInfo> images, uint32_t first = 0);
}
