#include "Session/SaveSlots.h"

#include "Core/DataPath.h"
#include "Core/LeftoverTemporaries.h"
#include "Games/Game.h"
#include "Temporaries/LockedFiles.h"
#include "Temporaries/TemporaryNames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/random.h>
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

namespace
{
  constexpr size_t kTagLength = 16;
  constexpr std::string_view kThumbnailPrefix = ".vkthumb-";
  constexpr std::string_view kThumbnailSuffix = ".png";

  // Digits as std::to_string writes them, from 0 to limit.
  bool IsWrittenNumber(std::string_view text, uint32_t limit)
  {
    const std::optional<uint32_t> value = Temporaries::ParseWrittenCounter(text);
    return value && *value <= limit;
  }

  bool IsTag(std::string_view text)
  {
    return text.size() == kTagLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }

  std::string DrawTag()
  {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof(bits), 0) != ssize_t(sizeof(bits)))
    {
      // Without the kernel's randomness, the time and the process still tell copies apart;
      // the exclusive lock file makes sure of it.
      bits = (uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(getpid()) << 40)) *
             0x9E3779B97F4A7C15ull;
    }
    char text[kTagLength + 1];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(bits));
    return text;
  }

  // This process's tag, its holds and the lock they share; never destroyed, as a pending
  // save may hold one until the very end.
  struct StagingState
  {
    std::mutex mutex;
    long pid = 0;  // the process the tags are this one's in
    std::string tag;
    std::vector<std::string> tags;  // every tag this process has used
    unsigned holds = 0;
    std::string lockPath;
    int fd = -1;
  };
  StagingState& Staging()
  {
    static StagingState* state = new StagingState;
    return *state;
  }

  void DrawNewTag(StagingState& state)
  {
    state.tag = DrawTag();
    state.tags.push_back(state.tag);
  }

  // The tag, drawn at the first use; with the mutex held. A child forked from a process that
  // had one draws its own: the tag and the hold are the parent's.
  const std::string& CurrentTag(StagingState& state)
  {
    const long self = long(getpid());
    if (state.pid != self)
    {
      if (state.fd >= 0)
        close(state.fd);
      state.pid = self;
      state.tags.clear();
      state.holds = 0;
      state.fd = -1;
      DrawNewTag(state);
    }
    return state.tag;
  }

  std::string StagingTag()
  {
    StagingState& state = Staging();
    std::lock_guard<std::mutex> guard(state.mutex);
    return CurrentTag(state);
  }

  std::string StagingLockName(std::string_view tag) { return ".vkstage-" + std::string(tag) + ".lock"; }
}

std::string LoadStagingPath()
{
  return SavesFolder() + ".vktmp-" + StagingTag() + ".st";
}

std::string ThumbnailPath(unsigned request)
{
  return SavesFolder() + std::string(kThumbnailPrefix) + StagingTag() + "-" + std::to_string(request) +
         std::string(kThumbnailSuffix);
}

std::optional<std::string> StagingFileOwner(std::string_view name)
{
  struct Form
  {
    std::string_view prefix, suffix;
    bool counted;
  };
  static constexpr Form kForms[] = {
    { kThumbnailPrefix, kThumbnailSuffix, true },
    { ".vktmp-", ".st", false },
    { ".vkstage-", ".lock", false },
  };
  for (const Form& form : kForms)
  {
    if (name.size() < form.prefix.size() + kTagLength + form.suffix.size() || !name.starts_with(form.prefix) ||
        !name.ends_with(form.suffix))
      continue;
    const std::string_view middle = name.substr(form.prefix.size(), name.size() - form.prefix.size() - form.suffix.size());
    const std::string_view tag = middle.substr(0, kTagLength);
    const std::string_view rest = middle.substr(kTagLength);
    const bool exact = form.counted ? rest.starts_with('-') && Temporaries::ParseWrittenCounter(rest.substr(1)) : rest.empty();
    if (IsTag(tag) && exact)
      return std::string(tag);
    return std::nullopt;
  }
  return std::nullopt;
}

bool IsSavesFileName(std::string_view name)
{
  if (StagingFileOwner(name))
    return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return false;
  std::string_view extension = name.substr(dot + 1);
  if (extension.starts_with("zst"))
    extension.remove_prefix(3);
  else if (extension.starts_with("st"))
    extension.remove_prefix(2);
  else
    return false;
  return IsWrittenNumber(extension, 99);
}

bool IsNvramFileName(std::string_view name)
{
  return name.size() > 3 && name.ends_with(".nv");
}

bool IsScreenshotFileName(std::string_view name)
{
  // '9' stands for a digit, as ScreenshotPath writes them.
  constexpr std::string_view kForm = "Screenshot_9999-99-99_(99-99-99)";
  if (name.size() < kForm.size())
    return false;
  for (size_t i = 0; i < kForm.size(); i++)
    if (kForm[i] == '9' ? (name[i] < '0' || name[i] > '9') : name[i] != kForm[i])
      return false;
  std::string_view rest = name.substr(kForm.size());
  if (!rest.ends_with(".png"))
    return false;
  rest.remove_suffix(4);
  // A second screenshot within the same second: "_2", "_3", ...
  if (rest.empty())
    return true;
  return rest.starts_with('_') && IsWrittenNumber(rest.substr(1), 9999) && rest != "_0" && rest != "_1";
}

void RemoveThumbnailStaging()
{
  std::vector<std::string> tags;
  {
    StagingState& state = Staging();
    std::lock_guard<std::mutex> guard(state.mutex);
    CurrentTag(state);
    tags = state.tags;
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(SavesFolder(), error);
  if (error)
    return;
  std::vector<std::string> stale;
  for (const auto& entry : entries)
  {
    const std::string name = entry.path().filename().string();
    const std::optional<std::string> owner = name.starts_with(kThumbnailPrefix) ? StagingFileOwner(name) : std::nullopt;
    if (owner && std::find(tags.begin(), tags.end(), *owner) != tags.end())
      stale.push_back(entry.path().string());
  }
  // Files only: a folder of that name was never one of them.
  for (const std::string& path : stale)
    if (const std::optional<Temporaries::SeenFile> seen = Temporaries::SeeRegularFile(path))
      Temporaries::RemoveSeenFile(path, *seen);
}

CStagingHold::CStagingHold()
{
  StagingState& state = Staging();
  std::lock_guard<std::mutex> guard(state.mutex);
  CurrentTag(state);
  if (state.holds++ != 0)
    return;
  // A tag whose lock file is there already is another process's, or a sweep is taking this
  // one's leftovers: a new tag is drawn. Where no lock file can be made at all (no folder),
  // the staging files go without one.
  for (int attempt = 0; attempt < 16; attempt++)
  {
    state.lockPath = SavesFolder() + StagingLockName(state.tag);
    int error = 0;
    state.fd = Temporaries::CreateLockedFile(state.lockPath, error);
    if (state.fd >= 0 || error != EEXIST)
      return;
    DrawNewTag(state);
  }
}

CStagingHold::~CStagingHold()
{
  StagingState& state = Staging();
  std::lock_guard<std::mutex> guard(state.mutex);
  CurrentTag(state);
  if (state.holds == 0 || --state.holds != 0)
    return;
  Temporaries::ReleaseLockFile(state.lockPath, state.fd);
  state.fd = -1;
}

void RemoveLeftoversOfEndedSessions()
{
  const std::string saves = FolderIfAny(DataFolder::Saves, "Saves/");
  RemoveLeftoverTemporaries(saves, IsSavesFileName);
  RemoveLeftoverTemporaries(FolderIfAny(DataFolder::NVRAM, "NVRAM/"), IsNvramFileName);
  RemoveLeftoverTemporaries(FolderIfAny(DataFolder::Screenshots, "Screenshots/"), IsScreenshotFileName);
  if (saves.empty())
    return;
  std::error_code error;
  std::filesystem::directory_iterator entries(saves, error);
  if (error)
    return;
  std::vector<std::string> own;
  {
    StagingState& state = Staging();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.pid == long(getpid()))
      own = state.tags;
  }
  // The staging files of each tag as they are now, and whether its lock file is there. This
  // process's own are at work; asked of the lock, they would be taken where locks are
  // whole-process (NFS).
  struct Owned
  {
    std::vector<std::pair<std::string, Temporaries::SeenFile>> files;
    bool lockThere = false;
  };
  std::map<std::string, Owned> owned;
  for (const auto& entry : entries)
  {
    const std::string name = entry.path().filename().string();
    const std::optional<std::string> owner = StagingFileOwner(name);
    if (!owner || std::find(own.begin(), own.end(), *owner) != own.end())
      continue;
    Owned& files = owned[*owner];
    if (name == StagingLockName(*owner))
      files.lockThere = true;
    else if (const std::optional<Temporaries::SeenFile> seen = Temporaries::SeeRegularFile(entry.path().string()))
      files.files.emplace_back(entry.path().string(), *seen);
  }
  // The files seen go, and no other: a file made under one of the names since is not one
  // that was looked at.
  for (const auto& [owner, files] : owned)
  {
    const std::string lockPath = (std::filesystem::path(saves) / StagingLockName(owner)).string();
    const int lock = Temporaries::TakeAbandonedLockFile(lockPath);
    if (lock < 0)
      continue;
    for (const auto& [path, seen] : files.files)
      if (Temporaries::RemoveSeenFile(path, seen))
        LogLeftoverRemoved(path);
    Temporaries::ReleaseLockFile(lockPath, lock);
    if (files.lockThere)
      LogLeftoverRemoved(lockPath);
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
