#pragma once
// Device memory of one window: buffers with memory of their own, images packed into
// shared 64 MiB blocks, and the host-visible ring that per-frame uploads go through.

#include <volk.h>

#include <cstdint>
#include <vector>

struct VulkanBuffer
{
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint64_t size = 0;     // as requested, not the driver's rounded size
  void* mapped = nullptr;
  uint8_t ownsMemory = 1;
};

struct VulkanImage
{
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;  // filled by the owner
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint64_t size = 0;     // the driver's memory requirement
  int32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  uint32_t samples = 1;
  uint8_t dedicated = 0;
};

struct FreeRange
{
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct MemoryBlock
{
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t size = 0;
  int32_t typeIndex = -1;
  std::vector<FreeRange> freeRanges;  // list order, not offset order: first fit follows it
};

class CVulkanAllocator
{
public:
  static constexpr uint64_t kBlockSize = 0x4000000;

  bool Init(VkPhysicalDevice physicalDevice, VkDevice device, bool budgetExtensionEnabled);
  void Shutdown();

  bool CreateBuffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags required, VulkanBuffer& out, bool quiet = false);
  void DestroyBuffer(VulkanBuffer& buffer);
  bool CreateImage(uint32_t width, uint32_t height, uint32_t mipLevels, VkFormat format, VkImageUsageFlags usage, VulkanImage& out,
                   uint32_t samples = 1);
  void DestroyImage(VulkanImage& image);
  void ReportBudget(const char* reason);

  bool AllocateRange(uint32_t typeIndex, uint64_t size, uint64_t alignment, VkDeviceMemory& memory, uint64_t& offset);
  void ReleaseRange(VkDeviceMemory memory, uint64_t offset, uint64_t size);

  VkDevice GetDevice() const { return m_device; }
  VkPhysicalDevice GetPhysicalDevice() const { return m_physicalDevice; }
  const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_memoryProperties; }
  const std::vector<MemoryBlock>& GetBlocks() const { return m_blocks; }

private:
  uint64_t TotalBlockBytes() const;

  VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
  VkDevice m_device = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties m_memoryProperties {};
  bool m_budget = false;
  std::vector<MemoryBlock> m_blocks;
};

// frameCount consecutive slices of sliceSize bytes; frame slot i owns slice i, which is
// reclaimed whole when the slot is selected again after its fence.
class CFrameRingBuffer
{
public:
  bool Init(CVulkanAllocator& allocator, uint32_t frameCount, uint64_t sliceSize);
  void Shutdown(CVulkanAllocator& allocator);
  void SelectFrame(uint32_t frameIndex);
  // offset is inside the ring's VkBuffer, pointer is where the host writes.
  bool Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer);

  VkBuffer GetBuffer() const { return ring.buffer; }
  const VulkanBuffer& GetRing() const { return ring; }
  uint32_t GetFrameIndex() const { return frameIndex; }
  uint64_t GetSliceSize() const { return sliceSize; }
  uint64_t GetHead() const { return head; }

private:
  VulkanBuffer ring;
  uint32_t frameCount = 0;
  uint32_t frameIndex = 0;
  uint64_t sliceSize = 0;
  uint64_t head = 0;
};
