/*
 * Points a run of consecutive array elements of one binding at images with a single
 * vkUpdateDescriptorSets call. Only pImageInfo is filled, so it serves only image and sampler
 * descriptor types.
 */
#include "Render/DescriptorWrites.h"

namespace Vulkan3D
{
  void WriteImageDescriptors(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                             std::span<const VkDescriptorImageInfo> images, uint32_t first)
  {
    // An empty span makes no driver call.
    if (images.empty())
      return;
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = first;
    write.descriptorCount = static_cast<uint32_t>(images.size());
    write.descriptorType = type;
    write.pImageInfo = images.data();
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  }
}
