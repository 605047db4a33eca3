/*
 * Helps whole-file writes: it clears a target's leftover temporary files, finds the folder of a
 * path and syncs a folder after a rename.
 */
#include "Temporaries.h"

#include "Temporaries/LeftoverSweep.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace KestrelHostCore
{
  void RemoveLeftoverTemporariesOf(const std::string& target)
  {
    const std::string targetName = std::filesystem::path(target).filename().string();
    // A path ending in a separator has no file name, so no temporary file can match it.
    if (targetName.empty())
      return;
    Temporaries::RemoveLeftoverTemporaries(FolderOf(target), [&targetName](std::string_view name) { return name == targetName; });
  }

  std::string FolderOf(const std::string& path)
  {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
  }

  int SyncFolder(const std::string& folder)
  {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return 0;
    int error = 0;
    // EINVAL and EROFS mean the file system does not sync folders, and both count as success. Any
    // other errno is returned.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      error = errno;
    ::close(fd);
    return error;
  }
}
