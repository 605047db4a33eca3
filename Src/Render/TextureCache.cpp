/*
 * Keeps the GPU copy of the two texture pages and the descriptor sets the scene shaders use. Init
 * builds the scene and HD descriptor sets, then the samplers and page images that write into the
 * scene set, then the HD side. Each frame UploadPending takes the dirty tiles from CTextureTiles,
 * clears pages not yet prepared, checks for stale tiles, stages tile runs through the frame ring
 * into buffer-to-image copies, and lets the HD side load a slot. Per draw, HashRegion caches
 * content hashes that FindHDSlot and DumpRegion use. A reload counter clears the hash and dump
 * caches at the next SetHDSwitches.
 */
#include "Render/TextureCache.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/HDTextures.h"
#include "Render/VulkanPresenter.h"

#include <atomic>

namespace Vulkan3D
{
  namespace
  {
    // Bumped by RequestHDTextureReload from any thread; each cache compares it with the value it
    // last saw in NoteReloadGeneration.
    std::atomic<uint32_t> g_reloadGeneration {0};

    // Lets CTextureTiles::StagePage allocate from the frame ring through IStagingRing, so the tile
    // code needs no Vulkan types.
    class CRingStaging final : public IStagingRing
    {
    public:
      explicit CRingStaging(CFrameRingBuffer& ring) : m_ring(ring) {}
      bool Allocate(uint64_t size, uint64_t alignment, uint64_t& offset, void*& pointer) override
      {
        return m_ring.Allocate(size, alignment, offset, pointer);
      }
      uint64_t FreeBytes() const override
      {
        // Bytes left in the current slice; 0 once the head reaches or passes the slice end, which
        // avoids an unsigned wrap.
        return m_ring.GetHead() < m_ring.GetSliceSize() ? m_ring.GetSliceSize() - m_ring.GetHead() : 0;
      }

    private:
      CFrameRingBuffer& m_ring;
    };

    constexpr VkImageLayout kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageLayout kTransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  }

  void RequestHDTextureReload() { g_reloadGeneration.fetch_add(1, std::memory_order_acq_rel); }
  uint32_t HDTextureReloadGeneration() { return g_reloadGeneration.load(std::memory_order_acquire); }

  CTextureCache::CTextureCache(const std::string& setName) : m_setName(setName), m_hd(std::make_unique<CHDTextures>())
  {
    // Only reloads requested after construction are treated as new.
    m_seenReloadGeneration = HDTextureReloadGeneration();
    // A page cannot yield more runs than it has tiles, so these vectors are not expected to grow
    // while a frame is recorded.
    m_regions.reserve(kTilesPerPage);
    m_copies.reserve(kTilesPerPage);
  }

  CTextureCache::~CTextureCache() = default;

  // Descriptor sets come first because CreateSamplers and CreatePages write into m_sceneSet. A
  // failure returns false and leaves whatever was created for Release.
  bool CTextureCache::Init(CVulkanPresenter* presenter)
  {
    if (!presenter || !presenter->GetDevice())
      return false;
    m_presenter = presenter;
    if (!CreateDescriptorSets() || !CreateSamplers() || !CreatePages())
      return false;
    return m_hd->Init(presenter, m_setName, m_hdSet);
  }

  // The HD side starts with no presenter and a null set.
  void CTextureCache::InitWithoutDeviceForTesting() { m_hd->Init(nullptr, m_setName, VK_NULL_HANDLE); }

  bool CTextureCache::CreateDescriptorSets()
  {
    VkDevice device = m_presenter->GetDevice();
    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // Binding 0 holds the 16 region samplers, 1 and 2 the viewport and material buffers
    // (BindSceneBuffers), 3 the two page images, 4 and 5 the ROM and dynamic vertex buffers
    // (BindVertexBuffers); shaders must use the same numbers.
    const VkDescriptorSetLayoutBinding bindings[6] = {
      {0, VK_DESCRIPTOR_TYPE_SAMPLER, 16, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, both, nullptr},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1, both, nullptr},
      {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, both, nullptr},
      {5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1, both, nullptr},
    };
    DescriptorSetBundleDesc sceneDesc;
    sceneDesc.bindings = bindings;
    const DescriptorSetBundleResult sceneSets =
      CreateDescriptorSetBundle(device, sceneDesc, m_sceneLayout, m_scenePool, {&m_sceneSet, 1});
    if (!sceneSets)
    {
      LogError("%s", sceneSets.ForStep("Vulkan: texture descriptor layout creation failed.",
                                       "Vulkan: descriptor pool creation failed.", "Vulkan: descriptor set allocation failed."));
      return false;
    }

    // kHDSlotCount combined image samplers, partially bound and update-after-bind, so slots may
    // stay empty and can be filled while the set is bound.
    const VkDescriptorSetLayoutBinding hdBinding = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kHDSlotCount, VK_SHADER_STAGE_FRAGMENT_BIT,
                                                    nullptr};
    const VkDescriptorBindingFlags hdFlags = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
    DescriptorSetBundleDesc hdDesc;
    hdDesc.bindings = {&hdBinding, 1};
    hdDesc.bindingFlags = {&hdFlags, 1};
    hdDesc.updateAfterBind = true;
    const DescriptorSetBundleResult hdSets = CreateDescriptorSetBundle(device, hdDesc, m_hdLayout, m_hdPool, {&m_hdSet, 1});
    if (!hdSets)
    {
      LogError("%s", hdSets.ForStep("Vulkan: HD texture descriptor layout creation failed.",
                                    "Vulkan: HD texture descriptor pool creation failed.",
                                    "Vulkan: HD texture descriptor set allocation failed."));
      return false;
    }
    return true;
  }

  bool CTextureCache::CreateSamplers()
  {
    VkDevice device = m_presenter->GetDevice();
    // Mirror-clamp-to-edge when the device supports it, plain clamp to edge otherwise.
    const VkSamplerAddressMode fourth =
      m_presenter->HasMirrorClampToEdge() ? VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    const VkSamplerAddressMode modes[4] = {VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                           VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, fourth};
    // Sampler 4 * i + j uses mode i for V and mode j for U, so the 16 samplers cover every pair.
    // Example: index 6 is V clamp (i = 1), U mirrored repeat (j = 2).
    for (int i = 0; i < 4; ++i)
    {
      for (int j = 0; j < 4; ++j)
      {
        VkSamplerCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        info.magFilter = VK_FILTER_LINEAR;
        info.minFilter = VK_FILTER_LINEAR;
        info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = modes[j];
        info.addressModeV = modes[i];
        info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        info.minLod = 0.0f;
        info.maxLod = 16.0f;
        // The failed slot is nulled so Release skips it; samplers already created stay for
        // Release.
        if (vkCreateSampler(device, &info, nullptr, &m_regionSamplers[4 * i + j]) != VK_SUCCESS)
        {
          m_regionSamplers[4 * i + j] = VK_NULL_HANDLE;
          return false;
        }
      }
    }
    // Pages are fetched with nearest filtering and clamping, so each fetch returns one stored
    // word.
    VkSamplerCreateInfo pageInfo {};
    pageInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    pageInfo.magFilter = VK_FILTER_NEAREST;
    pageInfo.minFilter = VK_FILTER_NEAREST;
    pageInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    pageInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    pageInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    pageInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (vkCreateSampler(device, &pageInfo, nullptr, &m_pageSampler) != VK_SUCCESS)
    {
      m_pageSampler = VK_NULL_HANDLE;
      return false;
    }
    VkDescriptorImageInfo samplers[16] {};
    for (int i = 0; i < 16; ++i)
      samplers[i].sampler = m_regionSamplers[i];
    WriteImageDescriptors(device, m_sceneSet, 0, VK_DESCRIPTOR_TYPE_SAMPLER, samplers);
    return true;
  }

  bool CTextureCache::CreatePages()
  {
    CVulkanAllocator& allocator = m_presenter->GetAllocator();
    // Copyable as well, so that what the GPU holds can be read back and checked.
    for (int page = 0; page < 2; ++page)
    {
      // One 16-bit word per texel, like the texture RAM; transfer destination for uploads,
      // transfer source for read-back, sampled for the shaders.
      if (!allocator.CreateImage(kTexturePageWidth, kTexturePageHeight, 1, VK_FORMAT_R16_UINT,
                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                 m_pages[page]))
        return false;
      m_pages[page].view = CreateImageView(*m_presenter, m_pages[page].image, VK_FORMAT_R16_UINT, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      if (!m_pages[page].view)
        return false;
      // UNDEFINED marks a page not yet cleared; UploadPending sees it and calls PreparePage.
      m_pageLayout[page] = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    VkDescriptorImageInfo images[2] {};
    for (int page = 0; page < 2; ++page)
    {
      images[page].sampler = m_pageSampler;
      images[page].imageView = m_pages[page].view;
      // The descriptors promise shader-read layout; UploadPending moves every page into it before
      // the scene passes.
      images[page].imageLayout = kShaderRead;
    }
    WriteImageDescriptors(m_presenter->GetDevice(), m_sceneSet, 3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, images);
    return true;
  }

  void CTextureCache::AttachTextureRam(const uint16_t* textureRam) { m_tiles.AttachTextureRam(textureRam); }

  void CTextureCache::MarkRegionDirty(int x, int y, int width, int height) { m_tiles.MarkRegionDirty(x, y, width, height); }

  RegionUploadState CTextureCache::GetRegionState(int page, int x, int y, int width, int height) const
  {
    return m_tiles.GetRegionState(page, x, y, width, height);
  }

  // Moves the page from its recorded layout to transfer destination, clears it, and leaves it in
  // shader-read layout; recording that layout means each page is cleared once until Release resets
  // it.
  void CTextureCache::PreparePage(VkCommandBuffer cmd, int page)
  {
    // Regions the game never wrote must sample as black, not as whatever the memory held.
    TransitionImageLayout(cmd, m_pages[page].image, m_pageLayout[page], kTransferDst, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    VkClearColorValue zero {};
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, m_pages[page].image, kTransferDst, &zero, 1, &range);
    TransitionImageLayout(cmd, m_pages[page].image, kTransferDst, kShaderRead, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    m_pageLayout[page] = kShaderRead;
  }

  void CTextureCache::UploadPending(VkCommandBuffer cmd, CFrameRingBuffer& ring, uint64_t frameNumber)
  {
    // Records nothing without a presenter, a command buffer or page images (Init failed, or after
    // Release).
    if (!m_presenter || !cmd || !m_pages[0].image)
      return;
    TileBitmap taken[2];
    // False when no texture RAM is attached; the dirty bits then stay for a later pass.
    const bool attached = m_tiles.TakeDirty(taken);
    // Pages are prepared even when nothing is dirty, so the first frame samples zeros.
    for (int page = 0; page < 2; ++page)
    {
      if (m_pageLayout[page] != kShaderRead)
        PreparePage(cmd, page);
    }
    const uint64_t pass = m_tiles.CountPass();
    // A tile line every 300 passes; statistics every 600, which also resets the draw counters.
    if (pass % 300 == 0)
      m_tiles.LogTileLine();
    if (attached)
    {
      // The stale check sees the taken tiles before staging.
      m_tiles.CheckStale(frameNumber, taken);
      if (CountBits(taken[0]) + CountBits(taken[1]) > 0)
        UploadTiles(cmd, ring, taken);
    }
    // HD slot loading runs whether or not texture RAM is attached.
    m_hd->LoadSlot(cmd, ring);
    if (pass % 600 == 0)
      LogStatistics();
  }

  // For each page with taken tiles: transition to transfer destination, let StagePage copy runs
  // into the ring and describe them, record one copy command holding every run, and return to
  // shader-read. Tiles the ring had no room for go back to dirty inside StagePage.
  void CTextureCache::UploadTiles(VkCommandBuffer cmd, CFrameRingBuffer& ring, TileBitmap (&taken)[2])
  {
    CRingStaging staging(ring);
    for (int page = 0; page < 2; ++page)
    {
      if (CountBits(taken[page]) == 0)
        continue;
      TransitionImageLayout(cmd, m_pages[page].image, m_pageLayout[page], kTransferDst, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      m_regions.clear();
      m_tiles.StagePage(page, taken[page], staging, m_regions);
      // With no run staged no copy is recorded, but the page still returns to shader-read.
      if (!m_regions.empty())
      {
        m_copies.clear();
        for (const TileCopyRegion& region : m_regions)
        {
          VkBufferImageCopy copy {};
          copy.bufferOffset = region.bufferOffset;
          copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
          copy.imageOffset = {static_cast<int32_t>(region.x), static_cast<int32_t>(region.y), 0};
          copy.imageExtent = {region.width, region.height, 1};
          m_copies.push_back(copy);
        }
        // Region offsets are within ring.GetBuffer(), the buffer CRingStaging allocated from.
        vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), m_pages[page].image, kTransferDst, static_cast<uint32_t>(m_copies.size()),
                               m_copies.data());
      }
      TransitionImageLayout(cmd, m_pages[page].image, kTransferDst, kShaderRead, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      m_pageLayout[page] = kShaderRead;
    }
  }

  void CTextureCache::BindSceneBuffers(VkBuffer viewport, VkDeviceSize viewportRange, VkBuffer materials, VkDeviceSize materialRange)
  {
    if (!m_presenter || !m_sceneSet)
      return;
    // Offset 0 with the given ranges; for the dynamic types the actual offset comes at bind time.
    const VkDescriptorBufferInfo infos[2] = {{viewport, 0, viewportRange}, {materials, 0, materialRange}};
    VkWriteDescriptorSet writes[2] {};
    for (int i = 0; i < 2; ++i)
    {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = m_sceneSet;
      writes[i].dstBinding = static_cast<uint32_t>(1 + i);
      writes[i].descriptorCount = 1;
      writes[i].pBufferInfo = &infos[i];
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
    vkUpdateDescriptorSets(m_presenter->GetDevice(), 2, writes, 0, nullptr);
  }

  void CTextureCache::BindVertexBuffers(VkBuffer romVertices, VkBuffer dynamicVertices, VkDeviceSize dynamicRange)
  {
    if (!m_presenter || !m_sceneSet)
      return;
    // ROM vertices are bound whole and non-dynamic at binding 4; dynamic vertices at binding 5
    // take a dynamic offset.
    const VkDescriptorBufferInfo infos[2] = {{romVertices, 0, VK_WHOLE_SIZE}, {dynamicVertices, 0, dynamicRange}};
    VkWriteDescriptorSet writes[2] {};
    for (int i = 0; i < 2; ++i)
    {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = m_sceneSet;
      writes[i].dstBinding = static_cast<uint32_t>(4 + i);
      writes[i].descriptorCount = 1;
      writes[i].pBufferInfo = &infos[i];
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
    vkUpdateDescriptorSets(m_presenter->GetDevice(), 2, writes, 0, nullptr);
  }

  // After a reload request the region hashes and dump records are forgotten, so regions are hashed
  // and dumped afresh, and the dump-limit message can appear again.
  void CTextureCache::NoteReloadGeneration()
  {
    const uint32_t generation = HDTextureReloadGeneration();
    if (generation == m_seenReloadGeneration)
      return;
    m_seenReloadGeneration = generation;
    m_regionHashes.clear();
    m_dumped.clear();
    m_dumpedOpaque.clear();
    m_dumpLimitReported = false;
  }

  void CTextureCache::SetHDSwitches(bool load, bool dump)
  {
    NoteReloadGeneration();
    m_hdLoad = load;
    m_hdDump = dump;
    m_hd->Update(load, dump);
  }

  // Draws skip hashing unless dumping, or loading with a non-empty index.
  bool CTextureCache::WantsRegionHashes() const { return m_hdDump || (m_hdLoad && m_hd->IndexSize() != 0); }

  // Returns 0 without texture RAM or for a size outside 1..2048 by 1..1024; FindHDSlot and
  // DumpRegion ignore 0. An origin outside the page wraps into it and is counted: x = -5 gives
  // ((-5 % 2048) + 2048) % 2048 = 2043.
  uint64_t CTextureCache::HashRegion(int page, int x, int y, int width, int height, int format)
  {
    const uint16_t* ram = m_tiles.TextureRam();
    if (!ram || width <= 0 || height <= 0 || width > kTexturePageWidth || height > kTexturePageHeight)
      return 0;
    page &= 1;
    if (x < 0 || x >= kTexturePageWidth || y < 0 || y >= kTexturePageHeight)
    {
      ++m_hashCounters.offsetWrapped;
      x = ((x % kTexturePageWidth) + kTexturePageWidth) % kTexturePageWidth;
      y = ((y % kTexturePageHeight) + kTexturePageHeight) % kTexturePageHeight;
    }
    // The revision changes only when a reported write covers a tile under the rectangle, so texels
    // are read again only after such a write.
    const uint64_t revision = m_tiles.RegionRevision(page, x, y, width, height);
    // y takes 10 bits from bit 52, x 12 from 40, height and width 16 each from 24 and 8, format 5
    // from 2, page bit 0. Example: page 1, origin 0,0, 256 x 256, format 3 gives (256 << 24) |
    // (256 << 8) | (3 << 2) | 1.
    const uint64_t key = (static_cast<uint64_t>(y & 0x3FF) << 52) | (static_cast<uint64_t>(x & 0xFFF) << 40) |
                         (static_cast<uint64_t>(height & 0xFFFF) << 24) | (static_cast<uint64_t>(width & 0xFFFF) << 8) |
                         (static_cast<uint64_t>(format & 0x1F) << 2) | static_cast<uint64_t>(page);
    auto found = m_regionHashes.find(key);
    if (found != m_regionHashes.end() && found->second.revision == revision)
    {
      ++m_hashCounters.hits;
      return found->second.hash;
    }
    const uint16_t* pageTexels = ram + static_cast<size_t>(page) * kTexturePageWords;
    const uint64_t hash = ContentHash(pageTexels, x, y, width, height, format);
    if (found == m_regionHashes.end())
    {
      ++m_hashCounters.newRects;
      // Past 65536 entries the whole map is dropped before inserting.
      if (m_regionHashes.size() > 65536)
        m_regionHashes.clear();
      m_regionHashes[key] = {revision, hash};
      return hash;
    }
    // A known rectangle with a new revision is an invalidation; only a changed hash is a content
    // change, logged for the first eight.
    ++m_hashCounters.invalidations;
    if (hash != found->second.hash)
    {
      ++m_hashCounters.contentChanges;
      if (m_hashCounters.contentChanges <= 8)
        LogInfo("HD textures: rect page %d (%d,%d %dx%d fmt %d) overwritten in texture RAM: hash %016llx -> %016llx (revision %016llx -> "
                "%016llx).",
                page, x, y, width, height, format, static_cast<unsigned long long>(found->second.hash), static_cast<unsigned long long>(hash),
                static_cast<unsigned long long>(found->second.revision), static_cast<unsigned long long>(revision));
    }
    found->second = {revision, hash};
    return hash;
  }

  // -1 when loading is off or the hash is 0.
  int CTextureCache::FindHDSlot(uint64_t hash, int wrapModeX, int wrapModeY)
  {
    if (!m_hdLoad || hash == 0)
      return -1;
    return m_hd->LookupSlot(hash, wrapModeX, wrapModeY);
  }

  void CTextureCache::Dump(uint64_t hash, int page, int x, int y, int width, int height, int format, bool hasAlpha)
  {
    const uint16_t* ram = m_tiles.TextureRam();
    // Pages lie one after another in texture RAM, kTexturePageWords each; the dumper gets the
    // whole page and its size and reads the rectangle from it.
    m_hd->DumpTexture(hash, page & 1, x, y, width, height, format, ram + static_cast<size_t>(page & 1) * kTexturePageWords,
                      kTexturePageWidth, kTexturePageHeight, hasAlpha);
  }

  // The first sighting of a hash dumps it unless kDumpLimit hashes are already recorded, which is
  // logged once and stops further dumps. A hash first dumped without alpha is remembered; its
  // first later use with alpha dumps it once more with alpha and forgets it.
  void CTextureCache::DumpRegion(uint64_t hash, int page, int x, int y, int width, int height, int format, bool hasAlpha)
  {
    if (!m_hdDump || !m_tiles.TextureRam() || hash == 0)
      return;
    if (!m_dumped.count(hash))
    {
      if (m_dumped.size() >= CHDTextures::kDumpLimit)
      {
        if (!m_dumpLimitReported)
        {
          m_dumpLimitReported = true;
          LogError("HD textures: 50000 textures dumped this session; stopping. Reload the game to start a fresh set.");
        }
        return;
      }
      m_dumped.insert(hash);
      if (!hasAlpha)
        m_dumpedOpaque.insert(hash);
      Dump(hash, page, x, y, width, height, format, hasAlpha);
      return;
    }
    if (!hasAlpha || !m_dumpedOpaque.count(hash))
      return;
    m_dumpedOpaque.erase(hash);
    ++m_alphaRedumps;
    LogInfo("HD textures: '%016llx' is also used with alpha; re-dumping it with the source alpha channel.", static_cast<unsigned long long>(hash));
    Dump(hash, page, x, y, width, height, format, true);
  }

  // Draw counters reset after each log, so each log covers the interval since the previous. HD
  // lines appear only when HD loading or dumping is on, an index is loaded, or dumps were written.
  void CTextureCache::LogStatistics()
  {
    m_tiles.LogStatistics();
    m_tiles.ResetDrawCounters();
    if (m_hdLoad || m_hdDump || m_hd->IndexSize() != 0 || m_hd->DumpsWritten() != 0)
    {
      m_hd->LogStatus(m_alphaRedumps);
      LogInfo("HD textures: hash cache - %zu live rect(s), %llu hit(s), %llu new rect(s), %llu tile-upload invalidation(s) (%llu content "
              "change(s)), %llu offset-wrapped query(s).",
              m_regionHashes.size(), static_cast<unsigned long long>(m_hashCounters.hits),
              static_cast<unsigned long long>(m_hashCounters.newRects), static_cast<unsigned long long>(m_hashCounters.invalidations),
              static_cast<unsigned long long>(m_hashCounters.contentChanges), static_cast<unsigned long long>(m_hashCounters.offsetWrapped));
    }
  }

  // The HD side shuts down first, even without a device; then only the presenter is forgotten.
  // Otherwise the device is idled so no recorded command still uses what is destroyed. Null
  // handles from a partial Init are skipped.
  void CTextureCache::Release()
  {
    m_hd->Shutdown();
    if (!m_presenter || !m_presenter->GetDevice())
    {
      m_presenter = nullptr;
      return;
    }
    VkDevice device = m_presenter->GetDevice();
    vkDeviceWaitIdle(device);
    m_regionHashes.clear();
    m_dumped.clear();
    m_dumpedOpaque.clear();
    for (int page = 0; page < 2; ++page)
    {
      DestroyImageView(*m_presenter, m_pages[page].view);
      m_pages[page].view = VK_NULL_HANDLE;
      if (m_pages[page].image)
        m_presenter->GetAllocator().DestroyImage(m_pages[page]);
      m_pages[page] = VulkanImage {};
      // Resetting to UNDEFINED makes a later Init clear the pages again.
      m_pageLayout[page] = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    for (VkSampler& sampler : m_regionSamplers)
    {
      if (sampler)
        vkDestroySampler(device, sampler, nullptr);
      sampler = VK_NULL_HANDLE;
    }
    if (m_pageSampler)
      vkDestroySampler(device, m_pageSampler, nullptr);
    m_pageSampler = VK_NULL_HANDLE;
    if (m_scenePool)
      vkDestroyDescriptorPool(device, m_scenePool, nullptr);
    if (m_sceneLayout)
      vkDestroyDescriptorSetLayout(device, m_sceneLayout, nullptr);
    if (m_hdPool)
      vkDestroyDescriptorPool(device, m_hdPool, nullptr);
    if (m_hdLayout)
      vkDestroyDescriptorSetLayout(device, m_hdLayout, nullptr);
    // Sets allocated from the pools go with them, so their handles are only reset.
    m_scenePool = VK_NULL_HANDLE;
    m_sceneLayout = VK_NULL_HANDLE;
    m_sceneSet = VK_NULL_HANDLE;
    m_hdPool = VK_NULL_HANDLE;
    m_hdLayout = VK_NULL_HANDLE;
    m_hdSet = VK_NULL_HANDLE;
    m_presenter = nullptr;
  }
}
