#pragma once
// The program's side of libKestrelHostCore.so: binds the library once per process,
// checks that it speaks ABI 1, and turns each of its C entry points into a typed call
// that returns its value or a Failure. Without the library every call fails and the
// caller takes its fallback (plain ".st" saves, no save list, no ".dds.zst" textures).

#include "../../HostCore/HostCoreApi.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace OSD
{
  class CDynamicLibrary;
}

namespace OSD::HostCore::Bridge
{
  using KestrelHostCore::HostCoreConfig;
  using KestrelHostCore::HostSaveMeta;

  constexpr const char* kLibraryFileName = "libKestrelHostCore.so";

  // Statuses are the library's own, or the client's: 1 empty input, 2 library not
  // loadable, 3 incomplete library, wrong ABI or a reply that does not add up,
  // 5 the zstd export missing, 6 no library given.
  struct Failure
  {
    int32_t Status = 0;
    std::string Message;
  };

  template <typename T>
  class Result
  {
  public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool Ok() const { return m_value.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& Value() { return *m_value; }
    const T& Value() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const Failure& Error() const { return m_failure; }

  private:
    std::optional<T> m_value;
    Failure m_failure;
  };

  template <>
  class Result<void>
  {
  public:
    Result() = default;
    Result(Failure failure) : m_ok(false), m_failure(std::move(failure)) {}

    bool Ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Failure& Error() const { return m_failure; }

  private:
    bool m_ok = true;
    Failure m_failure;
  };

  // The bound library. Destroying it unloads the library.
  struct Api
  {
    Api();
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    std::unique_ptr<OSD::CDynamicLibrary> Module;
    HostCore_AbiVersionFn AbiVersion = nullptr;
    HostCore_VersionFn Version = nullptr;
    HostCore_LoadIniFn LoadIni = nullptr;
    HostCore_SaveIniFn SaveIni = nullptr;
    HostCore_SaveVkStateFn SaveVkState = nullptr;
    HostCore_LoadVkStateFn LoadVkState = nullptr;
    HostCore_SniffStateFn SniffState = nullptr;
    HostCore_RenameVkStateFn RenameVkState = nullptr;
    HostCore_ConvertStToVkStateFn ConvertStToVkState = nullptr;
    HostCore_ListVkStatesFn ListVkStates = nullptr;
    HostCore_DecompressZstdFn DecompressZstd = nullptr;  // optional
  };
  using ApiPtr = std::shared_ptr<const Api>;

  struct LoadedState
  {
    std::vector<uint8_t> State;
    HostSaveMeta Meta {};
  };

  struct SaveEntry
  {
    HostSaveMeta Meta {};
    std::filesystem::path Path;
    std::vector<uint8_t> Thumbnail;
  };

  // The library beside the executable, bound on the first call in the process; the
  // outcome, success or failure, holds for the rest of the process. A failure is
  // logged once, when it happens.
  Result<ApiPtr> Get();

  // The library's version text; empty without a library. The reference stays valid
  // until the same thread calls again.
  const std::string& Version(const ApiPtr& api);
  bool HasDecompressZstd();

  Result<HostCoreConfig> LoadIni(const ApiPtr& api, const std::filesystem::path& settingsFile);
  Result<void> SaveVkState(const ApiPtr& api, const std::filesystem::path& container, const HostSaveMeta& meta, std::span<const uint8_t> state,
                           std::span<const uint8_t> thumbnail);
  Result<LoadedState> LoadVkState(const ApiPtr& api, const std::filesystem::path& container);
  Result<void> RenameVkState(const ApiPtr& api, const std::filesystem::path& container, const std::string& newTitle);
  Result<void> ConvertStToVkState(const ApiPtr& api, const std::filesystem::path& legacy, const std::filesystem::path& container,
                                  const HostSaveMeta& meta);
  Result<std::vector<SaveEntry>> ListVkStates(const ApiPtr& api, const std::filesystem::path& folder);
  // With a limit, the library decodes no more than limit bytes to size the data (and
  // refuses it beyond), so nothing larger is ever decoded or allocated here; 0 leaves
  // the library's own ceiling.
  Result<std::vector<uint8_t>> DecompressZstd(const ApiPtr& api, std::span<const uint8_t> compressed, uint64_t limit = 0);
  // For the texture loader: Get and DecompressZstd in one, false with a message on failure.
  bool TryDecompressZstd(std::span<const uint8_t> compressed, std::vector<uint8_t>& out, std::string& message, uint64_t limit = 0);

  // The lines the start-up prints about the library and its view of the settings file.
  std::vector<std::string> StartupReport(const std::filesystem::path& settingsFile);
  // Prints StartupReport on the standard output and logs it.
  void PrintStartupReport(const std::filesystem::path& settingsFile);

  // The pieces of the binding, usable on their own.
  Result<ApiPtr> OpenModule(const std::filesystem::path& path);

  // One binding of one library file: the first Get opens it, later calls return the
  // same outcome; a failure is logged once.
  class CModuleBinding
  {
  public:
    explicit CModuleBinding(std::filesystem::path path);
    Result<ApiPtr> Get();
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    std::once_flag m_once;
    ApiPtr m_api;
    Failure m_failure {2, "The host core module was not loaded."};
  };

  Result<std::vector<SaveEntry>> ParseSaveList(std::span<const uint8_t> blob);
  std::string PathToUtf8(const std::filesystem::path& path);
  std::filesystem::path Utf8BytesToPath(const char* bytes, size_t length);
  bool TakeU32(const uint8_t*& cursor, const uint8_t* end, uint32_t& out);
}
