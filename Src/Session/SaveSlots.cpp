#include "Session/SaveSlots.h"

#include "Core/DataPath.h"
#include "Core/LeftoverTemporaries.h"
#include "Games/Game.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
  constexpr unsigned kListedSlots = 16;
  // Seconds between 1601-01-01 and 1970-01-01.
  constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

  std::mutex s_rootMutex;
  std::string s_root;

  std::string Folder(DataFolder kind, const char* subfolder)
  {
    {
      std::lock_guard<std::mutex> lock(s_rootMutex);
      if (!s_root.empty())
      {
        std::string path = s_root + subfolder;
        CreateDirectoryChain(path);
        return path;
      }
    }
    return DataPath(kind);
  }

  // The same without making the folder.
  std::string FolderIfAny(DataFolder kind, const char* subfolder)
  {
    std::lock_guard<std::mutex> lock(s_rootMutex);
    return s_root.empty() ? DataFolderPath(CurrentDataLayout(), kind) : s_root + subfolder;
  }

  bool Exists(const std::string& path)
  {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }
}

unsigned& CurrentSaveSlot()
{
  static unsigned slot = 1;
  return slot;
}

void SetSessionFoldersRoot(const std::string& root)
{
  std::lock_guard<std::mutex> lock(s_rootMutex);
  s_root = root;
  if (!s_root.empty() && s_root.back() != '/')
    s_root += '/';
}

std::string SavesFolder() { return Folder(DataFolder::Saves, "Saves/"); }
std::string NvramFolder() { return Folder(DataFolder::NVRAM, "NVRAM/"); }
std::string ScreenshotsFolder() { return Folder(DataFolder::Screenshots, "Screenshots/"); }

std::string ContainerSlotPath(const Game& game, unsigned slot)
{
  return SavesFolder() + game.name + ".zst" + std::to_string(slot);
}

std::string LegacySlotPath(const Game& game, unsigned slot)
{
  return SavesFolder() + game.name + ".st" + std::to_string(slot);
}

std::string NvramFilePath(const Game& game)
{
  return NvramFolder() + game.name + ".nv";
}

std::string ScreenshotPath(const std::tm& t)
{
  char name[96];
  std::snprintf(name, sizeof(name), "Screenshot_%04d-%02d-%02d_(%02d-%02d-%02d).png", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return ScreenshotsFolder() + name;
}

std::string SaveStagingPath()
{
  return SavesFolder() + ".vkstmp-" + std::to_string(getpid()) + ".st";
}

std::string LoadStagingPath()
{
  return SavesFolder() + ".vktmp-" + std::to_string(getpid()) + ".st";
}

namespace
{
  // This process's thumbnail files start with it.
  std::string ThumbnailPrefix() { return ".vkthumb-" + std::to_string(getpid()) + "-"; }
}

std::string ThumbnailPath(unsigned request)
{
  return SavesFolder() + ThumbnailPrefix() + std::to_string(request) + ".png";
}

void RemoveThumbnailStaging()
{
  const std::string prefix = ThumbnailPrefix();
  std::error_code error;
  std::filesystem::directory_iterator entries(SavesFolder(), error);
  if (error)
    return;
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : entries)
    if (entry.path().filename().string().starts_with(prefix))
      stale.push_back(entry.path());
  // Files only: a folder of that name was never one of them.
  for (const auto& path : stale)
  {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      unlink(path.c_str());
  }
}

namespace
{
  std::string StagingLockName(long pid) { return ".vkstage-" + std::to_string(pid) + ".lock"; }

  // The holds of this process and the lock they share; never destroyed, as a pending save
  // may hold one until the very end.
  struct StagingLockState
  {
    std::mutex mutex;
    unsigned holds = 0;
    std::string path;
    int fd = -1;
  };
  StagingLockState& StagingLock()
  {
    static StagingLockState* state = new StagingLockState;
    return *state;
  }

}

std::optional<long> StagingFileOwner(std::string_view name)
{
  struct Form
  {
    std::string_view prefix, suffix;
    bool counted;
  };
  static constexpr Form kForms[] = {
    { ".vkstmp-", ".st", false },
    { ".vktmp-", ".st", false },
    { ".vkthumb-", ".png", true },
    { ".vkstage-", ".lock", false },
  };
  for (const Form& form : kForms)
  {
    if (name.size() <= form.prefix.size() + form.suffix.size() || !name.starts_with(form.prefix) || !name.ends_with(form.suffix))
      continue;
    std::string_view middle = name.substr(form.prefix.size(), name.size() - form.prefix.size() - form.suffix.size());
    if (form.counted)
    {
      const size_t dash = middle.find('-');
      if (dash == std::string_view::npos || !ParseWrittenCounter(middle.substr(dash + 1)))
        return std::nullopt;
      middle = middle.substr(0, dash);
    }
    return ParseWrittenProcessId(middle);
  }
  return std::nullopt;
}

CStagingHold::CStagingHold()
{
  StagingLockState& lock = StagingLock();
  std::lock_guard<std::mutex> guard(lock.mutex);
  if (lock.holds++ == 0)
  {
    lock.path = SavesFolder() + StagingLockName(long(getpid()));
    lock.fd = HoldLockFile(lock.path);
  }
}

CStagingHold::~CStagingHold()
{
  StagingLockState& lock = StagingLock();
  std::lock_guard<std::mutex> guard(lock.mutex);
  if (--lock.holds == 0)
  {
    ReleaseLockFile(lock.path, lock.fd);
    lock.fd = -1;
  }
}

void RemoveLeftoversOfEndedSessions()
{
  const std::string saves = FolderIfAny(DataFolder::Saves, "Saves/");
  for (const std::string& folder :
       { saves, FolderIfAny(DataFolder::NVRAM, "NVRAM/"), FolderIfAny(DataFolder::Screenshots, "Screenshots/") })
    RemoveLeftoverTemporaries(folder);
  std::error_code error;
  std::filesystem::directory_iterator entries(saves, error);
  if (error)
    return;
  // This process's own are at work; asked of the lock, they would be taken where locks
  // are whole-process (NFS).
  const long self = long(getpid());
  std::map<long, std::vector<std::filesystem::path>> owned;
  for (const auto& entry : entries)
  {
    const std::string name = entry.path().filename().string();
    if (const std::optional<long> owner = StagingFileOwner(name); owner && *owner != self)
    {
      std::vector<std::filesystem::path>& files = owned[*owner];
      if (name != StagingLockName(*owner))
        files.push_back(entry.path());
    }
  }
  for (const auto& [owner, files] : owned)
  {
    const std::string lockPath = (std::filesystem::path(saves) / StagingLockName(owner)).string();
    const int lock = TakeAbandonedLockFile(lockPath);
    if (lock < 0)
      continue;
    for (const std::filesystem::path& file : files)
    {
      struct stat info;
      if (lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        unlink(file.c_str());
    }
    ReleaseLockFile(lockPath, lock);
  }
}

bool SaveSlotExists(const Game& game, unsigned slot)
{
  return Exists(ContainerSlotPath(game, slot)) || Exists(LegacySlotPath(game, slot));
}

unsigned FindHighestUsedSlot(const Game& game)
{
  for (unsigned slot = kListedSlots; slot >= 1; --slot)
    if (SaveSlotExists(game, slot))
      return slot;
  return 0;
}

unsigned NextSaveSlot(const Game& game, unsigned current)
{
  const unsigned c = current <= kListedSlots ? current : 0;
  for (unsigned i = 1; i <= kListedSlots; ++i)
  {
    const unsigned candidate = ((c + i - 1) % kListedSlots) + 1;
    if (!SaveSlotExists(game, candidate))
      return candidate;
  }
  return (c % kListedSlots) + 1;
}

int ParseSlotNumber(const std::filesystem::path& path)
{
  const std::string full = path.string();
  const size_t cut = full.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size())
    return -1;
  const std::string extension = name.substr(dot + 1);
  std::string digits;
  if (extension.compare(0, 3, "zst") == 0)
    digits = extension.substr(3);
  else if (extension.compare(0, 2, "st") == 0)
    digits = extension.substr(2);
  else
    return -1;
  if (digits.empty() || digits.size() > 2)
    return -1;
  int value = 0;
  for (char c : digits)
  {
    if (c < '0' || c > '9')
      return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool FileTimeOf(const std::string& path, int64_t& fileTime)
{
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return false;
  fileTime = (int64_t(info.st_mtim.tv_sec) + kFileTimeEpochOffset) * 10'000'000LL + int64_t(info.st_mtim.tv_nsec) / 100;
  return true;
}

int64_t CurrentFileTime()
{
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t(now.tv_sec) + kFileTimeEpochOffset) * 10'000'000LL + int64_t(now.tv_nsec) / 100;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
  bytes.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  // Kernel files report no size or a page (sysfs text files 4096, a DRM edid 0): the size
  // is only a hint, and the file is read until its end.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && info.st_size > 0)
    bytes.reserve(size_t(info.st_size));
  uint8_t chunk[16384];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok)
    bytes.clear();
  return ok;
}
