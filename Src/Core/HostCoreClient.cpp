/*
 * Binds a separately built library at run time and wraps its C-style entry points in calls that
 * return Result values. OpenModule opens the library and looks up each named function into an Api
 * object, which also keeps the library alive. It rejects the library when a required export is
 * missing or its AbiVersion differs from KestrelHostCore::kAbiVersion. CModuleBinding and the free
 * Get run that once per process and hand every later caller the same ApiPtr or the same Failure.
 * Each wrapper converts paths to UTF-8, passes a fixed error buffer, and turns a non-zero status
 * into a Failure with the library's message or a fallback; calls returning variable-sized data
 * first ask for the size without a buffer.
 */
#include "Core/HostCoreClient.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "OSD/DynamicLibrary.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace OSD::HostCore::Bridge
{
  namespace
  {
    constexpr uint64_t kErrorCapacity = 512;

    // The library writes its message here only when it fails.
    struct ErrorBuffer
    {
      // Zero-filled, so when the library writes nothing the text is empty and Or falls back to the
      // caller's message.
      char Text[kErrorCapacity] = {};
      std::string Or(const char* fallback) const
      {
        // strnlen stops at the buffer end, so a message that fills all 512 bytes without a
        // terminator is still taken whole and no read goes past the array.
        const size_t length = strnlen(Text, sizeof(Text));
        return length > 0 ? std::string(Text, length) : std::string(fallback);
      }
    };

    Failure CallFailure(int32_t status, const ErrorBuffer& error, const char* fallback) { return Failure {status, error.Or(fallback)}; }

    Failure NotLoaded() { return Failure {6, "The host core module is not loaded."}; }

    template <typename T>
    void Bind(const OSD::CDynamicLibrary& module, T& slot, const char* name)
    {
      // Whatever Lookup gives for a missing name is stored as is; OpenModule later tests each
      // required slot and rejects the library if one is empty.
      slot = module.Lookup<T>(name);
    }

    HostSaveMeta StampedCopy(const HostSaveMeta& meta)
    {
      HostSaveMeta copy;
      // All of the caller's fields are copied, then StructSize is set to this executable's size,
      // so the library always receives the size the executable was built with, whatever the caller
      // left there.
      std::memcpy(&copy, &meta, sizeof(copy));
      copy.StructSize = KestrelHostCore::kSaveMetaStructSize;
      return copy;
    }
  }

  Api::Api() = default;
  Api::~Api() = default;

  std::string PathToUtf8(const std::filesystem::path& path)
  {
    // u8string gives UTF-8 on every platform, including where the native path type is wide; its
    // char8_t units are copied byte for byte into an ordinary string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  std::filesystem::path Utf8BytesToPath(const char* bytes, size_t length)
  {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes), length));
  }

  bool TakeU32(const uint8_t*& cursor, const uint8_t* end, uint32_t& out)
  {
    // With fewer than four bytes left the cursor is not moved and false is returned, which every
    // caller turns into a truncation failure.
    if (end - cursor < 4)
      return false;
    // Little-endian: the bytes 01 02 00 00 give 0x0201, that is 513.
    out = static_cast<uint32_t>(cursor[0]) | (static_cast<uint32_t>(cursor[1]) << 8) | (static_cast<uint32_t>(cursor[2]) << 16) |
          (static_cast<uint32_t>(cursor[3]) << 24);
    cursor += 4;
    return true;
  }

  Result<ApiPtr> OpenModule(const std::filesystem::path& path)
  {
    const std::string fileName = PathToUtf8(path.filename());
    std::string reason;
    std::unique_ptr<OSD::CDynamicLibrary> module = OSD::CDynamicLibrary::Open(PathToUtf8(path), reason);
    if (!module)
    {
      LogDebug("HostCore: loader says: %s\n", reason.c_str());
      return Failure {2, fileName + " could not be loaded from '" + PathToUtf8(path) +
                           "'. Run cmake --build build --target KestrelHostCore, or continue without the cold-path module."};
    }

    auto api = std::make_shared<Api>();
    // DecompressZstd is looked up like the rest but left out of the completeness check, so a
    // library without it still binds and HasDecompressZstd reports its absence.
    Bind(*module, api->AbiVersion, "HostCore_AbiVersion");
    Bind(*module, api->Version, "HostCore_Version");
    Bind(*module, api->LoadIni, "HostCore_LoadIni");
    Bind(*module, api->SaveIni, "HostCore_SaveIni");
    Bind(*module, api->SaveVkState, "HostCore_SaveVkState");
    Bind(*module, api->LoadVkState, "HostCore_LoadVkState");
    Bind(*module, api->SniffState, "HostCore_SniffState");
    Bind(*module, api->RenameVkState, "HostCore_RenameVkState");
    Bind(*module, api->ConvertStToVkState, "HostCore_ConvertStToVkState");
    Bind(*module, api->ListVkStates, "HostCore_ListVkStates");
    Bind(*module, api->DecompressZstd, "HostCore_DecompressZstd");
    // The library object moves into the Api, so it stays open as long as any ApiPtr copy holding
    // the bound function pointers exists.
    api->Module = std::move(module);

    const bool complete = api->AbiVersion && api->Version && api->LoadIni && api->SaveIni && api->SaveVkState && api->LoadVkState &&
                          api->SniffState && api->RenameVkState && api->ConvertStToVkState && api->ListVkStates;
    if (!complete)
      return Failure {3, fileName + " does not export the complete HostCore 1 ABI."};
    // AbiVersion is called only after every required slot is known to be set. A library exporting
    // a different ABI number is rejected even though all names resolved.
    const int32_t abi = api->AbiVersion();
    if (abi != KestrelHostCore::kAbiVersion)
      return Failure {3, fileName + " speaks ABI " + std::to_string(abi) + ", this executable expects ABI " +
                           std::to_string(KestrelHostCore::kAbiVersion) + "."};
    return ApiPtr(std::move(api));
  }

  CModuleBinding::CModuleBinding(std::filesystem::path path) : m_path(std::move(path)) {}

  Result<ApiPtr> CModuleBinding::Get()
  {
    // call_once runs the opening a single time even with concurrent callers; a failure is stored
    // as well, so later calls return that same Failure without trying to load again.
    std::call_once(m_once,
                   [this]
                   {
                     Result<ApiPtr> bound = OpenModule(m_path);
                     if (bound)
                     {
                       m_api = *bound;
                       const char* version = m_api->Version();
                       LogInfo("HostCore: %s bound from '%s'.", version ? version : "(no version)", PathToUtf8(m_path).c_str());
                     }
                     else
                     {
                       m_failure = bound.Error();
                       LogError("HostCore: %s", m_failure.Message.c_str());
                     }
                   });
    // m_api is set only on success, so its being non-null decides which of the two stored results
    // is returned.
    if (m_api)
      return m_api;
    return m_failure;
  }

  Result<ApiPtr> Get()
  {
    // Built on first use, so the executable folder is known by then.
    static CModuleBinding binding(std::filesystem::path(ExecutableDirectory()) / kLibraryFileName);
    return binding.Get();
  }

  const std::string& Version(const ApiPtr& api)
  {
    static const std::string empty;
    if (!api || !api->Version)
      return empty;
    // The returned reference points into a per-thread string, so it stays valid until the same
    // thread calls Version again; each call reads the library's text anew.
    thread_local std::string cached;
    const char* text = api->Version();
    cached = text ? text : "";
    return cached;
  }

  bool HasDecompressZstd()
  {
    const Result<ApiPtr> api = Get();
    return api && (*api)->DecompressZstd != nullptr;
  }

  Result<HostCoreConfig> LoadIni(const ApiPtr& api, const std::filesystem::path& settingsFile)
  {
    if (!api)
      return NotLoaded();
    const std::string path = PathToUtf8(settingsFile);
    ErrorBuffer error;
    HostCoreConfig config;
    // Zeroed before the call, so fields the library leaves alone read as zero. Afterwards
    // StructSize must equal this executable's size, or the layouts differ and the config is
    // rejected.
    std::memset(&config, 0, sizeof(config));
    const int32_t status = api->LoadIni(path.c_str(), &config, error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, "The configuration could not be read.");
    if (config.StructSize != KestrelHostCore::kConfigStructSize)
      return Failure {3, "HostCoreConfig size mismatch (module " + std::to_string(config.StructSize) + ", exe " +
                           std::to_string(KestrelHostCore::kConfigStructSize) + ")."};
    return config;
  }

  Result<void> SaveVkState(const ApiPtr& api, const std::filesystem::path& container, const HostSaveMeta& meta, std::span<const uint8_t> state,
                           std::span<const uint8_t> thumbnail)
  {
    if (!api)
      return NotLoaded();
    const std::string path = PathToUtf8(container);
    HostSaveMeta copy = StampedCopy(meta);
    // RawSize and ThumbSize are set from the spans, so they always match the bytes passed,
    // whatever the caller put in meta.
    copy.RawSize = static_cast<int64_t>(state.size());
    copy.ThumbSize = static_cast<int64_t>(thumbnail.size());
    ErrorBuffer error;
    // Empty spans are passed as a null pointer with size 0 rather than whatever data() of an empty
    // span gives.
    const int32_t status = api->SaveVkState(path.c_str(), &copy, state.empty() ? nullptr : state.data(), state.size(),
                                            thumbnail.empty() ? nullptr : thumbnail.data(), thumbnail.size(), error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, "The save state could not be written.");
    return {};
  }

  Result<LoadedState> LoadVkState(const ApiPtr& api, const std::filesystem::path& container)
  {
    if (!api)
      return NotLoaded();
    const std::string path = PathToUtf8(container);
    const char* fallback = "The save state could not be read.";
    LoadedState loaded;
    std::memset(&loaded.Meta, 0, sizeof(loaded.Meta));
    loaded.Meta.StructSize = KestrelHostCore::kSaveMetaStructSize;

    ErrorBuffer error;
    uint64_t needed = 0;
    // The first call only asks for the size: no buffer and capacity 0. Here kStatusBufferTooSmall
    // counts as an expected answer and needed receives the length.
    int32_t status = api->LoadVkState(path.c_str(), nullptr, 0, &needed, &loaded.Meta, error.Text, kErrorCapacity);
    if (status != 0 && status != KestrelHostCore::kStatusBufferTooSmall)
      return CallFailure(status, error, fallback);

    loaded.State.assign(static_cast<size_t>(needed), 0);
    uint64_t written = 0;
    std::memset(&loaded.Meta, 0, sizeof(loaded.Meta));
    loaded.Meta.StructSize = KestrelHostCore::kSaveMetaStructSize;
    status = api->LoadVkState(path.c_str(), loaded.State.empty() ? nullptr : loaded.State.data(), loaded.State.size(), &written, &loaded.Meta,
                              error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, fallback);
    // The reported length must fit the buffer; a smaller one shrinks State to the bytes actually
    // written.
    if (written > loaded.State.size())
      return Failure {3, "The host core module reported an impossible save state length."};
    loaded.State.resize(static_cast<size_t>(written));
    return loaded;
  }

  Result<void> RenameVkState(const ApiPtr& api, const std::filesystem::path& container, const std::string& newTitle)
  {
    if (!api)
      return NotLoaded();
    const std::string path = PathToUtf8(container);
    ErrorBuffer error;
    const int32_t status = api->RenameVkState(path.c_str(), newTitle.c_str(), error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, "The save state could not be renamed.");
    return {};
  }

  Result<void> ConvertStToVkState(const ApiPtr& api, const std::filesystem::path& legacy, const std::filesystem::path& container,
                                  const HostSaveMeta& meta)
  {
    if (!api)
      return NotLoaded();
    const std::string legacyPath = PathToUtf8(legacy);
    const std::string containerPath = PathToUtf8(container);
    HostSaveMeta copy = StampedCopy(meta);
    ErrorBuffer error;
    const int32_t status = api->ConvertStToVkState(legacyPath.c_str(), containerPath.c_str(), &copy, error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, "The legacy save state could not be converted.");
    return {};
  }

  Result<std::vector<SaveEntry>> ParseSaveList(std::span<const uint8_t> blob)
  {
    const uint8_t* cursor = blob.data();
    const uint8_t* end = blob.data() + blob.size();
    uint32_t format = 0;
    uint32_t count = 0;
    // The header is two 32-bit little-endian words, format then count; fewer than eight bytes fail
    // here.
    if (!TakeU32(cursor, end, format) || !TakeU32(cursor, end, count))
      return Failure {3, "The save list is truncated."};
    if (static_cast<int32_t>(format) != KestrelHostCore::kSaveListFormat)
      return Failure {3, "The save list uses version " + std::to_string(static_cast<int32_t>(format)) + ", expected 1."};

    std::vector<SaveEntry> entries;
    // The count cannot exceed what the bytes can hold, whatever the header says.
    entries.reserve(std::min<size_t>(count, static_cast<size_t>(end - cursor) / KestrelHostCore::kSaveListEntryFixedSize));
    // Example for the reserve above: a header claiming 1,000,000 entries over a blob with room for
    // 3 reserves 3. The loop still runs toward the count and fails at the first truncated entry.
    for (uint32_t i = 0; i < count; ++i)
    {
      SaveEntry entry;
      // Each entry is laid out as the raw HostSaveMeta bytes, a 32-bit path length, the path
      // bytes, a 32-bit thumbnail length and the thumbnail bytes.
      if (static_cast<size_t>(end - cursor) < sizeof(HostSaveMeta))
        return Failure {3, "A save list entry is truncated."};
      std::memcpy(&entry.Meta, cursor, sizeof(HostSaveMeta));
      cursor += sizeof(HostSaveMeta);
      if (entry.Meta.StructSize != KestrelHostCore::kSaveMetaStructSize)
        return Failure {3, "A save entry has a different ABI size."};
      uint32_t pathLength = 0;
      // Each length is checked against the bytes left before the cursor moves past them, so a
      // length larger than the blob ends parsing with a failure.
      if (!TakeU32(cursor, end, pathLength) || static_cast<size_t>(end - cursor) < pathLength)
        return Failure {3, "A save path is truncated."};
      entry.Path = Utf8BytesToPath(reinterpret_cast<const char*>(cursor), pathLength);
      cursor += pathLength;
      uint32_t thumbnailLength = 0;
      if (!TakeU32(cursor, end, thumbnailLength) || static_cast<size_t>(end - cursor) < thumbnailLength)
        return Failure {3, "A save thumbnail is truncated."};
      entry.Thumbnail.assign(cursor, cursor + thumbnailLength);
      cursor += thumbnailLength;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  Result<std::vector<SaveEntry>> ListVkStates(const ApiPtr& api, const std::filesystem::path& folder)
  {
    if (!api)
      return NotLoaded();
    const std::string path = PathToUtf8(folder);
    const char* fallback = "The save states could not be listed.";
    ErrorBuffer error;
    uint64_t required = 0;
    // Same two-call pattern as LoadVkState: the size query with no buffer, then the real call into
    // a blob of the reported size.
    int32_t status = api->ListVkStates(path.c_str(), nullptr, 0, &required, error.Text, kErrorCapacity);
    if (status != 0 && status != KestrelHostCore::kStatusBufferTooSmall)
      return CallFailure(status, error, fallback);
    std::vector<uint8_t> blob(static_cast<size_t>(required), 0);
    uint64_t second = 0;
    status = api->ListVkStates(path.c_str(), blob.empty() ? nullptr : blob.data(), blob.size(), &second, error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, fallback);
    return ParseSaveList(blob);
  }

  Result<std::vector<uint8_t>> DecompressZstd(const ApiPtr& api, std::span<const uint8_t> compressed, uint64_t limit)
  {
    if (!api)
      return NotLoaded();
    if (!api->DecompressZstd)
      return Failure {5, "The host core module does not export HostCore_DecompressZstd."};
    // An empty frame is refused with status 1 before the library is called.
    if (compressed.empty())
      return Failure {1, "The compressed frame is empty."};

    ErrorBuffer error;
    uint64_t needed = 0;
    // The size query without a destination takes the capacity as the most we will take.
    int32_t status = api->DecompressZstd(compressed.data(), compressed.size(), nullptr, limit, &needed, error.Text, kErrorCapacity);
    if (status != 0 && status != KestrelHostCore::kStatusBufferTooSmall)
      return CallFailure(status, error, "The zstd frame could not be read.");
    // A size of zero is treated as a failure rather than returned as an empty vector.
    if (needed == 0)
      return Failure {3, "The zstd frame decompresses to zero bytes."};
    // A library that does not hold to the limit is held to it here, before the allocation.
    if (limit != 0 && needed > limit)
      return Failure {3, "The zstd frame decodes to more than " + std::to_string(limit) + " bytes."};

    // Example with the check above: limit 1024 and a frame reporting 4096 bytes fails before this
    // allocation. A limit of 0 skips that check, so the reported size is allocated as given.
    std::vector<uint8_t> out(static_cast<size_t>(needed), 0);
    uint64_t written = 0;
    status = api->DecompressZstd(compressed.data(), compressed.size(), out.data(), out.size(), &written, error.Text, kErrorCapacity);
    if (status != 0)
      return CallFailure(status, error, "The zstd frame could not be decompressed.");
    // Both an empty result and a length beyond the buffer are rejected, so the resize below can
    // only shrink.
    if (written == 0 || written > out.size())
      return Failure {3, "The zstd frame reported an impossible length."};
    out.resize(static_cast<size_t>(written));
    return out;
  }

  bool TryDecompressZstd(std::span<const uint8_t> compressed, std::vector<uint8_t>& out, std::string& message, uint64_t limit)
  {
    // Uses the process-wide binding and flattens any Failure into its message; out is assigned
    // only on success.
    const Result<ApiPtr> api = Get();
    if (!api)
    {
      message = api.Error().Message;
      return false;
    }
    Result<std::vector<uint8_t>> bytes = DecompressZstd(*api, compressed, limit);
    if (!bytes)
    {
      message = bytes.Error().Message;
      return false;
    }
    out = std::move(*bytes);
    return true;
  }

  std::vector<std::string> StartupReport(const std::filesystem::path& settingsFile)
  {
    std::vector<std::string> lines;
    const Result<ApiPtr> api = Get();
    if (!api)
    {
      lines.push_back("Kestrel: host core unavailable: " + api.Error().Message);
      return lines;
    }
    lines.push_back("Kestrel: host core: " + Version(*api));
    std::error_code error;
    // With the error_code overload a failed check counts as not existing, so the report then says
    // first run instead of trying LoadIni.
    if (!std::filesystem::exists(settingsFile, error))
    {
      lines.push_back("Kestrel: host core ini: not created yet (first run).");
      return lines;
    }
    const Result<HostCoreConfig> config = LoadIni(*api, settingsFile);
    if (!config)
      lines.push_back("Kestrel: host core ini failed: " + config.Error().Message);
    else
      lines.push_back("Kestrel: host core ini: " + std::to_string(config->XResolution) + "x" + std::to_string(config->YResolution) + ", MSAA " +
                      std::to_string(config->MSAA) + ", mouse " + std::to_string(config->MousePollingHz) + " Hz");
    return lines;
  }

  void PrintStartupReport(const std::filesystem::path& settingsFile)
  {
    // Each line goes both to stdout and to the log; the flush makes the report appear before
    // output that follows.
    for (const std::string& line : StartupReport(settingsFile))
    {
      std::printf("%s\n", line.c_str());
      LogInfo("%s", line.c_str());
    }
    std::fflush(stdout);
  }
}
