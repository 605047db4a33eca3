#pragma once
// One descriptor-set layout, a pool sized for exactly the sets of that layout, and those
// sets: the shape of every pass whose resources are bound once and rewritten in place.

#include <volk.h>

#include <cstdint>
#include <optional>
#include <span>

namespace Vulkan3D
{
  enum class DescriptorStep
  {
    Done,
    Layout,
    Pool,
    Sets,
  };

  // A separate sampler at binding 0 and one sampled image at binding 1, both read by the
  // fragment stage: the full-screen passes that sample one picture.
  inline constexpr VkDescriptorSetLayoutBinding kSamplerAndImageBindings[2] = {
    {0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    {1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};

  struct DescriptorSetBundleDesc
  {
    std::span<const VkDescriptorSetLayoutBinding> bindings;
    // Empty, or one entry per binding.
    std::span<const VkDescriptorBindingFlags> bindingFlags;
    // The layout and the pool allow sets to be rewritten while a recorded command uses them.
    bool updateAfterBind = false;
  };

  // Which step failed, with the driver's answer; callers word their own messages.
  struct DescriptorSetBundleResult
  {
    DescriptorStep failed = DescriptorStep::Done;
    VkResult result = VK_SUCCESS;

    explicit operator bool() const { return failed == DescriptorStep::Done; }
    // The one of the three texts for the step that failed; null when none did.
    const char* ForStep(const char* layout, const char* pool, const char* sets) const
    {
      return failed == DescriptorStep::Layout ? layout
             : failed == DescriptorStep::Pool ? pool
             : failed == DescriptorStep::Sets ? sets
                                              : nullptr;
    }
  };

  // The pool sizes for setCount sets of these bindings: each type's descriptors summed, in
  // the order the types first appear; bindings of no descriptors take no room. Returns how
  // many entries were written, or nothing when out is too small for the distinct types.
  std::optional<uint32_t> DescriptorPoolSizes(std::span<const VkDescriptorSetLayoutBinding> bindings, uint32_t setCount,
                               std::span<VkDescriptorPoolSize> out);

  // Null on failure.
  VkResult CreateDescriptorSetLayout(VkDevice device, const DescriptorSetBundleDesc& desc, VkDescriptorSetLayout& layout);

  // Makes whichever of the layout, the pool and the sets is still null, so a caller that
  // failed part way can try again; the sets are allocated together, all from this layout.
  // The handle of the step that failed is left null, those made before it stay for the
  // caller to destroy.
  DescriptorSetBundleResult CreateDescriptorSetBundle(VkDevice device, const DescriptorSetBundleDesc& desc,
                                                      VkDescriptorSetLayout& layout, VkDescriptorPool& pool,
                                                      std::span<VkDescriptorSet> sets);
}
