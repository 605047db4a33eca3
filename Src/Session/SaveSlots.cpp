#include "Session/SaveSlots.h"

#include "Core/DataPath.h"
#include "Core/LeftoverTemporaries.h"
#include "Games/Game.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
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
  for (const auto& path : stale)
    std::filesystem::remove(path, error);
}

namespace
{
  // The process in a staging or thumbnail file's name (".vkstmp-<pid>.st",
  // ".vktmp-<pid>.st", ".vkthumb-<pid>-<n>.png"), or 0.
  long StagingFileOwner(const std::string& name)
  {
    for (const std::string prefix : { ".vkstmp-", ".vktmp-", ".vkthumb-" })
    {
      if (!name.starts_with(prefix))
        continue;
      size_t end = prefix.size();
      while (end < name.size() && end - prefix.size() < 10 && name[end] >= '0' && name[end] <= '9')
        end++;
      if (end == prefix.size() || end == name.size() || (name[end] != '.' && name[end] != '-'))
        return 0;
      return std::stol(name.substr(prefix.size(), end - prefix.size()));
    }
    return 0;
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
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : entries)
    if (const long owner = StagingFileOwner(entry.path().filename().string()); owner != 0 && ProcessHasEnded(owner))
      stale.push_back(entry.path());
  for (const auto& path : stale)
    std::filesystem::remove(path, error);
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
