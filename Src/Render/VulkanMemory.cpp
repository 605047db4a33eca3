/*
 * Hands out Vulkan buffers and images and a per-frame ring of host memory. Each buffer gets its
 * own device allocation, which it owns and frees itself. Images are instead sub-allocated from
 * large blocks of one memory type, each block keeping a list of free ranges: AllocateRange places
 * a request first-fit, adding a block when none fits, and ReleaseRange gives the range back and
 * merges neighbours. Init must come first, since every create fails without a device. Shutdown
 * frees the blocks and clears the device, after which destroy calls do nothing. CFrameRingBuffer
 * bump-allocates inside one slice of a mapped buffer, and SelectFrame chooses and rewinds that
 * slice.
 */
#include "Render/VulkanMemory.h"
#include "Render/VulkanMemoryTesting.h"

#include "Core/Logger.h"

#include <algorithm>
#include <atomic>

namespace
{
  // Truncates, so 1.5 MB logs as 1.
  constexpr uint64_t MB(uint64_t bytes) { return bytes >> 20; }
}

// Always succeeds. A null physical device leaves the memory properties zeroed, so no memory type
// can match and every later create fails.
bool CVulkanAllocator::Init(VkPhysicalDevice physicalDevice, VkDevice device, bool budgetExtensionEnabled)
{
  m_physicalDevice = physicalDevice;
  m_device = device;
  m_budget = budgetExtensionEnabled;
  m_memoryProperties = {};
  if (physicalDevice)
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &m_memoryProperties);
  return true;
}

uint64_t CVulkanAllocator::TotalBlockBytes() const
{
  uint64_t total = 0;
  for (const MemoryBlock& block : m_blocks)
    total += block.size;
  return total;
}

void CVulkanAllocator::Shutdown()
{
  // Only block memory is freed here; buffers hold their own allocations and are not tracked in
  // m_blocks.
  if (!m_blocks.empty())
  {
    LogInfo("Vulkan: releasing %llu MB of device memory across %u block(s).", static_cast<unsigned long long>(MB(TotalBlockBytes())),
            static_cast<unsigned>(m_blocks.size()));
    for (MemoryBlock& block : m_blocks)
      if (block.memory && m_device)
        vkFreeMemory(m_device, block.memory, nullptr);
  }
  m_blocks.clear();
  m_physicalDevice = VK_NULL_HANDLE;
  m_device = VK_NULL_HANDLE;
}

// Picks the first memory type, by index, that the buffer allows and that has every required flag.
// The buffer is bound at offset 0 of its own allocation, and host-visible buffers stay mapped
// until DestroyBuffer. On any failure, out is left empty.
bool CVulkanAllocator::CreateBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VulkanBuffer& out, bool quiet)
{
  out = VulkanBuffer {};
  if (!m_device)
    return false;
  VkBufferCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(m_device, &info, nullptr, &out.buffer) != VK_SUCCESS)
  {
    out.buffer = VK_NULL_HANDLE;
    if (!quiet)
      LogError("Vulkan: vkCreateBuffer failed (%llu bytes).", static_cast<unsigned long long>(size));
    return false;
  }
  VkMemoryRequirements requirements {};
  vkGetBufferMemoryRequirements(m_device, out.buffer, &requirements);

  uint32_t typeIndex = UINT32_MAX;
  for (uint32_t i = 0; i < m_memoryProperties.memoryTypeCount; ++i)
  {
    // For example, required HOST_VISIBLE|HOST_COHERENT accepts a type flagged
    // DEVICE_LOCAL|HOST_VISIBLE|HOST_COHERENT, because only the required bits are compared.
    if ((requirements.memoryTypeBits & (1u << i)) && (m_memoryProperties.memoryTypes[i].propertyFlags & required) == required)
    {
      typeIndex = i;
      break;
    }
  }
  if (typeIndex == UINT32_MAX)
  {
    vkDestroyBuffer(m_device, out.buffer, nullptr);
    out = VulkanBuffer {};
    if (!quiet)
      LogError("Vulkan: no memory type for buffer.");
    return false;
  }

  VkMemoryAllocateInfo allocation {};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex = typeIndex;
  if (vkAllocateMemory(m_device, &allocation, nullptr, &out.memory) != VK_SUCCESS)
  {
    vkDestroyBuffer(m_device, out.buffer, nullptr);
    out = VulkanBuffer {};
    if (!quiet)
      LogError("Vulkan: vkAllocateMemory failed (%llu bytes).", static_cast<unsigned long long>(requirements.size));
    return false;
  }
  if (vkBindBufferMemory(m_device, out.buffer, out.memory, 0) != VK_SUCCESS)
  {
    vkFreeMemory(m_device, out.memory, nullptr);
    vkDestroyBuffer(m_device, out.buffer, nullptr);
    out = VulkanBuffer {};
    LogError("Vulkan: vkBindBufferMemory failed (%llu bytes).", static_cast<unsigned long long>(requirements.size));
    return false;
  }
  // Records the requested size, not requirements.size, which may be larger.
  out.size = size;
  out.offset = 0;
  out.ownsMemory = 1;
  if (required & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
  {
    if (vkMapMemory(m_device, out.memory, 0, size, 0, &out.mapped) != VK_SUCCESS)
    {
      LogError("Vulkan: vkMapMemory failed (%llu bytes).", static_cast<unsigned long long>(size));
      vkFreeMemory(m_device, out.memory, nullptr);
      vkDestroyBuffer(m_device, out.buffer, nullptr);
      out = VulkanBuffer {};
      return false;
    }
  }
  return true;
}

void CVulkanAllocator::DestroyBuffer(VulkanBuffer& buffer)
{
  // After Shutdown m_device is null, so the buffer's fields are left unchanged.
  if (!m_device)
    return;
  if (buffer.mapped && buffer.memory)
    vkUnmapMemory(m_device, buffer.memory);
  if (buffer.buffer)
    vkDestroyBuffer(m_device, buffer.buffer, nullptr);
  // Only owned memory is freed, so a buffer marked as not owning its memory never frees it.
  if (buffer.ownsMemory && buffer.memory)
    vkFreeMemory(m_device, buffer.memory, nullptr);
  buffer = VulkanBuffer {};
}

namespace
{
  // The number of upcoming CreateImage calls that will report failure; each failing call takes one
  // from it.
  std::atomic<uint32_t> s_failImages {0};
}

void FailNextImageCreationsForTesting(uint32_t count)
{
  s_failImages.store(count);
}

bool CVulkanAllocator::CreateImage(uint32_t width, uint32_t height, uint32_t mipLevels, VkFormat format, VkImageUsageFlags usage,
                                   VulkanImage& out, uint32_t samples)
{
  out = VulkanImage {};
  // A sample count of 0 is treated as single-sampled.
  if (samples == 0)
    samples = 1;
  // These are filled before the device check, so a failed call still reports the intended shape.
  out.format = format;
  out.width = width;
  out.height = height;
  out.mipLevels = mipLevels;
  out.samples = samples;
  if (!m_device)
    return false;
  // compare_exchange_weak reloads left when another thread changed the counter and the loop
  // retries; each decrement it wins makes exactly one call fail, with the same log line as a real
  // failure.
  for (uint32_t left = s_failImages.load(); left > 0;)
    if (s_failImages.compare_exchange_weak(left, left - 1))
    {
      LogError("Vulkan: vkCreateImage %ux%u failed.", width, height);
      return false;
    }

  VkImageCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = mipLevels;
  info.arrayLayers = 1;
  info.samples = static_cast<VkSampleCountFlagBits>(samples);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(m_device, &info, nullptr, &out.image) != VK_SUCCESS)
  {
    out.image = VK_NULL_HANDLE;
    LogError("Vulkan: vkCreateImage %ux%u failed.", width, height);
    return false;
  }

  VkMemoryRequirements requirements {};
  vkGetImageMemoryRequirements(m_device, out.image, &requirements);
  uint32_t typeIndex = UINT32_MAX;
  // The first allowed device-local type is preferred; the second loop takes any allowed type only
  // when no device-local one exists.
  for (uint32_t i = 0; i < m_memoryProperties.memoryTypeCount && typeIndex == UINT32_MAX; ++i)
    if ((requirements.memoryTypeBits & (1u << i)) && (m_memoryProperties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
      typeIndex = i;
  for (uint32_t i = 0; i < m_memoryProperties.memoryTypeCount && typeIndex == UINT32_MAX; ++i)
    if (requirements.memoryTypeBits & (1u << i))
      typeIndex = i;
  if (typeIndex == UINT32_MAX)
  {
    vkDestroyImage(m_device, out.image, nullptr);
    out.image = VK_NULL_HANDLE;
    LogError("Vulkan: no memory type for a %ux%u image (format %d, %u sample(s)).", width, height, static_cast<int>(format), samples);
    return false;
  }

  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint64_t alignment = requirements.alignment ? requirements.alignment : 1;
  // Images share blocks, so the memory is marked as not dedicated and DestroyImage returns the
  // range instead of freeing it.
  if (!AllocateRange(typeIndex, requirements.size, alignment, memory, offset))
  {
    vkDestroyImage(m_device, out.image, nullptr);
    out.image = VK_NULL_HANDLE;
    LogError("Vulkan: could not place a %ux%u image needing %llu bytes.", width, height,
             static_cast<unsigned long long>(requirements.size));
    return false;
  }
  if (vkBindImageMemory(m_device, out.image, memory, offset) != VK_SUCCESS)
  {
    // The range goes back to its block before out is reset, since the reset loses the offset.
    ReleaseRange(memory, offset, requirements.size);
    vkDestroyImage(m_device, out.image, nullptr);
    out = VulkanImage {};
    LogError("Vulkan: vkBindImageMemory failed for a %ux%u image at offset %llu.", width, height, static_cast<unsigned long long>(offset));
    return false;
  }
  out.memory = memory;
  out.offset = offset;
  out.size = requirements.size;
  out.dedicated = 0;
  return true;
}

void CVulkanAllocator::DestroyImage(VulkanImage& image)
{
  if (!m_device)
    return;
  if (image.view)
    vkDestroyImageView(m_device, image.view, nullptr);
  if (image.image)
    vkDestroyImage(m_device, image.image, nullptr);
  // A dedicated image frees its own memory; a sub-allocated one returns its range, and a zero size
  // skips the release.
  if (image.dedicated)
  {
    if (image.memory)
      vkFreeMemory(m_device, image.memory, nullptr);
  }
  else if (image.memory && image.size)
  {
    ReleaseRange(image.memory, image.offset, image.size);
  }
  image = VulkanImage {};
}

// The mask-based rounding assumes alignment is a power of two, as Vulkan's memory requirements
// are. Blocks are tried in list order and only those of the same memory type are considered.
bool CVulkanAllocator::AllocateRange(uint32_t typeIndex, uint64_t size, uint64_t alignment, VkDeviceMemory& memory, uint64_t& offset)
{
  if (alignment == 0)
    alignment = 1;
  auto place = [&]() -> bool {
    for (MemoryBlock& block : m_blocks)
    {
      if (block.typeIndex != static_cast<int32_t>(typeIndex))
        continue;
      for (size_t r = 0; r < block.freeRanges.size(); ++r)
      {
        const uint64_t start = block.freeRanges[r].offset;
        const uint64_t end = start + block.freeRanges[r].size;
        // For example, free range {100, 400}, alignment 64 and size 128 give aligned 128 and end
        // 500. The range is replaced by {100, 28} and {256, 244}, with the head range kept in
        // front of the tail range.
        const uint64_t aligned = (start + alignment - 1) & ~(alignment - 1);
        // Testing aligned >= end first keeps end - aligned from wrapping around.
        if (aligned >= end || end - aligned < size)
          continue;
        block.freeRanges.erase(block.freeRanges.begin() + static_cast<std::ptrdiff_t>(r));
        // The tail range is inserted only when space remains after the placed bytes; an exact fit
        // leaves none.
        if (end - size != aligned)
          block.freeRanges.insert(block.freeRanges.begin() + static_cast<std::ptrdiff_t>(r), FreeRange {aligned + size, end - aligned - size});
        if (start != aligned)
          block.freeRanges.insert(block.freeRanges.begin() + static_cast<std::ptrdiff_t>(r), FreeRange {start, aligned - start});
        memory = block.memory;
        offset = aligned;
        return true;
      }
    }
    return false;
  };
  if (place())
    return true;

  // Requests larger than kBlockSize get a block of their own, sized to the request plus its
  // alignment.
  const uint64_t blockSize = std::max<uint64_t>(kBlockSize, size + alignment);
  VkMemoryAllocateInfo allocation {};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = blockSize;
  allocation.memoryTypeIndex = typeIndex;
  VkDeviceMemory blockMemory = VK_NULL_HANDLE;
  if (!m_device || vkAllocateMemory(m_device, &allocation, nullptr, &blockMemory) != VK_SUCCESS)
  {
    uint64_t freeBytes = 0;
    for (const MemoryBlock& block : m_blocks)
      for (const FreeRange& range : block.freeRanges)
        freeBytes += range.size;
    LogError("Vulkan: vkAllocateMemory failed for a %llu MB block (request was %llu bytes). %llu MB already held across %u block(s), "
             "%llu MB of that free.",
             static_cast<unsigned long long>(MB(blockSize)), static_cast<unsigned long long>(size),
             static_cast<unsigned long long>(MB(TotalBlockBytes())), static_cast<unsigned>(m_blocks.size()),
             static_cast<unsigned long long>(MB(freeBytes)));
    ReportBudget("allocation failed");
    return false;
  }
  MemoryBlock block;
  block.memory = blockMemory;
  block.size = blockSize;
  block.typeIndex = static_cast<int32_t>(typeIndex);
  block.freeRanges.push_back({0, blockSize});
  m_blocks.push_back(std::move(block));
  // The log counts after push_back, so the first block logs as #1.
  LogInfo("Vulkan: device memory block #%u allocated, %llu MB (%llu MB held in total).", static_cast<unsigned>(m_blocks.size()),
          static_cast<unsigned long long>(MB(blockSize)), static_cast<unsigned long long>(MB(TotalBlockBytes())));
  // The new block holds one free range starting at 0, which is aligned for any alignment, so this
  // second search finds room in it.
  return place();
}

// Memory that belongs to no block is ignored. The released range is appended and pairs are merged
// until no pair overlaps or touches; >= also joins ranges that only meet end to end. For example,
// [{0,64}, {128,64}] plus {64,64} becomes {0,128} and then {0,192}. The list is not kept sorted,
// so first-fit follows the order ranges end up in.
void CVulkanAllocator::ReleaseRange(VkDeviceMemory memory, uint64_t offset, uint64_t size)
{
  auto it = std::find_if(m_blocks.begin(), m_blocks.end(), [&](const MemoryBlock& block) { return block.memory == memory; });
  if (it == m_blocks.end())
    return;
  std::vector<FreeRange>& ranges = it->freeRanges;
  ranges.push_back({offset, size});
  bool merged = true;
  while (merged)
  {
    merged = false;
    for (size_t i = 0; i < ranges.size() && !merged; ++i)
    {
      for (size_t j = i + 1; j < ranges.size(); ++j)
      {
        const FreeRange& a = ranges[i];
        const FreeRange& b = ranges[j];
        const FreeRange& lower = a.offset <= b.offset ? a : b;
        const FreeRange& upper = a.offset <= b.offset ? b : a;
        if (lower.offset + lower.size >= upper.offset)
        {
          const uint64_t start = lower.offset;
          const uint64_t end = std::max(lower.offset + lower.size, upper.offset + upper.size);
          // start and end are read before this write replaces ranges[i], which one of the
          // references aliases.
          ranges[i] = {start, end - start};
          ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
      }
    }
  }
}

void CVulkanAllocator::ReportBudget(const char* reason)
{
  // Logs nothing unless the budget extension was enabled and the properties-2 entry point is
  // loaded. The budget struct is filled through pNext.
  if (!m_budget || !m_physicalDevice || !vkGetPhysicalDeviceMemoryProperties2)
    return;
  VkPhysicalDeviceMemoryBudgetPropertiesEXT budget {};
  budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  VkPhysicalDeviceMemoryProperties2 properties {};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
  properties.pNext = &budget;
  vkGetPhysicalDeviceMemoryProperties2(m_physicalDevice, &properties);
  for (uint32_t heap = 0; heap < properties.memoryProperties.memoryHeapCount; ++heap)
  {
    // Only device-local heaps are reported.
    if (!(properties.memoryProperties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
      continue;
    LogInfo("Vulkan memory (%s): heap %u device-local, %llu MB budget, %llu MB in use, %llu MB held by this session across %u block(s).",
            reason, heap, static_cast<unsigned long long>(MB(budget.heapBudget[heap])),
            static_cast<unsigned long long>(MB(budget.heapUsage[heap])), static_cast<unsigned long long>(MB(TotalBlockBytes())),
            static_cast<unsigned>(m_blocks.size()));
  }
}

bool CFrameRingBuffer::Init(CVulkanAllocator& allocator, uint32_t frames, uint64_t slice)
{
  frameCount = frames;
  sliceSize = slice;
  frameIndex = 0;
  head = 0;
  // A single buffer holds all the slices; for example, 3 frames of 4 MB each take 12 MB. Coherent
  // memory means CPU writes need no flush.
  if (!allocator.CreateBuffer(static_cast<uint64_t>(frames) * slice,
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, ring, false))
  {
    LogError("Vulkan: failed to allocate the per-frame ring buffer.");
    return false;
  }
  return true;
}

void CFrameRingBuffer::Shutdown(CVulkanAllocator& allocator)
{
  allocator.DestroyBuffer(ring);
  frameCount = 0;
  frameIndex = 0;
  sliceSize = 0;
  head = 0;
}

// Rewinding head means later allocations overwrite whatever this frame's slice held before.
void CFrameRingBuffer::SelectFrame(uint32_t index)
{
  frameIndex = index;
  head = 0;
}

// Bumps head within the current slice and returns an offset from the start of the whole buffer.
// For example, slice 1024, frame 2, head 100, alignment 256 and size 300 give aligned 256, offset
// 2304 and a new head of 556.
bool CFrameRingBuffer::Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer)
{
  const uint64_t a = alignment ? alignment : 1;
  const uint64_t aligned = (head + a - 1) & ~(a - 1);
  if (!ring.mapped || aligned > sliceSize || sliceSize - aligned < size)
  {
    // left reports 0 when rounding up has already passed the end of the slice.
    const uint64_t left = aligned < sliceSize ? sliceSize - aligned : 0;
    LogError("Vulkan: ring buffer exhausted (need %llu, %llu left).", static_cast<unsigned long long>(size),
             static_cast<unsigned long long>(left));
    return false;
  }
  offset = aligned + static_cast<uint64_t>(frameIndex) * sliceSize;
  pointer = static_cast<uint8_t*>(ring.mapped) + offset;
  head = aligned + size;
  return true;
}
