#pragma once
// Where the user's files live. An installed program (in <prefix>/lib/kestrel/) keeps its
// settings in $XDG_CONFIG_HOME/kestrel/ and everything else in $XDG_DATA_HOME/kestrel/;
// anywhere else, or with kPortableMarker or a Data/ folder beside it, the program keeps
// everything in Data/ beside itself.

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

// The file whose presence beside an installed program asks for the portable layout.
inline constexpr char kPortableMarker[] = "portable.txt";

struct DataLayout
{
  bool portable = true;
  std::string configFolder; // ends in '/'
  std::string dataFolder;   // ends in '/'; the subfolders of the other kinds lie below it
};

// The layout for a program in executableDirectory (ending in '/'), given the XDG base
// folders (empty when unknown, which keeps the portable layout).
DataLayout ChooseDataLayout(const std::string& executableDirectory, const std::string& configHome,
                            const std::string& dataHome);
// This process's layout, chosen once.
const DataLayout& CurrentDataLayout();
std::string DataFolderPath(const DataLayout& layout, DataFolder kind);
// A path from the settings or the command line: absolute paths stay; a portable layout
// resolves the rest against the program's folder, an installed one maps "Data/Config/..."
// and "Data/..." into its folders and puts any other relative name below its data folder.
std::string ResolveUserPath(const DataLayout& layout, const std::string& executableDirectory,
                            const std::string& name);

const std::string& CachedExecutableDirectory();
std::string ExecutableDirectory();

// The kind's folder in this process's layout, always ending in '/'. The first time a
// path is returned its folders are created.
std::string DataPath(DataFolder kind);

void CreateDirectoryChain(const std::string& path);
// Makes the folder and its missing parents. 0 once it is there, else the reason of the step
// that failed, as an errno: the folder that could not be made (a read-only or full file
// system, no permission), ENOTDIR where a file stands in the way.
int EnsureDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
// ResolveUserPath in this process's layout.
std::string ResolveAgainstExecutableDirectory(const std::string& name);
std::string DefaultRomFolder();
