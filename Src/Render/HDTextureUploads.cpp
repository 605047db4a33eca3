// Decoded HD replacements become bindless textures: an image and sampler per slot, texels
// uploaded in pieces through the frame ring, mip levels blitted or copied, the slot
// written into the HD descriptor set, all within the replacement budget.

#include "Render/HDTextures.h"

#include "Core/Logger.h"
#include "Render/DescriptorWrites.h"
#include "Render/VulkanPresenter.h"

#include <algorithm>
#include <cstring>

namespace Vulkan3D
{
  namespace
  {
    constexpr VkImageLayout kUndefined = VK_IMAGE_LAYOUT_UNDEFINED;
    constexpr VkImageLayout kDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    constexpr VkImageLayout kSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageAspectFlags kColour = VK_IMAGE_ASPECT_COLOR_BIT;

    // Short names for log lines only; any format not listed, including R8G8B8A8, reads as RGBA8.
    const char* FormatName(VkFormat format)
    {
      switch (format)
      {
      case VK_FORMAT_BC1_RGBA_UNORM_BLOCK: return "BC1";
      case VK_FORMAT_BC2_UNORM_BLOCK: return "BC2";
      case VK_FORMAT_BC3_UNORM_BLOCK: return "BC3";
      case VK_FORMAT_BC5_UNORM_BLOCK: return "BC5";
      case VK_FORMAT_BC7_UNORM_BLOCK: return "BC7";
      default: return "RGBA8";
      }
    }

    // Number of 4-texel blocks covering a side, rounded up and at least 1: side 10 gives 3, sides
    // 1 to 4 give 1.
    uint32_t Blocks(uint32_t side) { return side <= 4 ? 1 : (side + 3) / 4; }
    // Size of a side at a mip level, never below 1: 300 at level 3 gives 37, at level 10 gives 1.
    uint32_t Side(uint32_t side, uint32_t level) { return std::max(1u, side >> level); }

    // Levels down to 1x1, at most 16: 300x200 halves to 150x100, 75x50, 37x25, 18x12, 9x6, 4x3,
    // 2x1, 1x1, which is 9 levels.
    uint32_t FullMipCount(uint32_t width, uint32_t height)
    {
      uint32_t levels = 1;
      while ((width > 1 || height > 1) && levels < 16)
      {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
      }
      return levels;
    }

    // Bytes left in the ring's current slice after its head, 0 when the head is at or past the
    // slice end.
    uint64_t FreeBytes(const CFrameRingBuffer& ring) { return ring.GetHead() < ring.GetSliceSize() ? ring.GetSliceSize() - ring.GetHead() : 0; }

    // The offset of mip level L in a chain of compressed levels.
    uint64_t LevelStart(const HDSlot& slot, uint32_t level)
    {
      // Sums the byte sizes of every earlier level: for a 256x256 chain with 16-byte blocks, level
      // 0 is 64x64x16 = 65536 bytes and level 1 is 16384, so level 2 starts at 81920.
      uint64_t offset = 0;
      for (uint32_t l = 0; l < level; ++l)
        offset += static_cast<uint64_t>(Blocks(Side(slot.width, l))) * Blocks(Side(slot.height, l)) * slot.bytesPerBlock;
      return offset;
    }
  }

  // Ends a slot for good: its committed budget bytes are returned and its CPU texel buffers freed;
  // counts decides whether the failure shows in m_stats.failed, which budget rejections and
  // sampler failures do not. The image and sampler stay in the slot, where DestroySlots retires
  // them.
  void CHDTextures::FailSlot(HDSlot& slot, uint32_t, bool counts)
  {
    slot.failed = true;
    slot.queued = false;
    m_budget.Release(slot.committedBytes);
    slot.committedBytes = 0;
    slot.rgba = {};
    slot.blocks = {};
    if (counts)
      ++m_stats.failed;
  }

  // Steps 1 to 8 for one decoded image; false when it was skipped or its slot failed.
  bool CHDTextures::AcceptDecoded(HDDecodedImage& image)
  {
    // A result tagged with an older generation was requested before Reload and is dropped; so is
    // one naming a slot that no longer exists.
    if (image.generation != m_generation || image.slot >= m_slots.size())
      return false;
    HDSlot& slot = m_slots[image.slot];
    // A slot takes one image: a second result for it (never expected) must not replace the
    // image of an upload in progress.
    if (slot.ready || slot.failed || !slot.queued)
      return false;
    if (m_stats.pending > 0)
      --m_stats.pending;
    const uint32_t index = image.slot;
    // Decided before this failure counts, so the first eight failures are logged and later ones
    // only counted.
    const bool logMore = m_stats.failed < 8;
    if (!image.error.empty())
    {
      FailSlot(slot, index, true);
      if (logMore)
        LogError("HD textures: slot %u could not be loaded: %s", index, image.error.c_str());
      return false;
    }
    // An RGBA image must hold at least width x height x 4 bytes; extra bytes are accepted.
    const bool rgbaShort = !image.compressed && image.rgba.size() < static_cast<uint64_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > m_largestSide || image.height > m_largestSide || rgbaShort ||
        (image.compressed && image.blocks.empty()))
    {
      FailSlot(slot, index, true);
      if (logMore)
        LogError("HD textures: slot %u is %ux%u, outside the supported range.", index, image.width, image.height);
      return false;
    }
    // RGBA images are charged for level 0 only, e.g. 1024x1024 costs 4 MiB though the image also
    // holds the mip levels built later; DDS images are charged their whole block data.
    const uint64_t size = image.compressed ? image.blocks.size() : static_cast<uint64_t>(image.width) * image.height * 4;
    if (!m_budget.TryAccept(size))
    {
      FailSlot(slot, index, false);
      ++m_stats.budgetRejections;
      if (!m_budgetLogged)
      {
        m_budgetLogged = true;
        LogError("HD textures: the %llu MB budget is exhausted; '%s' and later replacements are ignored.",
                 static_cast<unsigned long long>(m_budget.Limit() >> 20), m_setName.c_str());
      }
      return false;
    }
    slot.committedBytes = size;

    const VkFormat format = image.compressed ? image.format : VK_FORMAT_R8G8B8A8_UNORM;
    // DDS files keep their own level count; RGBA images get a full chain, built by blits in
    // FinishMips.
    const uint32_t levels = image.compressed ? std::max(1u, image.mipLevels) : FullMipCount(image.width, image.height);
    VkFormatProperties properties {};
    vkGetPhysicalDeviceFormatProperties(m_presenter->GetPhysicalDevice(), format, &properties);
    const VkFormatFeatureFlags needed =
      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // Checked before allocation so an unsupported format fails without creating an image.
    if ((properties.optimalTilingFeatures & needed) != needed)
    {
      FailSlot(slot, index, true);
      if (logMore)
        LogError("HD textures: slot %u wants %s, which this device cannot sample with a linear filter; the original packed texture is kept.",
                 index, FormatName(format));
      return false;
    }
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // RGBA images are also blit sources when their mips are generated.
    if (!image.compressed)
      usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    CVulkanAllocator& allocator = m_presenter->GetAllocator();
    if (!allocator.CreateImage(image.width, image.height, levels, format, usage, slot.image))
    {
      slot.image = VulkanImage {};
      FailSlot(slot, index, true);
      if (logMore)
        LogError("HD textures: a %ux%u %s image could not be allocated.", image.width, image.height, FormatName(format));
      return false;
    }
    slot.image.view = CreateImageView(*m_presenter, slot.image.image, format, kColour, 0, levels);
    VkSamplerCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Bits 0-1 of wrapKey hold the X wrap mode and bits 2-3 the Y mode; values 2 and 3 mirror, 0
    // and 1 repeat.
    info.addressModeU = (slot.wrapKey & 3) >= 2 ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = ((slot.wrapKey >> 2) & 3) >= 2 ? VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.anisotropyEnable = m_anisotropy ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = m_anisotropy ? m_maxAnisotropy : 1.0f;
    info.minLod = 0.0f;
    info.maxLod = 1000.0f;
    if (!slot.image.view || vkCreateSampler(m_presenter->GetDevice(), &info, nullptr, &slot.sampler) != VK_SUCCESS)
    {
      slot.sampler = VK_NULL_HANDLE;
      allocator.DestroyImage(slot.image);
      slot.image = VulkanImage {};
      FailSlot(slot, index, false);
      return false;
    }
    slot.width = image.width;
    slot.height = image.height;
    slot.mipLevels = levels;
    slot.format = format;
    slot.compressed = image.compressed;
    // A DDS result that reports 0 bytes per block falls back to 16.
    slot.bytesPerBlock = image.compressed ? (image.bytesPerBlock ? image.bytesPerBlock : 16) : 4;
    // Upload progress starts from zero; the image is still undefined, so the first piece
    // transitions it.
    slot.rowsUploaded = slot.mipLevel = slot.blockRowsDone = slot.pieces = slot.lastPieceFrame = slot.frames = 0;
    slot.layout = kUndefined;
    slot.rgba = std::move(image.rgba);
    slot.blocks = std::move(image.blocks);
    // Clearing queued is what LoadSlot waits for: it skips queued slots and uploads the others
    // that are neither ready nor failed.
    slot.queued = false;
    return true;
  }

  void CHDTextures::LoadSlot(VkCommandBuffer cmd, CFrameRingBuffer& ring)
  {
    if (!m_presenter || !m_presenter->GetDevice() || !cmd)
      return;
    // m_frame lets the upload functions count the distinct frames a slot's pieces went up in.
    ++m_frame;
    std::vector<HDDecodedImage> decoded;
    {
      std::lock_guard<std::mutex> lock(m_loaderMutex);
      // Swapping out the whole list keeps the loader lock held only for the swap.
      decoded.swap(m_decoded);
    }
    for (HDDecodedImage& image : decoded)
      AcceptDecoded(image);

    for (uint32_t index = 0; index < m_slots.size(); ++index)
    {
      HDSlot& slot = m_slots[index];
      if (slot.ready || slot.failed || slot.queued)
        continue;
      if (slot.compressed && !slot.blocks.empty())
      {
        // At most four block pieces per slot each frame, stopping early once the last level is
        // done.
        for (int piece = 0; piece < 4 && slot.mipLevel < slot.mipLevels; ++piece)
        {
          const int result = UploadBlockPiece(cmd, ring, slot);
          if (result < 0)
          {
            FailSlot(slot, index, true);
            // FailSlot already counted this failure, hence <= 8 here against < 8 in AcceptDecoded.
            if (m_stats.failed <= 8)
              LogError("HD textures: slot %u could not be loaded: %s", index, "its block data is shorter than its mip chain");
            break;
          }
          if (result == 0)
            return;  // the ring is full: this slot and the rest wait for the next frame
        }
        if (slot.failed || slot.mipLevel < slot.mipLevels)
          continue;
        TransitionImageLayout(cmd, slot.image.image, kDst, kRead, kColour, 0, slot.mipLevels);
        slot.layout = kRead;
        if (slot.pieces > 1)
          LogInfo("HD textures: %ux%u %s chain (%llu KB) uploaded in %u piece(s) over %u frame(s).", slot.width, slot.height,
                  FormatName(slot.format), static_cast<unsigned long long>(slot.blocks.size() / 1024), slot.pieces, slot.frames);
        slot.blocks = {};
        slot.ready = true;
        MakeSampleable(slot, index);
      }
      else if (!slot.compressed && !slot.rgba.empty())
      {
        // A full ring stops all uploads for this frame; the slot resumes at rowsUploaded next
        // frame.
        if (!UploadRgbaRows(cmd, ring, slot))
          return;
        FinishMips(cmd, slot);
        MakeSampleable(slot, index);
      }
    }
  }

  // Copies as many block rows of the current level as the ring allows, capped at 8 MiB, in one
  // buffer-to-image copy. Returns 1 after a copy, 0 when the ring has no room for a row, -1 when
  // the block data ends before the rows it needs.
  int CHDTextures::UploadBlockPiece(VkCommandBuffer cmd, CFrameRingBuffer& ring, HDSlot& slot)
  {
    // The first piece moves every level from undefined to transfer-destination, so later pieces of
    // any level copy without a barrier of their own.
    if (slot.layout == kUndefined)
    {
      TransitionImageLayout(cmd, slot.image.image, kUndefined, kDst, kColour, 0, slot.mipLevels);
      slot.layout = kDst;
    }
    const uint32_t level = slot.mipLevel;
    const uint32_t width = Side(slot.width, level);
    const uint32_t height = Side(slot.height, level);
    const uint64_t rowSize = static_cast<uint64_t>(Blocks(width)) * slot.bytesPerBlock;
    const uint32_t blockRows = Blocks(height);
    const uint64_t start = LevelStart(slot, level);
    const uint64_t free = FreeBytes(ring);
    // 16 bytes are held back, matching the 16-byte alignment the allocation below asks for.
    const uint64_t room = free > 16 ? free - 16 : 0;
    if (room < rowSize)
      return 0;
    // E.g. a 1024-wide BC7 level has 256 blocks of 16 bytes per row, 4096 bytes; with 100000 bytes
    // of room that is 24 block rows (96 texel rows), clamped to at least 1 and at most the rows
    // still left.
    uint64_t rows = std::min<uint64_t>(room, 8ull << 20) / rowSize;
    rows = std::clamp<uint64_t>(rows, 1, blockRows - slot.blockRowsDone);
    const uint64_t from = start + slot.blockRowsDone * rowSize;
    if (from + rows * rowSize > slot.blocks.size())
      return -1;
    uint64_t offset = 0;
    void* pointer = nullptr;
    if (!ring.Allocate(rows * rowSize, 16, offset, pointer))
      return 0;
    std::memcpy(pointer, slot.blocks.data() + from, rows * rowSize);
    VkBufferImageCopy copy {};
    copy.bufferOffset = offset;
    copy.imageSubresource = {kColour, level, 0, 1};
    copy.imageOffset = {0, static_cast<int32_t>(4 * slot.blockRowsDone), 0};
    // The last block row may cover fewer texel rows: a 10-high level has 3 block rows, and copying
    // all 3 gives min(10, 12) = 10 rows.
    copy.imageExtent = {width, std::min<uint32_t>(height - 4 * slot.blockRowsDone, static_cast<uint32_t>(4 * rows)), 1};
    vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), slot.image.image, kDst, 1, &copy);
    ++slot.pieces;
    // frames counts distinct frames that received pieces, for the log line in LoadSlot.
    if (slot.frames == 0 || slot.lastPieceFrame != m_frame)
    {
      ++slot.frames;
      slot.lastPieceFrame = m_frame;
    }
    slot.blockRowsDone += static_cast<uint32_t>(rows);
    if (slot.blockRowsDone >= blockRows)
    {
      ++slot.mipLevel;
      slot.blockRowsDone = 0;
    }
    return 1;
  }

  // Copies level 0 in pieces of up to 4 MiB until all rows are up; false when the ring runs out,
  // with progress kept in rowsUploaded. Unlike block uploads there is no per-frame piece limit.
  bool CHDTextures::UploadRgbaRows(VkCommandBuffer cmd, CFrameRingBuffer& ring, HDSlot& slot)
  {
    if (slot.layout == kUndefined)
    {
      // Only level 0 is made a transfer destination; FinishMips moves each further level itself.
      TransitionImageLayout(cmd, slot.image.image, kUndefined, kDst, kColour, 0, 1);
      slot.layout = kDst;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(slot.width) * 4;
    // A 2048-wide image has 8192-byte rows, so 512 rows per piece; a row wider than 4 MiB still
    // goes one row at a time.
    const uint32_t perPiece = std::max<uint32_t>(1, static_cast<uint32_t>(std::min<uint64_t>((4ull << 20) / rowBytes, slot.height)));
    while (slot.rowsUploaded < slot.height)
    {
      const uint32_t rows = std::min(perPiece, slot.height - slot.rowsUploaded);
      // Checked first so that a full ring only postpones, without the ring's error line.
      if (FreeBytes(ring) < rows * rowBytes + 4)
        return false;
      uint64_t offset = 0;
      void* pointer = nullptr;
      if (!ring.Allocate(rows * rowBytes, 4, offset, pointer))
        return false;
      std::memcpy(pointer, slot.rgba.data() + slot.rowsUploaded * rowBytes, rows * rowBytes);
      VkBufferImageCopy copy {};
      copy.bufferOffset = offset;
      copy.imageSubresource = {kColour, 0, 0, 1};
      copy.imageOffset = {0, static_cast<int32_t>(slot.rowsUploaded), 0};
      copy.imageExtent = {slot.width, rows, 1};
      vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), slot.image.image, kDst, 1, &copy);
      slot.rowsUploaded += rows;
      ++slot.pieces;
      if (slot.frames == 0 || slot.lastPieceFrame != m_frame)
      {
        ++slot.frames;
        slot.lastPieceFrame = m_frame;
      }
    }
    return true;
  }

  // Builds the mip chain on the GPU: each level is blitted from the one above with a linear
  // filter, then the source levels and the last level are moved to shader-read.
  void CHDTextures::FinishMips(VkCommandBuffer cmd, HDSlot& slot)
  {
    VkImage image = slot.image.image;
    if (slot.mipLevels > 1)
    {
      TransitionImageLayout(cmd, image, kDst, kSrc, kColour, 0, 1);
      for (uint32_t level = 1; level < slot.mipLevels; ++level)
      {
        TransitionImageLayout(cmd, image, kUndefined, kDst, kColour, level, 1);
        VkImageBlit blit {};
        blit.srcSubresource = {kColour, level - 1, 0, 1};
        blit.srcOffsets[1] = {static_cast<int32_t>(Side(slot.width, level - 1)), static_cast<int32_t>(Side(slot.height, level - 1)), 1};
        blit.dstSubresource = {kColour, level, 0, 1};
        blit.dstOffsets[1] = {static_cast<int32_t>(Side(slot.width, level)), static_cast<int32_t>(Side(slot.height, level)), 1};
        vkCmdBlitImage(cmd, image, kSrc, image, kDst, 1, &blit, VK_FILTER_LINEAR);
        // Each level but the last becomes a blit source for the next.
        if (level + 1 < slot.mipLevels)
          TransitionImageLayout(cmd, image, kDst, kSrc, kColour, level, 1);
      }
      // At this point levels 0 to n-2 are transfer sources and only the last is a destination,
      // hence two transitions.
      TransitionImageLayout(cmd, image, kSrc, kRead, kColour, 0, slot.mipLevels - 1);
      TransitionImageLayout(cmd, image, kDst, kRead, kColour, slot.mipLevels - 1, 1);
    }
    else
      TransitionImageLayout(cmd, image, kDst, kRead, kColour, 0, 1);
    slot.layout = kRead;
    slot.rgba = {};
    slot.ready = true;
  }

  // Counts the slot as ready and writes its sampler and view into binding 0 of the HD set at array
  // element index, the same index LookupSlot returns to draws.
  void CHDTextures::MakeSampleable(HDSlot& slot, uint32_t index)
  {
    m_stats.readyBytes += slot.image.size;
    ++m_stats.ready;
    VkDescriptorImageInfo info {slot.sampler, slot.image.view, kRead};
    WriteImageDescriptors(m_presenter->GetDevice(), m_hdSet, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, {&info, 1}, index);
    if (m_stats.ready == 1)
      LogInfo("HD textures: first replacement is sampleable (%ux%u, %u mip(s), %s).", slot.width, slot.height, slot.mipLevels,
              FormatName(slot.format));
  }

  void CHDTextures::DestroySlots()
  {
    // Frames in flight may still sample the slots (their bindless descriptors are
    // update-after-bind): images and samplers go once those frames are done.
    if (m_presenter && m_presenter->GetDevice())
    {
      for (HDSlot& slot : m_slots)
      {
        RetireHandle(*m_presenter, slot.sampler, vkDestroySampler);
        m_presenter->RetireImage(slot.image);
      }
    }
    m_slots.clear();
  }
}
