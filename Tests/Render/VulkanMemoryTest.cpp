// The allocator and the upload ring on a windowless device, with validation on.

#include "Render/VulkanMemory.h"

#include "HeadlessDevice.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
  // Fixture giving each test a fresh allocator on a headless device; a test is skipped when the
  // device cannot be made, and teardown fails it if the device counted any message, showing the
  // last one.
  class VulkanMemoryTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // A skip in SetUp still runs TearDown, so TearDown repeats this check before touching the
      // allocator.
      if (!m_device.Ready())
        GTEST_SKIP() << m_device.error;
      m_allocator.Init(m_device.physicalDevice, m_device.device, false);
    }
    void TearDown() override
    {
      if (!m_device.Ready())
        return;
      // Shutdown comes before the message check so that anything reported while the memory is
      // freed is counted as well.
      m_allocator.Shutdown();
      EXPECT_EQ(m_device.messages.load(), 0) << m_device.lastMessage;
    }

    // Returns the first memory type whose flags include DEVICE_LOCAL. For types [host-visible,
    // device-local] that is 1. With no such type it falls back to 0, so the range tests still run.
    uint32_t DeviceLocalType() const
    {
      const auto& properties = m_allocator.GetMemoryProperties();
      for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
        if (properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
          return i;
      return 0;
    }

    CHeadlessDevice m_device;
    CVulkanAllocator m_allocator;
  };
}

TEST_F(VulkanMemoryTest, ImagesShareABlockAndAFreedRangeIsReused)
{
  CLogCapture log;
  VulkanImage first, second, third;
  ASSERT_TRUE(m_allocator.CreateImage(256, 256, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, first));
  ASSERT_TRUE(m_allocator.CreateImage(256, 256, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, second));
  // Two 256x256 RGBA8 images need about 256 KB each, far below one 64 MB block, so both come from
  // the same VkDeviceMemory.
  EXPECT_EQ(first.memory, second.memory);
  EXPECT_EQ(first.offset, 0u);
  // This is GE rather than EQ because the second offset is rounded up to the image's alignment.
  EXPECT_GE(second.offset, first.size);
  EXPECT_EQ(first.view, VK_NULL_HANDLE);
  EXPECT_EQ(first.format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(first.mipLevels, 1u);
  EXPECT_EQ(first.samples, 1u);
  EXPECT_FALSE(first.dedicated);
  ASSERT_EQ(m_allocator.GetBlocks().size(), 1u);
  EXPECT_EQ(m_allocator.GetBlocks()[0].size, CVulkanAllocator::kBlockSize);
  // Blocks are numbered from 1, and the total counts every block still held.
  EXPECT_TRUE(log->HasInfo("Vulkan: device memory block #1 allocated, 64 MB (64 MB held in total)."));

  // A freed range joins the end of the list; first fit still takes the block's tail.
  m_allocator.DestroyImage(first);
  EXPECT_EQ(first.image, VK_NULL_HANDLE);
  EXPECT_EQ(first.mipLevels, 1u);
  ASSERT_TRUE(m_allocator.CreateImage(256, 256, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, third));
  EXPECT_GT(third.offset, second.offset);
  m_allocator.DestroyImage(second);
  m_allocator.DestroyImage(third);
  // Everything back: one range over the whole block, and the next image starts at 0.
  ASSERT_EQ(m_allocator.GetBlocks()[0].freeRanges.size(), 1u);
  EXPECT_EQ(m_allocator.GetBlocks()[0].freeRanges[0].offset, 0u);
  EXPECT_EQ(m_allocator.GetBlocks()[0].freeRanges[0].size, CVulkanAllocator::kBlockSize);
  // A 64x64 image placed at offset 0 shows that the three freed ranges merged back into the whole
  // block.
  ASSERT_TRUE(m_allocator.CreateImage(64, 64, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, first));
  EXPECT_EQ(first.offset, 0u);
  m_allocator.DestroyImage(first);
  m_allocator.Shutdown();
  // Shutdown is called here so that the release line lands in this capture; TearDown's later
  // Shutdown must then do nothing harmful.
  EXPECT_TRUE(log->HasInfo("Vulkan: releasing 64 MB of device memory across 1 block(s)."));
}

// At 4096x4097 RGBA8 the image needs 4096*4097*4 = 67,125,248 bytes, just over the 67,108,864 of a
// 64 MB block, so it gets a block sized to fit it.
TEST_F(VulkanMemoryTest, ALargeImageGetsABlockOfItsOwnSizeThatStays)
{
  VulkanImage big;
  ASSERT_TRUE(m_allocator.CreateImage(4096, 4097, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, big));
  ASSERT_EQ(m_allocator.GetBlocks().size(), 1u);
  VkMemoryRequirements requirements {};
  vkGetImageMemoryRequirements(m_device.device, big.image, &requirements);
  // One extra alignment leaves room to round the start up inside the block.
  EXPECT_EQ(m_allocator.GetBlocks()[0].size, requirements.size + requirements.alignment);
  m_allocator.DestroyImage(big);
  // Destroying the image keeps the block and turns it into a single free range spanning it.
  ASSERT_EQ(m_allocator.GetBlocks().size(), 1u);
  ASSERT_EQ(m_allocator.GetBlocks()[0].freeRanges.size(), 1u);
  EXPECT_EQ(m_allocator.GetBlocks()[0].freeRanges[0].size, m_allocator.GetBlocks()[0].size);
}

TEST_F(VulkanMemoryTest, RangesAreFirstFitWithAlignmentAndMergeInAnyOrder)
{
  const uint32_t type = DeviceLocalType();
  // The array starts sorted, so next_permutation visits all 3! = 6 release orders before it
  // returns false.
  std::array<int, 3> order {0, 1, 2};
  do
  {
    // Each order gets its own allocator so earlier leftovers cannot shift the offsets; its
    // Shutdown frees the block before the next round.
    CVulkanAllocator allocator;
    allocator.Init(m_device.physicalDevice, m_device.device, false);
    VkDeviceMemory memory[3] {};
    uint64_t offset[3] {};
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(allocator.AllocateRange(type, 1000, 0, memory[i], offset[i]));
    EXPECT_EQ(offset[0], 0u);
    EXPECT_EQ(offset[1], 1000u);  // alignment 0 behaves as 1
    EXPECT_EQ(offset[2], 2000u);
    for (int i : order)
      allocator.ReleaseRange(memory[i], offset[i], 1000);
    ASSERT_EQ(allocator.GetBlocks()[0].freeRanges.size(), 1u);
    EXPECT_EQ(allocator.GetBlocks()[0].freeRanges[0].offset, 0u);
    EXPECT_EQ(allocator.GetBlocks()[0].freeRanges[0].size, CVulkanAllocator::kBlockSize);
    allocator.Shutdown();
  } while (std::next_permutation(order.begin(), order.end()));

  // An aligned request leaves the gap before it as a free range of its own.
  VkDeviceMemory memory {};
  uint64_t a = 0, b = 0;
  // a takes [0,10). With alignment 256, b rounds 10 up to 256, which leaves [10,256), 246 bytes,
  // as its own range and moves the tail to 256+100 = 356.
  ASSERT_TRUE(m_allocator.AllocateRange(type, 10, 1, memory, a));
  ASSERT_TRUE(m_allocator.AllocateRange(type, 100, 256, memory, b));
  EXPECT_EQ(b, 256u);
  const auto& ranges = m_allocator.GetBlocks()[0].freeRanges;
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].offset, 10u);
  EXPECT_EQ(ranges[0].size, 246u);
  EXPECT_EQ(ranges[1].offset, 356u);
  // First fit follows list order: the gap takes the next small request.
  uint64_t c = 0;
  // The gap comes first in the list: 10 rounded up to 16 gives [16,32), which fits below 256, so
  // the tail is never reached.
  ASSERT_TRUE(m_allocator.AllocateRange(type, 16, 16, memory, c));
  EXPECT_EQ(c, 16u);
}

TEST_F(VulkanMemoryTest, DifferentMemoryTypesNeverShareABlock)
{
  const auto& properties = m_allocator.GetMemoryProperties();
  if (properties.memoryTypeCount < 2)
    GTEST_SKIP() << "one memory type only";
  VkDeviceMemory first {}, second {};
  uint64_t offset = 0;
  // The one offset variable is reused; the second call returning 0 shows it began a new block
  // instead of following the first 64 bytes.
  ASSERT_TRUE(m_allocator.AllocateRange(0, 64, 1, first, offset));
  ASSERT_TRUE(m_allocator.AllocateRange(1, 64, 1, second, offset));
  EXPECT_NE(first, second);
  EXPECT_EQ(offset, 0u);
  ASSERT_EQ(m_allocator.GetBlocks().size(), 2u);
  EXPECT_EQ(m_allocator.GetBlocks()[1].typeIndex, 1);
}

TEST_F(VulkanMemoryTest, BuffersOwnTheirMemoryAndMapHostVisibleOnes)
{
  CLogCapture log;
  VulkanBuffer buffer;
  ASSERT_TRUE(m_allocator.CreateBuffer(1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer));
  EXPECT_NE(buffer.mapped, nullptr);
  EXPECT_EQ(buffer.size, 1000u);
  EXPECT_EQ(buffer.offset, 0u);
  EXPECT_TRUE(buffer.ownsMemory);
  // Writing the last byte shows the mapping covers all 1000 bytes.
  static_cast<uint8_t*>(buffer.mapped)[999] = 7;
  m_allocator.DestroyBuffer(buffer);
  // DestroyBuffer clears the handle and the mapping but leaves ownsMemory as it was.
  EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(buffer.mapped, nullptr);
  EXPECT_TRUE(buffer.ownsMemory);
  m_allocator.DestroyBuffer(buffer);  // an empty record is harmless

  // No memory type has these flags together: quiet fails silently.
  const VkMemoryPropertyFlags impossible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
  // The two calls differ only in the last argument: true suppresses the error line, false logs it.
  EXPECT_FALSE(m_allocator.CreateBuffer(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, impossible, buffer, true));
  EXPECT_TRUE(log->errors.empty());
  EXPECT_FALSE(m_allocator.CreateBuffer(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, impossible, buffer, false));
  EXPECT_TRUE(log->HasError("Vulkan: no memory type for buffer."));
  EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
}

TEST_F(VulkanMemoryTest, RingSlicesAndExhaustion)
{
  CLogCapture log;
  CFrameRingBuffer ring;
  // Two slices of 4096 bytes each; frame 1's slice begins at 4096.
  ASSERT_TRUE(ring.Init(m_allocator, 2, 4096));
  uint64_t offset = 0;
  void* pointer = nullptr;
  // As with the allocator, alignment 0 acts as 1, so the first slice starts at 0.
  ASSERT_TRUE(ring.Allocate(10, 0, offset, pointer));
  EXPECT_EQ(offset, 0u);
  // The head at 10 rounds up to 256, and the returned pointer is the mapped base plus that same
  // offset.
  ASSERT_TRUE(ring.Allocate(100, 256, offset, pointer));
  EXPECT_EQ(offset, 256u);
  EXPECT_EQ(pointer, static_cast<uint8_t*>(ring.GetRing().mapped) + 256);
  // Exactly what is left fits; one byte more does not and changes nothing.
  const uint64_t left = 4096 - ring.GetHead();
  ASSERT_FALSE(ring.Allocate(left + 1, 1, offset, pointer));
  EXPECT_TRUE(log->HasError("Vulkan: ring buffer exhausted (need " + std::to_string(left + 1) + ", " + std::to_string(left) + " left)."));
  EXPECT_EQ(ring.GetHead(), 356u);
  ASSERT_TRUE(ring.Allocate(left, 1, offset, pointer));
  EXPECT_EQ(ring.GetHead(), 4096u);
  // With the slice full, even a 1-byte request fails whatever its alignment.
  ASSERT_FALSE(ring.Allocate(1, 512, offset, pointer));
  EXPECT_TRUE(log->HasError("Vulkan: ring buffer exhausted (need 1, 0 left)."));

  // The other slice starts empty at its own offset.
  ring.SelectFrame(1);
  ASSERT_TRUE(ring.Allocate(8, 4, offset, pointer));
  EXPECT_EQ(offset, 4096u);
  ring.SelectFrame(0);
  // Frame 0 was full, yet it gives offset 0 again: selecting a frame starts its slice over from
  // empty.
  ASSERT_TRUE(ring.Allocate(8, 4, offset, pointer));
  EXPECT_EQ(offset, 0u);
  ring.Shutdown(m_allocator);
  EXPECT_EQ(ring.GetBuffer(), VK_NULL_HANDLE);
}

// After Shutdown, destroying empty records is a no-op and creating fails until Init is called
// again.
TEST_F(VulkanMemoryTest, AfterShutdownDestroyingDoesNothing)
{
  VulkanImage image;
  ASSERT_TRUE(m_allocator.CreateImage(16, 16, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, image));
  m_allocator.DestroyImage(image);
  m_allocator.Shutdown();
  VulkanImage empty;
  VulkanBuffer none;
  m_allocator.DestroyImage(empty);
  m_allocator.DestroyBuffer(none);
  EXPECT_FALSE(m_allocator.CreateImage(16, 16, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, image));
}
