/*
 * Carries out the program's startup steps. It resolves the settings file path and keeps it in
 * file-level state, moves an older emulator's settings file into place, and prints timings
 * measured from the start of resolution. It copies files missing from the data folders out of
 * folders beside the executable, removes leftover temporaries, and logs the configuration, host
 * memory and CPU. ResolveSettingsAtStartup comes first, because it records the start time and the
 * path that the later steps read. Helpers also resolve setting-named files, read /proc/meminfo and
 * try to lower the process's nice value.
 */
#include "Session/Startup.h"

#include "Session/GameSessionHost.h"
#include "Session/SaveSlots.h"
#include "Session/StartupChecks.h"

#include "Core/AtomicFile.h"
#include "Core/DataPath.h"
#include "Core/DefaultSettingsFile.h"
#include "Core/HostCoreClient.h"
#include "Core/LeftoverTemporaries.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <variant>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace
{
  // Empty until SetSettingsPath runs, normally from ResolveSettingsAtStartup.
  std::string s_settingsPath;
  std::chrono::steady_clock::time_point s_startupBegan;

  double MillisecondsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  bool SamePath(const fs::path& a, const fs::path& b)
  {
    return a.lexically_normal() == b.lexically_normal();
  }

  // Uses symlink_status, so a link whose target is gone still counts as present and is never
  // copied over; an error counts as absent.
  bool Exists(const fs::path& path)
  {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  }

  // The file's folder text with its trailing separator, as the summary lines print folders.
  void PrintMoveSummary(int count, const std::string& source, const std::string& target)
  {
    // Prints nothing when no file was copied.
    if (count > 0)
      std::printf("Moved %d file(s) from '%s' into '%s'.\n", count, source.c_str(), target.c_str());
  }

  bool SameDirectory(const std::string& a, const std::string& b)
  {
    if (a == b)
      return true;
    std::error_code error;
    // Equal text counts as the same folder without touching the disk; otherwise the two must name
    // one existing filesystem object, and any error means different.
    return fs::equivalent(a, b, error) && !error;
  }

  // Copies only regular files that have no counterpart at the same relative path, so existing
  // files are never overwritten. An unreadable source gives 0, and an error during the walk stops
  // it while keeping the count so far.
  int CopyMissingFilesRecursively(const fs::path& source, const fs::path& target)
  {
    int copied = 0;
    std::error_code error;
    fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied, error);
    if (error)
      return 0;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error))
    {
      if (error)
        break;
      std::error_code statusError;
      if (!walk->is_regular_file(statusError))
        continue;
      const fs::path relative = walk->path().lexically_relative(source);
      const fs::path destination = target / relative;
      if (Exists(destination))
        continue;
      std::error_code folderError;
      // A failure here is not checked; the copy that follows then decides whether the file counts.
      fs::create_directories(destination.parent_path(), folderError);
      if (CopyFileWhole(walk->path().string(), destination.string()))
        ++copied;
    }
    return copied;
  }

  // Looks at the top level only and skips subfolders; the caller creates the target folder first.
  int CopyMissingFilesFlat(const fs::path& source, const fs::path& target)
  {
    int copied = 0;
    std::error_code error;
    fs::directory_iterator walk(source, fs::directory_options::skip_permission_denied, error);
    if (error)
      return 0;
    for (const fs::directory_iterator end; walk != end; walk.increment(error))
    {
      if (error)
        break;
      std::error_code statusError;
      if (walk->is_directory(statusError))
        continue;
      const fs::path destination = target / walk->path().filename();
      if (Exists(destination))
        continue;
      if (CopyFileWhole(walk->path().string(), destination.string()))
        ++copied;
    }
    return copied;
  }

  // The field must be followed directly by ':', so "MemTotal" does not match "MemTotalX:". For
  // "MemTotal:  16318412 kB" it gives 16318412, and a missing or unparsable field gives 0.
  unsigned long long MeminfoKilobytes(const std::string& text, const char* field)
  {
    std::istringstream lines(text);
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(lines, line))
    {
      if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      {
        unsigned long long value = 0;
        if (std::sscanf(line.c_str() + length + 1, "%llu", &value) == 1)
          return value;
        return 0;
      }
    }
    return 0;
  }
}

const std::string& GetSettingsPath()
{
  return s_settingsPath;
}

void SetSettingsPath(const std::string& path)
{
  s_settingsPath = path;
}

bool ResolveSettingsAtStartup()
{
  const auto start = std::chrono::steady_clock::now();
  s_startupBegan = start;
  auto resolved = ResolvePerExecutableSettingsPath();
  // On failure the reason goes to stderr and to the fatal report, and the caller receives false.
  if (const auto* failure = std::get_if<SettingsPathError>(&resolved))
  {
    const std::string message = "The settings file for this build could not be resolved.\n\n" + failure->message;
    std::fprintf(stderr, "Kestrel: %s\n", message.c_str());
    ReportStartupFatal("Kestrel - settings path error", message);
    return false;
  }
  const fs::path settingsFile = std::get<SettingsFileLocation>(resolved).settingsFilePath;
  SetSettingsPath(settingsFile.string());

  // The older emulator's settings file becomes ours only when we have none yet.
  const fs::path legacy = settingsFile.parent_path() / "Lumenforge.ini";
  const bool settingsExisted = Exists(settingsFile);
  std::error_code error;
  // The old file is renamed only when no settings file exists yet; a failed rename is ignored and
  // the old file stays.
  if (!settingsExisted && fs::is_regular_file(legacy, error))
  {
    fs::rename(legacy, settingsFile, error);
    if (!error)
      std::fprintf(stderr, "Kestrel: migrated '%s' -> '%s'.\n", legacy.c_str(), settingsFile.c_str());
  }

  std::printf("Kestrel: settings file: %s\n", GetSettingsPath().c_str());
  std::printf("Kestrel: settings resolved (%.0f ms).\n", MillisecondsSince(start));
  OSD::HostCore::Bridge::PrintStartupReport(settingsFile);
  std::printf("Kestrel: startup layer ready (%.0f ms).\n", MillisecondsSince(start));
  // Flushed so that these lines appear before any later output.
  std::fflush(stdout);
  return true;
}

bool FinishStartupChecks(bool checkVulkan)
{
  if (checkVulkan && !RunStartupVulkanCheck())
    return false;
  // The time counts from the start recorded by ResolveSettingsAtStartup, so that function must run
  // first.
  std::printf("Kestrel: startup checks done (%.0f ms%s).\n", MillisecondsSince(s_startupBegan),
              checkVulkan ? "" : ", no Vulkan check: the command line only asks for text");
  std::fflush(stdout);
  return true;
}

void MoveLegacyFiles()
{
  const std::string base = ExecutableDirectory();
  if (base.empty())
    return;

  const std::string assetsSource = base + "Assets/";
  const std::string assetsTarget = DataPath(DataFolder::Assets);
  // Assets are merged on every start, copying only missing files; the other folders are handled
  // only before a settings file exists.
  if (IsDirectory(assetsSource) && !SameDirectory(assetsSource, assetsTarget))
    PrintMoveSummary(CopyMissingFilesRecursively(assetsSource, assetsTarget), assetsSource, assetsTarget);

  // The other folders were only ever filled before the settings file existed.
  if (Exists(GetSettingsPath()))
    return;
  static constexpr std::pair<const char*, DataFolder> kFlatFolders[] = {
    { "Config/", DataFolder::Config },
    { "NVRAM/", DataFolder::NVRAM },
    { "Saves/", DataFolder::Saves },
  };
  for (const auto& [name, kind] : kFlatFolders)
  {
    const std::string source = base + name;
    const std::string target = DataPath(kind);
    // A folder that is already the data folder, or that does not exist, is skipped.
    if (source == target || !IsDirectory(source))
      continue;
    EnsureDirectory(target);
    PrintMoveSummary(CopyMissingFilesFlat(source, target), source, target);
  }
  std::fflush(stdout);
}

void RemoveLeftoversOfEndedRuns()
{
  RemoveLeftoversOfEndedSessions();
  // The settings folder holds the settings file and what "Save settings as" offers first
  // (Kestrel.ini there); the player's other files there are theirs.
  const std::string settingsName = fs::path(GetSettingsPath()).filename().string();
  // Accepts the current settings file's name and "Kestrel.ini".
  const auto isSettingsFile = [&settingsName](std::string_view name) { return name == settingsName || name == "Kestrel.ini"; };
  RemoveLeftoverTemporaries(DataFolderPath(CurrentDataLayout(), DataFolder::Config), isSettingsFile);
  // The settings file is named in the program's Config folder; without a folder of its
  // own in the name, the current folder would be swept, which may be the player's.
  const fs::path settingsFolder = fs::path(GetSettingsPath()).parent_path();
  if (!settingsFolder.empty())
    RemoveLeftoverTemporaries(settingsFolder.string(), isSettingsFile);
  // The presenters' pipeline caches ("pipelines-<tag>.bin").
  RemoveLeftoverTemporaries(DataFolderPath(CurrentDataLayout(), DataFolder::Cache), [](std::string_view name) {
    // The name needs at least one character between "pipelines-" and ".bin": "pipelines-a.bin" (15
    // characters) passes, while "pipelines-.bin" (14) does not.
    return name.size() > std::string_view("pipelines-.bin").size() && name.starts_with("pipelines-") && name.ends_with(".bin");
  });
}

void EnsureDefaultSettingsFile(const std::string& path)
{
  // An existing file is never replaced, even when it cannot be read; that case is only logged.
  if (Exists(path))
  {
    std::ifstream readable(path, std::ios::binary);
    if (!readable)
      LogError("Unable to read the configuration file %s (%s); it is kept as it is.", path.c_str(), std::strerror(errno));
    return;
  }
  WriteDefaultSettingsFile(path);
}

std::string SettingValueText(const Util::Config::Node& node)
{
  if (!node.HasValue())
    return std::string();
  return node.ReadAs<std::string>();
}

// Logs one line per child node, with "<empty>" for nodes without a value, and ends with a blank
// line.
void LogRuntimeConfiguration(const Util::Config::Node& settings)
{
  LogInfo("Runtime configuration:");
  for (const Util::Config::Node& node : settings)
  {
    if (node.HasValue())
      LogInfo("  %s=%s", node.Key().c_str(), SettingValueText(node).c_str());
    else
      LogInfo("  %s=<empty>", node.Key().c_str());
  }
  LogInfo("%s", "");
}

// Values are in kB and are scaled by 1024, so 16318412 kB gives 16710053888 bytes. A missing
// MemTotal fails, a missing MemAvailable gives 0 available, and the result is true only when
// available does not exceed total.
bool ReadHostMemory(const std::string& meminfoText, unsigned long long& totalBytes, unsigned long long& availableBytes)
{
  const unsigned long long totalKb = MeminfoKilobytes(meminfoText, "MemTotal");
  if (totalKb == 0)
    return false;
  totalBytes = totalKb * 1024ull;
  availableBytes = MeminfoKilobytes(meminfoText, "MemAvailable") * 1024ull;
  return availableBytes <= totalBytes;
}

bool ReadHostMemory(unsigned long long& totalBytes, unsigned long long& availableBytes)
{
  std::ifstream file("/proc/meminfo");
  if (!file)
    return false;
  std::stringstream text;
  text << file.rdbuf();
  return ReadHostMemory(text.str(), totalBytes, availableBytes);
}

void LogStartupLines(int argc, const char* const argv[])
{
  LogInfo("Kestrel %s (save-state format %s), built %s %s.", kProductVersion, kSaveStateFormatVersion, __DATE__, __TIME__);
  LogInfo("Started as:");
  for (int i = 0; i < argc; ++i)
    LogInfo("  argv[%d] = %s", i, argv[i] ? argv[i] : "");
  LogInfo("Paths: base='%s', config='%s', log='%s'.", ExecutableDirectory().c_str(), GetSettingsPath().c_str(),
          LogFileInUse(LogFilePath).c_str());
  unsigned long long total = 0;
  unsigned long long available = 0;
  if (ReadHostMemory(total, available))
  {
    // total is nonzero and at least available once ReadHostMemory succeeds. With 16 GiB total and
    // 4 GiB available this gives 75 percent, and the >> 20 shifts print whole MiB.
    const unsigned long load = static_cast<unsigned long>((total - available) * 100 / total);
    LogInfo("Host memory: %llu MB total physical, %llu MB available (%lu%% in use).", total >> 20, available >> 20, load);
  }
  LogInfo("Host CPU: %u logical processor(s) reported by hardware_concurrency.", std::thread::hardware_concurrency());
}

// False without session settings or without a value; any nonzero value means the internal
// resolution is in use.
bool UsesInternalResolution()
{
  const Util::Config::Node* settings = SessionSettings();
  if (!settings)
    return false;
  const Util::Config::Node& node = settings->At("InternalResolution");
  if (!node.HasValue())
    return false;
  return node.ReadAs<int>() != 0;
}

// An empty value gives the default file in the Config data folder. Other values are resolved
// against the executable's folder, and a missing file logs an error and still returns the default,
// which is not itself checked.
std::string ResolveSettingsFile(const std::string& value, const std::string& defaultName)
{
  const std::string fallback = DataPath(DataFolder::Config) + defaultName;
  if (value.empty())
    return fallback;
  const std::string resolved = ResolveAgainstExecutableDirectory(value);
  if (Exists(resolved))
    return resolved;
  // Offering the default in place of itself would only repeat the path; it is named in full,
  // where the file is looked for.
  if (SamePath(resolved, fallback))
    LogError("The settings point %s at '%s', which cannot be read.", defaultName.c_str(), fallback.c_str());
  else
    LogError("The settings point %s at '%s', which cannot be read. Using '%s' instead.", defaultName.c_str(),
             value.c_str(), fallback.c_str());
  return fallback;
}

void ShowConsoleWindow(bool)
{
}

void SetConsoleVisible(bool show)
{
  ShowConsoleWindow(show);
}

// Below -10 is "high", -10 to -1 is "above normal", and 0 is "normal"; -5 gives "above normal",
// and positive values give "other".
const char* DescribeNiceValue(int nice)
{
  if (nice < -10)
    return "high";
  if (nice < 0)
    return "above normal";
  if (nice == 0)
    return "normal - not raised";
  return "other";
}

void RaiseProcessPriority()
{
  // A failure is logged once per process, however often the priority is raised.
  static bool s_failureLogged = false;
  constexpr int kWantedNice = -5;
  // errno is cleared first because getpriority can legitimately return -1; only errno tells a
  // failure apart.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  const int currentError = errno;

  int target = kWantedNice;
  int failure = 0;
  if (setpriority(PRIO_PROCESS, 0, target) != 0)
  {
    failure = errno;
    // Without the privilege the soft RLIMIT_NICE bounds how far the nice value may fall.
    rlimit limit {};
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
      // The soft limit allows a nice value down to 20 minus the limit, so a limit of 22 allows -2.
      const int floor = 20 - static_cast<int>(limit.rlim_cur);
      // The second try is made only when the current value was read, the floor is lower than it (a
      // real raise) and higher than -5. From nice 0 with a floor of -2, it sets -2.
      if (currentError == 0 && floor < current && floor > kWantedNice)
      {
        target = floor;
        if (setpriority(PRIO_PROCESS, 0, target) == 0)
          failure = 0;
        else
          failure = errno;
      }
    }
  }
  if (failure != 0)
  {
    if (!s_failureLogged)
      LogError("Could not raise process priority (error %lu).", static_cast<unsigned long>(failure));
    s_failureLogged = true;
    return;
  }
  errno = 0;
  // The value is read back after success, so the log shows the nice value actually in effect.
  const int now = getpriority(PRIO_PROCESS, 0);
  LogInfo("Process priority set, now nice %d (%s).", now, DescribeNiceValue(now));
}
