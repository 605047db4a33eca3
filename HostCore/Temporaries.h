#pragma once
// The library's whole-file writes follow the temporary-file rules it shares with the
// program ("<target>.tmp-<pid>-<n>", locked by its writer until it has its final name).

#include <string>

namespace KestrelHostCore
{
  // Removes the temporary files of target ("<target>.tmp-<pid>-<n>" beside it) whose
  // writers no longer run. Nothing else: the library may be asked to write into any
  // folder, and files there that merely look like temporary files are the user's.
  void RemoveLeftoverTemporariesOf(const std::string& target);

  // The folder a file is in ("." for a bare name).
  std::string FolderOf(const std::string& path);

  // Syncs the folder so that a rename in it survives a power cut: 0, or the reason the
  // sync failed. A folder that cannot be opened or a file system that does not sync
  // folders leaves it to the system.
  int SyncFolder(const std::string& folder);
}
