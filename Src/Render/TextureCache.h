#pragma once
// The GPU copy of the Real3D texture memory and everything the scene shaders sample:
// two 2048 x 1024 R16_UINT pages updated tile by tile through the frame ring, the scene
// descriptor set (samplers, pages, the renderer's buffers), the bindless set of HD
// replacements, and the hooks to HD replacement and texture dumps.

#include "Render/Scene/TextureTiles.h"
#include "Render/VulkanMemory.h"

#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CVulkanPresenter;

namespace Vulkan3D
{
  class CHDTextures;

  // Any thread: the pack is indexed again at the next prepared frame.
  void RequestHDTextureReload();
  uint32_t HDTextureReloadGeneration();

  class CTextureCache
  {
  public:
    static constexpr uint32_t kHDSlotCount = 8192;

    explicit CTextureCache(const std::string& setName = std::string());
    ~CTextureCache();
    CTextureCache(const CTextureCache&) = delete;
    CTextureCache& operator=(const CTextureCache&) = delete;

    bool Init(CVulkanPresenter* presenter);
    // The HD side without a device (pack index, lookups, dumps), for tests.
    void InitWithoutDeviceForTesting();
    void Release();

    // Board side (IRender3D): the texture words and the rectangles written to them.
    void AttachTextureRam(const uint16_t* textureRam);
    void MarkRegionDirty(int x, int y, int width, int height);

    // Records this frame's texture work (tile copies, HD uploads) into cmd, before the
    // scene passes.
    void UploadPending(VkCommandBuffer cmd, CFrameRingBuffer& ring, uint64_t frameNumber);

    // Scene-set bindings 1 and 2, and 4 and 5.
    void BindSceneBuffers(VkBuffer viewport, VkDeviceSize viewportRange, VkBuffer materials, VkDeviceSize materialRange);
    void BindVertexBuffers(VkBuffer romVertices, VkBuffer dynamicVertices, VkDeviceSize dynamicRange);

    // HD replacement and dumps, per prepared frame and per textured draw.
    void SetHDSwitches(bool load, bool dump);
    uint64_t HashRegion(int page, int x, int y, int width, int height, int format);
    int FindHDSlot(uint64_t hash, int wrapModeX, int wrapModeY);
    void DumpRegion(uint64_t hash, int page, int x, int y, int width, int height, int format, bool hasAlpha);
    // True when a textured draw should ask HashRegion at all.
    bool WantsRegionHashes() const;

    // Per textured draw while the material table is built (x 0..2047, y 0..1023).
    RegionUploadState GetRegionState(int page, int x, int y, int width, int height) const;
    void CountDraw(RegionUploadState state) { m_tiles.CountDraw(state); }
    int CountTiles(int page, int x, int y, int width, int height) const { return m_tiles.CountTiles(page, x, y, width, height); }
    int CountWrittenTiles(int page, int x, int y, int width, int height) const
    {
      return m_tiles.CountWrittenTiles(page, x, y, width, height);
    }

    VkDescriptorSet GetSceneDescriptorSet() const { return m_sceneSet; }
    VkDescriptorSetLayout GetSceneDescriptorSetLayout() const { return m_sceneLayout; }
    VkDescriptorSet GetHDDescriptorSet() const { return m_hdSet; }
    VkDescriptorSetLayout GetHDDescriptorSetLayout() const { return m_hdLayout; }

    // For tests and the statistics.
    VkImage GetPageImage(int page) const { return m_pages[page & 1].image; }
    VkImageLayout GetPageLayout(int page) const { return m_pageLayout[page & 1]; }
    const CTextureTiles& Tiles() const { return m_tiles; }
    CHDTextures* HD() const { return m_hd.get(); }
    const std::string& SetName() const { return m_setName; }
    void LogStatistics();

    struct RegionHashCounters
    {
      uint64_t hits = 0, newRects = 0, invalidations = 0, contentChanges = 0, offsetWrapped = 0;
    };
    const RegionHashCounters& HashCounters() const { return m_hashCounters; }
    size_t LiveRegionHashes() const { return m_regionHashes.size(); }
    uint64_t AlphaRedumps() const { return m_alphaRedumps; }

  private:
    bool CreateDescriptorSets();
    bool CreateSamplers();
    bool CreatePages();
    void PreparePage(VkCommandBuffer cmd, int page);
    void UploadTiles(VkCommandBuffer cmd, CFrameRingBuffer& ring, TileBitmap (&taken)[2]);
    void NoteReloadGeneration();
    void Dump(uint64_t hash, int page, int x, int y, int width, int height, int format, bool hasAlpha);

    CVulkanPresenter* m_presenter = nullptr;
    std::string m_setName;
    CTextureTiles m_tiles;
    VulkanImage m_pages[2];
    VkImageLayout m_pageLayout[2] = {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED};
    VkSampler m_regionSamplers[16] = {};
    VkSampler m_pageSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_sceneLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_scenePool = VK_NULL_HANDLE;
    VkDescriptorSet m_sceneSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_hdLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_hdPool = VK_NULL_HANDLE;
    VkDescriptorSet m_hdSet = VK_NULL_HANDLE;
    std::vector<TileCopyRegion> m_regions;
    std::vector<VkBufferImageCopy> m_copies;

    bool m_hdLoad = false;
    bool m_hdDump = false;
    std::unique_ptr<CHDTextures> m_hd;

    // Region hashes: key (y, x, h, w, format, page) -> (tile revision, content hash).
    struct RegionHash
    {
      uint64_t revision = 0;
      uint64_t hash = 0;
    };
    std::unordered_map<uint64_t, RegionHash> m_regionHashes;
    RegionHashCounters m_hashCounters;
    uint32_t m_seenReloadGeneration = 0;

    // Dumps requested since the last reload, and those written without alpha.
    std::unordered_set<uint64_t> m_dumped;
    std::unordered_set<uint64_t> m_dumpedOpaque;
    bool m_dumpLimitReported = false;
    uint64_t m_alphaRedumps = 0;
  };
}
