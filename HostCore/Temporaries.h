#pragma once
// The temporary files of the library's whole-file writes, named "<target>.tmp-<pid>-<n>"
// like the program's own: a name no other writer uses, and a way to tell when the writer
// that left one behind no longer runs.

#include <string>

namespace KestrelHostCore
{
  // The writer's process id when name has that form, else 0.
  long TemporaryFileWriter(const std::string& name);

  // Removes from folder (not its subfolders) every such file whose writer no longer runs;
  // those of running writers, this process's among them, are kept.
  void RemoveLeftoverTemporaries(const std::string& folder);

  // The folder a file is in ("." for a bare name).
  std::string FolderOf(const std::string& path);

  // Syncs the folder so that a rename in it survives a power cut: 0, or the reason the
  // sync failed. A folder that cannot be opened or a file system that does not sync
  // folders leaves it to the system.
  int SyncFolder(const std::string& folder);
}
