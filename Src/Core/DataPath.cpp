/*
 * Decides once per process whether the user's files sit beside the executable or in the XDG base
 * folders, and maps folder kinds and user-given names into that choice. The executable's folder is
 * computed once. CurrentDataLayout then builds the layout once from it and the XDG homes, and both
 * DataPath and ResolveAgainstExecutableDirectory read that cached layout. DataPath also creates
 * each folder the first time it hands it out, remembering handed-out paths in a list guarded by a
 * mutex.
 */
#include "Core/DataPath.h"
#include "Core/UserFolders.h"
#include "OSD/ExecutablePath.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
  // Matched as a suffix of the executable's folder, so "/usr/lib/kestrel/" counts, while a folder
  // equal to the suffix alone does not.
  constexpr std::string_view kInstalledFolder = "/lib/kestrel/";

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
    // Log and any kind not listed get no subfolder, which yields the data folder itself.
    default: return "";
    }
  }
}

const std::string& CachedExecutableDirectory()
{
  // Built once, on first call, by a static initializer. The folder keeps its trailing separator,
  // so "/opt/x/lib/kestrel/kestrel" gives "/opt/x/lib/kestrel/"; an unknown path, one of kMaxPath
  // characters or more, or one without a separator gives the empty string.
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

DataLayout ChooseDataLayout(const std::string& executableDirectory, const std::string& configHome,
                            const std::string& dataHome)
{
  DataLayout layout;
  layout.portable = true;
  layout.configFolder = executableDirectory + "Data/Config/";
  layout.dataFolder = executableDirectory + "Data/";
  // Only a program in an installed layout (<prefix>/lib/kestrel/, whose folder is not the
  // user's to write) keeps the user's files in the XDG folders. A build folder, a copy
  // anywhere else, an installed copy marked portable and one that already keeps a Data/
  // folder beside itself all keep everything beside the program.
  const bool installedFolder = executableDirectory.size() > kInstalledFolder.size() &&
                               executableDirectory.compare(executableDirectory.size() - kInstalledFolder.size(),
                                                           kInstalledFolder.size(), kInstalledFolder) == 0;
  const bool marked = access((executableDirectory + kPortableMarker).c_str(), F_OK) == 0 ||
                      IsDirectory(executableDirectory + "Data");
  // Either XDG home being empty also keeps the portable layout.
  if (!installedFolder || marked || configHome.empty() || dataHome.empty())
    return layout;
  layout.portable = false;
  layout.configFolder = configHome + "/kestrel/";
  layout.dataFolder = dataHome + "/kestrel/";
  return layout;
}

const DataLayout& CurrentDataLayout()
{
  static const DataLayout layout =
    ChooseDataLayout(CachedExecutableDirectory(), UserConfigHome(), UserDataHome());
  return layout;
}

std::string DataFolderPath(const DataLayout& layout, DataFolder kind)
{
  if (kind == DataFolder::Config)
    return layout.configFolder;
  return layout.dataFolder + Subfolder(kind);
}

std::string ResolveUserPath(const DataLayout& layout, const std::string& executableDirectory,
                            const std::string& name)
{
  // A leading slash or backslash, or a drive letter such as "C:", marks an absolute name.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
    return name;
  if (name.size() >= 2 && name[1] == ':')
    return name;
  if (layout.portable)
    return executableDirectory.empty() ? name : executableDirectory + name;
  // Settings written for a portable copy name their files below "Data/"; an installed
  // program finds the same files in its own folders.
  static constexpr char kConfigPrefix[] = "Data/Config/";
  static constexpr char kDataPrefix[] = "Data/";
  // The longer prefix is tested first because "Data/" also matches it. So "Data/Config/a.ini"
  // becomes configFolder + "a.ini", "Data/NVRAM/b" becomes dataFolder + "NVRAM/b", and "roms"
  // becomes dataFolder + "roms".
  if (name.rfind(kConfigPrefix, 0) == 0)
    return layout.configFolder + name.substr(sizeof(kConfigPrefix) - 1);
  if (name.rfind(kDataPrefix, 0) == 0)
    return layout.dataFolder + name.substr(sizeof(kDataPrefix) - 1);
  return layout.dataFolder + name;
}

std::string DataPath(DataFolder kind)
{
  std::string path = DataFolderPath(CurrentDataLayout(), kind);
  // The lock covers the check, the creation and the record, so two threads asking for the same
  // kind create it once; a failed creation is still recorded and is not retried.
  std::lock_guard<std::mutex> lock(s_pathsMutex);
  if (std::find(s_returnedPaths.begin(), s_returnedPaths.end(), path) != s_returnedPaths.end())
    return path;
  CreateDirectoryChain(path);
  s_returnedPaths.push_back(path);
  return path;
}

void CreateDirectoryChain(const std::string& path)
{
  // Starting at 1 skips a leading '/', which would otherwise ask mkdir for an empty path. Each
  // prefix ending before a separator is made in turn, and failures, such as folders already there,
  // are ignored.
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
  if (path.empty() || IsDirectory(path))
    return 0;
  for (size_t i = 1; i <= path.size(); i++)
  {
    if (i < path.size() && path[i] != '/' && path[i] != '\\')
      continue;
    const std::string part = path.substr(0, i);
    // A failed mkdir is fine when the prefix is already a folder; an EEXIST on anything else means
    // a file stands there, reported as ENOTDIR.
    if (mkdir(part.c_str(), 0777) == 0)
      continue;
    const int error = errno;
    if (IsDirectory(part))
      continue;
    return error == EEXIST ? ENOTDIR : error;
  }
  return IsDirectory(path) ? 0 : ENOTDIR;
}

std::string ResolveAgainstExecutableDirectory(const std::string& name)
{
  return ResolveUserPath(CurrentDataLayout(), CachedExecutableDirectory(), name);
}

std::string DefaultRomFolder()
{
  // ROM sets usually arrive as downloads.
  return UserDownloadFolder();
}
