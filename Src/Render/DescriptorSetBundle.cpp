/*
 * Builds a descriptor-set layout and a pool sized just for a given number of its sets, then
 * allocates those sets. Each step runs only when its handle is still null, so a failed attempt can
 * be run again. DescriptorPoolSizes turns the bindings into per-type totals for the pool, and
 * CreateDescriptorSetLayout chains the per-binding flags only when some are given. A failed step
 * is named in DescriptorSetBundleResult and leaves its own handle null.
 */
#include "Render/DescriptorSetBundle.h"

#include <array>
#include <vector>

namespace Vulkan3D
{
  namespace
  {
    // More distinct descriptor types than one layout here ever holds.
    constexpr size_t kMaxPoolSizes = 16;
    // Sets allocated at once without touching the heap.
    constexpr size_t kInlineSets = 8;
  }

  std::optional<uint32_t> DescriptorPoolSizes(std::span<const VkDescriptorSetLayoutBinding> bindings, uint32_t setCount,
                               std::span<VkDescriptorPoolSize> out)
  {
    uint32_t count = 0;
    for (const VkDescriptorSetLayoutBinding& binding : bindings)
    {
      // A binding with no descriptors adds no pool entry.
      if (binding.descriptorCount == 0)
        continue;
      uint32_t i = 0;
      // A linear search by type keeps the types in the order first seen. Example: one sampler and
      // one sampled image with setCount 3 give {SAMPLER, 3} and {SAMPLED_IMAGE, 3}.
      while (i < count && out[i].type != binding.descriptorType)
        i++;
      if (i == count)
      {
        // A new type with no room left fails the whole sizing instead of dropping descriptors.
        if (count == out.size())
          return std::nullopt;
        out[count++] = {binding.descriptorType, 0};
      }
      out[i].descriptorCount += binding.descriptorCount * setCount;
    }
    return count;
  }

  VkResult CreateDescriptorSetLayout(VkDevice device, const DescriptorSetBundleDesc& desc, VkDescriptorSetLayout& layout)
  {
    // Flag counts that do not match the bindings fail before the driver is called.
    if (!desc.bindingFlags.empty() && desc.bindingFlags.size() != desc.bindings.size())
    {
      layout = VK_NULL_HANDLE;
      return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{};
    flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
    flagsInfo.bindingCount = static_cast<uint32_t>(desc.bindingFlags.size());
    flagsInfo.pBindingFlags = desc.bindingFlags.data();
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // The binding-flags struct is chained only when flags were given.
    info.pNext = desc.bindingFlags.empty() ? nullptr : &flagsInfo;
    info.flags = desc.updateAfterBind ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT : 0;
    info.bindingCount = static_cast<uint32_t>(desc.bindings.size());
    info.pBindings = desc.bindings.data();
    const VkResult result = vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    if (result != VK_SUCCESS)
      layout = VK_NULL_HANDLE;
    return result;
  }

  DescriptorSetBundleResult CreateDescriptorSetBundle(VkDevice device, const DescriptorSetBundleDesc& desc,
                                                      VkDescriptorSetLayout& layout, VkDescriptorPool& pool,
                                                      std::span<VkDescriptorSet> sets)
  {
    // An existing layout is reused; desc then only sizes the pool.
    if (!layout)
    {
      const VkResult result = CreateDescriptorSetLayout(device, desc, layout);
      if (result != VK_SUCCESS)
        return {DescriptorStep::Layout, result};
    }
    const uint32_t setCount = static_cast<uint32_t>(sets.size());
    if (!pool)
    {
      std::array<VkDescriptorPoolSize, kMaxPoolSizes> sizes{};
      const std::optional<uint32_t> sizeCount = DescriptorPoolSizes(desc.bindings, setCount, sizes);
      if (!sizeCount)
        return {DescriptorStep::Pool, VK_ERROR_INITIALIZATION_FAILED};
      VkDescriptorPoolCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      info.flags = desc.updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
      // maxSets equals the number of sets asked for in this call, so the pool is sized for exactly
      // those.
      info.maxSets = setCount;
      info.poolSizeCount = *sizeCount;
      info.pPoolSizes = sizes.data();
      const VkResult result = vkCreateDescriptorPool(device, &info, nullptr, &pool);
      if (result != VK_SUCCESS)
      {
        pool = VK_NULL_HANDLE;
        return {DescriptorStep::Pool, result};
      }
    }
    // A non-null first set is taken to mean all sets exist, since they are allocated together and
    // cleared together.
    if (sets.empty() || sets.front())
      return {};
    std::array<VkDescriptorSetLayout, kInlineSets> inlineLayouts{};
    std::vector<VkDescriptorSetLayout> manyLayouts;
    VkDescriptorSetLayout* layouts = inlineLayouts.data();
    // Up to kInlineSets layouts fit in the stack array; more go on the heap.
    if (sets.size() > kInlineSets)
    {
      manyLayouts.resize(sets.size());
      layouts = manyLayouts.data();
    }
    for (size_t i = 0; i < sets.size(); i++)
      layouts[i] = layout;
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = setCount;
    info.pSetLayouts = layouts;
    const VkResult result = vkAllocateDescriptorSets(device, &info, sets.data());
    if (result != VK_SUCCESS)
    {
      // Every set is cleared, so the next call retries the whole allocation.
      for (VkDescriptorSet& set : sets)
        set = VK_NULL_HANDLE;
      return {DescriptorStep::Sets, result};
    }
    return {};
  }
}
