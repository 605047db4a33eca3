#pragma once
// HD replacement textures: a pack folder per game whose image files carry a texture's
// content hash in their names. The pack is indexed on the render thread, files are
// decoded on a loader thread, and decoded images become bindless textures uploaded in
// pieces through the frame ring. Also owns the writer thread of texture dumps.

#include "Render/Image/HDTextureRules.h"
#include "Render/VulkanMemory.h"

#include <volk.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CVulkanPresenter;

namespace Vulkan3D
{
  struct HDLoadRequest
  {
    uint64_t hash = 0;
    int wrapKey = 0;
    uint32_t slot = 0;
    uint32_t generation = 0;
    std::string path;
    ReplacementKind kind = ReplacementKind::Png;
  };

  struct HDDecodedImage
  {
    uint32_t slot = 0;
    uint32_t generation = 0;
    uint32_t width = 0, height = 0, mipLevels = 1, bytesPerBlock = 16;
    VkFormat format = VK_FORMAT_UNDEFINED;
    bool compressed = false;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> blocks;  // every mip level, largest first
    std::string error;
  };

  struct HDSlot
  {
    uint64_t hash = 0;
    int wrapKey = 0;
    VulkanImage image;
    VkSampler sampler = VK_NULL_HANDLE;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> blocks;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    uint32_t width = 0, height = 0, mipLevels = 1, bytesPerBlock = 4;
    uint32_t rowsUploaded = 0, mipLevel = 0, blockRowsDone = 0, pieces = 0, lastPieceFrame = 0, frames = 0;
    uint64_t committedBytes = 0;  // counted against the budget from acceptance on
    bool compressed = false, queued = true, failed = false, ready = false;
  };

  struct HDDumpRequest
  {
    std::string path;
    int width = 0, height = 0, format = 0;
    bool hasAlpha = false;
    std::vector<uint16_t> texels;
  };

  struct HDPackEntry
  {
    std::string path;
    ReplacementKind kind = ReplacementKind::Png;
  };

  struct HDIndexCounts
  {
    uint32_t indexed = 0, blockCompressed = 0, duplicates = 0, withoutHash = 0, skippedDds = 0, skippedZst = 0;
  };

  struct HDStatistics
  {
    uint64_t readyBytes = 0;
    uint32_t ready = 0, pending = 0, failed = 0, budgetRejections = 0, slotExhaustion = 0;
  };

  // The replacement budget: bytes are counted from a slot's acceptance until it fails or
  // the pack is reloaded, so images accepted in one frame, or while others are still
  // uploading, cannot pass it together.
  class CHDBudget
  {
  public:
    static constexpr uint64_t kLimit = 0xC0000000ull;  // 3072 MiB

    explicit CHDBudget(uint64_t limit = kLimit) : m_limit(limit) {}
    bool TryAccept(uint64_t bytes)
    {
      if (bytes > m_limit || m_committed > m_limit - bytes)
        return false;
      m_committed += bytes;
      return true;
    }
    void Release(uint64_t bytes) { m_committed -= bytes < m_committed ? bytes : m_committed; }
    void Reset() { m_committed = 0; }
    uint64_t Committed() const { return m_committed; }
    uint64_t Limit() const { return m_limit; }

  private:
    uint64_t m_limit;
    uint64_t m_committed = 0;
  };

  class CHDTextures
  {
  public:
    static constexpr uint32_t kSlotCount = 8192;
    static constexpr uint32_t kDumpLimit = 50000;

    CHDTextures();
    ~CHDTextures();
    CHDTextures(const CHDTextures&) = delete;
    CHDTextures& operator=(const CHDTextures&) = delete;

    // A null presenter gives the CPU side only (index, lookup, loader, dumps).
    bool Init(CVulkanPresenter* presenter, const std::string& setName, VkDescriptorSet hdSet);
    void Update(bool load, bool dump);
    int LookupSlot(uint64_t hash, int wrapModeX, int wrapModeY);
    void LoadSlot(VkCommandBuffer cmd, CFrameRingBuffer& ring);
    void DumpTexture(uint64_t hash, int page, int x, int y, int width, int height, int format, const uint16_t* pageTexels, int pageWidth,
                     int pageHeight, bool hasAlpha);
    void Shutdown();

    void IndexPack();
    void LogStatus(uint64_t alphaRedumps) const;

    bool LoadOn() const { return m_load; }
    bool DumpOn() const { return m_dump; }
    bool Indexed() const { return m_indexed; }
    size_t IndexSize() const { return m_index.size(); }
    const std::unordered_map<uint64_t, HDPackEntry>& Index() const { return m_index; }
    const HDIndexCounts& LastIndexCounts() const { return m_indexCounts; }
    size_t MissingCount() const { return m_missing.size(); }
    const std::vector<HDSlot>& Slots() const { return m_slots; }
    const HDStatistics& Statistics() const { return m_stats; }
    uint64_t BudgetCommitted() const { return m_budget.Committed(); }
    const std::string& SetName() const { return m_setName; }
    const std::string& PackFolder() const { return m_packFolder; }
    const std::string& DumpFolder() const { return m_dumpFolder; }
    uint32_t Generation() const { return m_generation; }
    uint32_t DumpsWritten() const;
    uint32_t DumpErrors() const;
    uint32_t DumpsQueued() const;
    uint32_t OpaqueFlattened() const;
    uint32_t LargestSide() const { return m_largestSide; }
    // Seams for tests without a device: the device capabilities the index honours, and a
    // loader result handed straight to the upload step.
    void SetCapabilitiesForTesting(bool bc, bool zstd);
    void InjectDecodedForTesting(HDDecodedImage image);
    // Waits until the loader has answered every request queued so far (tests).
    void WaitForLoader() const;
    // Waits until the dump queue is empty and its last file written (tests).
    void WaitForDumps() const;

  private:
    void StartLoader();
    void StopLoader();
    void LoaderThread();
    void StartDumpWriter();
    void StopDumpWriter();
    void DumpWriterThread();
    void DestroySlots();
    void Reload();
    void FailSlot(HDSlot& slot, uint32_t index, bool counts);
    bool AcceptDecoded(HDDecodedImage& image);
    // 1 a piece went up, 0 the ring is out of room, -1 the block data is too short.
    int UploadBlockPiece(VkCommandBuffer cmd, CFrameRingBuffer& ring, HDSlot& slot);
    bool UploadRgbaRows(VkCommandBuffer cmd, CFrameRingBuffer& ring, HDSlot& slot);
    void FinishMips(VkCommandBuffer cmd, HDSlot& slot);
    void MakeSampleable(HDSlot& slot, uint32_t index);

    CVulkanPresenter* m_presenter = nullptr;
    VkDescriptorSet m_hdSet = VK_NULL_HANDLE;
    std::string m_setName;
    std::string m_packFolder;
    std::string m_dumpFolder;
    bool m_load = false, m_dump = false, m_indexed = false;
    bool m_anisotropy = false, m_bc = false, m_zstd = false;
    float m_maxAnisotropy = 1.0f;
    uint32_t m_largestSide = 4096;
    uint32_t m_seenReload = 0;
    uint32_t m_generation = 0;
    uint32_t m_frame = 0;
    HDStatistics m_stats;
    CHDBudget m_budget;
    bool m_budgetLogged = false;
    bool m_exhaustionLogged = false;
    bool m_firstDrawLogged = false;
    bool m_summaryLogged = false;

    std::unordered_map<uint64_t, HDPackEntry> m_index;
    HDIndexCounts m_indexCounts;
    std::unordered_set<uint64_t> m_missing;
    std::map<std::pair<uint64_t, int>, uint32_t> m_slotMap;
    std::vector<HDSlot> m_slots;

    // Loader thread.
    std::thread m_loader;
    mutable std::mutex m_loaderMutex;
    mutable std::condition_variable m_loaderWake;
    mutable std::condition_variable m_loaderIdle;
    std::deque<HDLoadRequest> m_requests;
    std::vector<HDDecodedImage> m_decoded;
    bool m_loaderStop = false;
    bool m_loaderBusy = false;

    // Dump writer thread.
    std::thread m_writer;
    mutable std::mutex m_dumpMutex;
    mutable std::condition_variable m_dumpWake;
    mutable std::condition_variable m_dumpIdle;
    std::deque<HDDumpRequest> m_dumps;
    bool m_writerStop = false;
    bool m_writerBusy = false;
    bool m_writerStarted = false;
    uint32_t m_dumpsWritten = 0, m_dumpErrors = 0, m_opaqueFlattened = 0;
    bool m_firstDumpLogged = false, m_opaqueLogged = false, m_errorLogged = false;
  };
}
