#include "Core/DataPath.h"
#include "Core/UserFolders.h"
#include "OSD/ExecutablePath.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace
{
  // The original platform's path buffer: a longer executable name leaves the folder
  // unknown and every Data path relative.
  constexpr size_t kMaxPath = 260;

  std::mutex s_pathsMutex;
  std::vector<std::string> s_returnedPaths;

  const char* Subfolder(DataFolder kind)
  {
    switch (kind)
    {
    case DataFolder::Analysis: return "Analysis/";
    case DataFolder::Config: return "Config/";
    case DataFolder::Cache: return "Cache/";
    case DataFolder::NVRAM: return "NVRAM/";
    case DataFolder::Saves: return "Saves/";
    case DataFolder::SavesLegacy: return "Saves_Legacy/";
    case DataFolder::Screenshots: return "Screenshots/";
    case DataFolder::SoundRecordings: return "Recordings/Sound/";
    case DataFolder::Assets: return "Assets/";
    default: return "";
    }
  }
}

const std::string& CachedExecutableDirectory()
{
  static const std::string folder = []() -> std::string {
    auto path = OSD::ExecutablePath();
    if (!path || path->empty() || path->size() >= kMaxPath)
      return {};
    size_t cut = path->find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path->substr(0, cut + 1);
  }();
  return folder;
}

std::string ExecutableDirectory()
{
  return CachedExecutableDirectory();
}

std::string DataPath(DataFolder kind)
{
  std::string path = CachedExecutableDirectory() + "Data/" + Subfolder(kind);
  std::lock_guard<std::mutex> lock(s_pathsMutex);
  if (std::find(s_returnedPaths.begin(), s_returnedPaths.end(), path) != s_returnedPaths.end())
    return path;
  CreateDirectoryChain(path);
  s_returnedPaths.push_back(path);
  return path;
}

void CreateDirectoryChain(const std::string& path)
{
  for (size_t i = 1; i < path.size(); i++)
  {
    if (path[i] == '/' || path[i] == '\\')
      mkdir(path.substr(0, i).c_str(), 0777);
  }
  if (!path.empty())
    mkdir(path.c_str(), 0777);
}

bool IsDirectory(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int EnsureDirectory(const std::string& path)
{
  if (IsDirectory(path))
    return 0;
  CreateDirectoryChain(path);
  return IsDirectory(path) ? 0 : -1;
}

std::string ResolveAgainstExecutableDirectory(const std::string& name)
{
  if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
    return name;
  if (name.size() >= 2 && name[1] == ':')
    return name;
  const std::string& folder = CachedExecutableDirectory();
  return folder.empty() ? name : folder + name;
}

std::string DefaultRomFolder()
{
  // ROM sets usually arrive as downloads.
  return UserDownloadFolder();
}
