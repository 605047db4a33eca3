/*
 * Maps texture hashes to replacement files in a per-set pack folder and gives draws a bindless
 * slot index once a replacement is on the GPU. Update records the load and dump flags, starts the
 * dump writer on the first dump request, reloads when HDTextureReloadGeneration changes and
 * indexes the pack on the first load. LookupSlot creates a slot for a new match and queues a
 * request; the loader thread decodes it outside the lock and leaves the result in m_decoded for
 * LoadSlot to upload. m_loaderMutex guards both lists, and m_generation tags requests so results
 * from before a Reload are dropped.
 */
#include "Render/HDTextures.h"

#include "Core/DataPath.h"
#include "Core/HostCoreClient.h"
#include "Core/Logger.h"
#include "Render/Image/ImageCodecs.h"
#include "Render/TextureCache.h"
#include "Render/VulkanPresenter.h"

#include <algorithm>
#include <filesystem>

namespace Vulkan3D
{
  // Starts from the current reload generation so the first Update does not reload.
  CHDTextures::CHDTextures() : m_seenReload(HDTextureReloadGeneration()) {}

  CHDTextures::~CHDTextures() { Shutdown(); }

  bool CHDTextures::Init(CVulkanPresenter* presenter, const std::string& setName, VkDescriptorSet hdSet)
  {
    m_presenter = presenter;
    m_hdSet = hdSet;
    m_setName = SanitizeSetName(setName);
    const std::string assets = DataPath(DataFolder::Assets);
    m_packFolder = assets + "HDTextures/" + m_setName;
    m_dumpFolder = assets + "DumpTextures/" + m_setName;
    m_seenReload = HDTextureReloadGeneration();
    m_summaryLogged = false;

    if (presenter && presenter->GetPhysicalDevice())
    {
      VkPhysicalDeviceProperties properties {};
      VkPhysicalDeviceFeatures features {};
      vkGetPhysicalDeviceProperties(presenter->GetPhysicalDevice(), &properties);
      vkGetPhysicalDeviceFeatures(presenter->GetPhysicalDevice(), &features);
      // Anisotropic filtering is used only when the device supports it and allows more than 1x;
      // its level is capped at 16.
      m_anisotropy = features.samplerAnisotropy && properties.limits.maxSamplerAnisotropy > 1.0f;
      m_maxAnisotropy = std::min(properties.limits.maxSamplerAnisotropy, 16.0f);
      // Replacement images larger than 4096 on a side, or than the device allows, are rejected in
      // AcceptDecoded.
      m_largestSide = std::min<uint32_t>(properties.limits.maxImageDimension2D, 4096);
      m_bc = presenter->HasTextureCompressionBC();
    }
    m_zstd = OSD::HostCore::Bridge::HasDecompressZstd();
    // The loader thread starts here, before any request exists; it sleeps until LookupSlot queues
    // one.
    StartLoader();

    LogInfo("HD textures: %s filters, up to %ux%u replacement images, %u bindless slot(s).", m_anisotropy ? "anisotropic" : "trilinear",
            m_largestSide, m_largestSide, kSlotCount);
    if (m_bc)
      LogInfo("HD textures: BC texture compression is available; .dds replacements are enabled%s.",
              m_zstd ? ", including .dds.zst" : ". .dds.zst files need the current KestrelHostCore module");
    else
      LogError("HD textures: this device does not support BC texture compression; .dds and .dds.zst replacements are skipped and the "
               ".png/.webp files are used instead.");
    return true;
  }

  void CHDTextures::SetCapabilitiesForTesting(bool bc, bool zstd)
  {
    m_bc = bc;
    m_zstd = zstd;
  }

  void CHDTextures::Update(bool load, bool dump)
  {
    m_load = load;
    m_dump = dump;
    // m_writerStarted starts the writer once; Shutdown clears it so a later Update can start it
    // again.
    if (dump && !m_writerStarted)
    {
      m_writerStarted = true;
      StartDumpWriter();
    }
    const uint32_t generation = HDTextureReloadGeneration();
    // A change of HDTextureReloadGeneration since the last check triggers one Reload.
    if (generation != m_seenReload)
    {
      m_seenReload = generation;
      Reload();
    }
    // Indexing happens on the first Update with load on, and again after a Reload clears
    // m_indexed.
    if (load && !m_indexed)
      IndexPack();
  }

  void CHDTextures::Reload()
  {
    // Slot handles are retired and the slot list cleared before the maps that index into it.
    DestroySlots();
    {
      std::lock_guard<std::mutex> lock(m_loaderMutex);
      m_requests.clear();
      m_decoded.clear();
    }
    // A decode already under way finishes after the lists are cleared; the new generation makes
    // AcceptDecoded drop its result.
    ++m_generation;
    m_index.clear();
    m_missing.clear();
    m_slotMap.clear();
    m_indexed = false;
    m_stats = HDStatistics {};
    m_budget.Reset();
    m_budgetLogged = false;
    m_exhaustionLogged = false;
    LogInfo("HD textures: reloading the pack for '%s' from '%s'.", m_setName.c_str(), m_packFolder.c_str());
  }

  void CHDTextures::IndexPack()
  {
    namespace fs = std::filesystem;
    // Set before the scan so a missing folder is not searched again every frame.
    m_indexed = true;
    m_indexCounts = HDIndexCounts {};
    std::error_code ec;
    if (!fs::is_directory(m_packFolder, ec))
    {
      LogInfo("HD textures: no pack for '%s' (looked in '%s').", m_setName.c_str(), m_packFolder.c_str());
      return;
    }
    HDIndexCounts& n = m_indexCounts;
    // Permission-denied folders are skipped and any other iteration error ends the scan with what
    // was indexed so far.
    fs::recursive_directory_iterator it(m_packFolder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec))
    {
      std::error_code typeError;
      if (!it->is_regular_file(typeError))
        continue;
      const std::string fileName = it->path().filename().string();
      const std::optional<ReplacementName> name = ReplacementKindFromName(fileName);
      if (!name)
        continue;
      const bool isDds = name->kind == ReplacementKind::Dds || name->kind == ReplacementKind::DdsZst;
      // DDS files need BC support and .dds.zst files also need zstd; a skipped file leaves its
      // hash free for another format of the same texture.
      if (isDds && !m_bc)
      {
        ++n.skippedDds;
        continue;
      }
      if (name->kind == ReplacementKind::DdsZst && !m_zstd)
      {
        ++n.skippedZst;
        continue;
      }
      const std::optional<uint64_t> hash = HashFromStem(fileName.substr(0, fileName.size() - name->suffixLength));
      if (!hash)
      {
        ++n.withoutHash;
        continue;
      }
      const std::string path = it->path().string();
      auto found = m_index.find(*hash);
      if (found == m_index.end())
      {
        m_index.emplace(*hash, HDPackEntry {path, name->kind});
        ++n.indexed;
        if (isDds)
          ++n.blockCompressed;
        continue;
      }
      ++n.duplicates;
      // Of two files with one hash, the one whose kind compares greater wins; for equal kinds the
      // first found stays.
      const bool replace = name->kind > found->second.kind;
      if (n.duplicates <= 8)
        LogInfo("HD textures: duplicate hash %016llx in pack - '%s' vs '%s' (keeping '%s').", static_cast<unsigned long long>(*hash),
                found->second.path.c_str(), path.c_str(), replace ? path.c_str() : found->second.path.c_str());
      if (replace)
      {
        const bool wasDds = found->second.kind == ReplacementKind::Dds || found->second.kind == ReplacementKind::DdsZst;
        // blockCompressed grows only when a DDS file takes over from a non-DDS one.
        if (isDds && !wasDds)
          ++n.blockCompressed;
        found->second = HDPackEntry {path, name->kind};
      }
    }
    LogInfo("HD textures: %u replacement(s) indexed in '%s' (%u block-compressed, duplicate hashes %u, files without a hash %u).", n.indexed,
            m_packFolder.c_str(), n.blockCompressed, n.duplicates, n.withoutHash);
    if (n.skippedDds)
      LogError("HD textures: %u DDS file(s) were skipped because this device has no BC texture compression support.", n.skippedDds);
    if (n.skippedZst)
      LogError("HD textures: %u .dds.zst file(s) were skipped because zstd decompression is not available in this build or in the host "
               "core module; their uncompressed replacements are used instead.",
               n.skippedZst);
  }

  // Returns the slot index for a ready replacement, -1 otherwise; a first hit on an indexed hash
  // queues a load and returns -1, so the draw uses the original texture until the slot is ready.
  int CHDTextures::LookupSlot(uint64_t hash, int wrapModeX, int wrapModeY)
  {
    if (!m_load || hash == 0 || !m_hdSet || m_index.empty())
      return -1;
    // Wrap modes join the key because the sampler's address modes belong to the slot: X in bits
    // 0-1, Y in bits 2-3, e.g. X 2 and Y 1 give (4 & 12) | 2 = 6.
    const int key = ((wrapModeY * 4) & 12) | (wrapModeX & 3);
    auto slotFound = m_slotMap.find({hash, key});
    if (slotFound != m_slotMap.end())
    {
      const HDSlot& slot = m_slots[slotFound->second];
      // A pending or failed slot answers -1 without a new request, so a failed file is not retried
      // until Reload.
      if (!slot.ready || slot.failed)
        return -1;
      if (!m_firstDrawLogged)
      {
        m_firstDrawLogged = true;
        LogInfo("HD textures: first draw using replacement slot %u.", slotFound->second);
      }
      return static_cast<int>(slotFound->second);
    }
    // Hashes known to have no file skip the index lookup.
    if (m_missing.count(hash))
      return -1;
    // The miss set is emptied past 65536 entries to bound its memory; hashes that were in it are
    // simply looked up again.
    if (m_missing.size() > 65536)
      m_missing.clear();
    auto entry = m_index.find(hash);
    if (entry == m_index.end())
    {
      if (m_missing.size() < 4)
        LogInfo("HD textures: no replacement for hash %016llx.", static_cast<unsigned long long>(hash));
      m_missing.insert(hash);
      return -1;
    }
    // kSlotCount bounds the slots; once all are used every new match returns -1 until Reload.
    if (m_slots.size() >= kSlotCount)
    {
      ++m_stats.slotExhaustion;
      if (!m_exhaustionLogged)
      {
        m_exhaustionLogged = true;
        LogError("HD textures: all %u bindless slots are in use; '%s' and later replacements are ignored for this session.", kSlotCount,
                 m_setName.c_str());
      }
      return -1;
    }
    // The new slot takes the next index, which MakeSampleable later uses as its descriptor array
    // element.
    const uint32_t index = static_cast<uint32_t>(m_slots.size());
    HDSlot slot;
    slot.hash = hash;
    slot.wrapKey = key;
    m_slots.push_back(std::move(slot));
    m_slotMap[{hash, key}] = index;
    ++m_stats.pending;
    if (m_slotMap.size() == 1)
      LogInfo("HD textures: first match - hash %016llx -> '%s' (%s, slot %u).", static_cast<unsigned long long>(hash), entry->second.path.c_str(),
              ReplacementSuffix(entry->second.kind), index);
    {
      std::lock_guard<std::mutex> lock(m_loaderMutex);
      m_requests.push_back(HDLoadRequest {hash, key, index, m_generation, entry->second.path, entry->second.kind});
    }
    m_loaderWake.notify_one();
    return -1;
  }

  void CHDTextures::StartLoader()
  {
    if (m_loader.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(m_loaderMutex);
      m_loaderStop = false;
    }
    m_loader = std::thread([this] { LoaderThread(); });
  }

  void CHDTextures::StopLoader()
  {
    if (!m_loader.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(m_loaderMutex);
      m_loaderStop = true;
    }
    m_loaderWake.notify_all();
    m_loader.join();
  }

  void CHDTextures::LoaderThread()
  {
    std::unique_lock<std::mutex> lock(m_loaderMutex);
    for (;;)
    {
      m_loaderWake.wait(lock, [this] { return m_loaderStop || !m_requests.empty(); });
      // Unlike the dump writer, the loader stops with requests still queued; they are not decoded.
      if (m_loaderStop)
        break;
      HDLoadRequest request = std::move(m_requests.front());
      m_requests.pop_front();
      m_loaderBusy = true;
      lock.unlock();

      HDDecodedImage image;
      image.slot = request.slot;
      image.generation = request.generation;
      std::string error;
      if (request.kind == ReplacementKind::Dds || request.kind == ReplacementKind::DdsZst)
      {
        DdsImage dds;
        if (LoadDdsFile(request.path, request.kind == ReplacementKind::DdsZst, dds, error))
        {
          image.format = static_cast<VkFormat>(dds.format);
          image.width = dds.width;
          image.height = dds.height;
          image.mipLevels = std::max(1u, dds.mipLevels);
          image.bytesPerBlock = dds.blockBytes;
          image.compressed = true;
          image.blocks = std::move(dds.data);
        }
        else
          image.error = error.empty() ? "the file could not be decoded" : error;
      }
      else if (!LoadImageRgba8(request.path, image.rgba, image.width, image.height, error))
      {
        // Partial pixels are dropped so a failed decode carries only its error.
        image.rgba.clear();
        image.error = error.empty() ? "the file could not be decoded" : error;
      }

      lock.lock();
      // Results go back in completion order; AcceptDecoded finds the slot through image.slot.
      m_decoded.push_back(std::move(image));
      m_loaderBusy = false;
      m_loaderIdle.notify_all();
    }
    m_loaderBusy = false;
    m_loaderIdle.notify_all();
  }

  void CHDTextures::WaitForLoader() const
  {
    std::unique_lock<std::mutex> lock(m_loaderMutex);
    // Also returns once the loader is stopping; decoded results may still wait in m_decoded for
    // LoadSlot.
    m_loaderIdle.wait(lock, [this] { return (m_requests.empty() && !m_loaderBusy) || m_loaderStop; });
  }

  // Bypasses the file and decoder: the image reaches AcceptDecoded on the next LoadSlot like a
  // loader result.
  void CHDTextures::InjectDecodedForTesting(HDDecodedImage image)
  {
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    m_decoded.push_back(std::move(image));
  }

  void CHDTextures::LogStatus(uint64_t alphaRedumps) const
  {
    LogInfo("HD textures: status - load=%s (indexed %u, slots %u/%u, ready %u, pending %u, failed %u, missing %u, VRAM %.1f MB), dump=%s "
            "(written %u, queued %u, opaque-flattened %u, alpha-redumped %u, errors %u).",
            m_load ? "on" : "off", static_cast<unsigned>(m_index.size()), static_cast<unsigned>(m_slots.size()), kSlotCount, m_stats.ready,
            m_stats.pending, m_stats.failed, static_cast<unsigned>(m_missing.size()), m_stats.readyBytes / 1048576.0, m_dump ? "on" : "off",
            DumpsWritten(), DumpsQueued(), OpaqueFlattened(), static_cast<unsigned>(alphaRedumps), DumpErrors());
  }

  void CHDTextures::Shutdown()
  {
    // Threads are stopped first so neither touches the queues or counters while they are torn
    // down; the dump writer finishes its queue before this returns.
    StopLoader();
    StopDumpWriter();
    m_writerStarted = false;
    const uint32_t written = DumpsWritten();
    const uint32_t errors = DumpErrors();
    // The summary appears once per Init and only if anything was indexed or dumped.
    if ((m_indexed || written != 0 || errors != 0) && !m_summaryLogged)
    {
      m_summaryLogged = true;
      LogInfo("HD textures: session summary for '%s' - %zu indexed, %u/%u bindless slot(s) used (%u ready, %u failed, %.1f MB VRAM), %zu "
              "unique hash(es) had no replacement; %u texture(s) dumped (%u opaque-flattened, %u error(s)).",
              m_setName.c_str(), m_index.size(), static_cast<unsigned>(m_slots.size()), kSlotCount, m_stats.ready, m_stats.failed,
              m_stats.readyBytes / 1048576.0, m_missing.size(), written, OpaqueFlattened(), errors);
    }
    if (m_presenter && m_presenter->GetDevice())
    {
      // Waits for the GPU to go idle before slots are retired.
      vkDeviceWaitIdle(m_presenter->GetDevice());
      DestroySlots();
    }
    else
      m_slots.clear();
    m_index.clear();
    m_missing.clear();
    m_slotMap.clear();
    m_hdSet = VK_NULL_HANDLE;
    // A second call, as from the destructor after an explicit Shutdown, joins nothing, logs
    // nothing and only clears.
    m_presenter = nullptr;
    m_load = false;
    m_dump = false;
    m_indexed = false;
  }
}
