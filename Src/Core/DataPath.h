#pragma once
// The Data/ tree beside the executable and the process-wide paths made at start-up.

#include <string>

enum class DataFolder : int
{
  Analysis = 0,
  Config = 1,
  Cache = 2,
  Log = 3,
  NVRAM = 4,
  Saves = 5,
  SavesLegacy = 6,
  Screenshots = 7,
  SoundRecordings = 8,
  Assets = 9
};

const std::string& CachedExecutableDirectory();
std::string ExecutableDirectory();

// Executable folder + "Data/" + the kind's subfolder, always ending in '/'. The first
// time a path is returned its folders are created.
std::string DataPath(DataFolder kind);

void CreateDirectoryChain(const std::string& path);
int EnsureDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
std::string ResolveAgainstExecutableDirectory(const std::string& name);
std::string DefaultRomFolder();
