#pragma once
// The temporary files of the library's whole-file writes, named "<target>.tmp-<pid>-<n>"
// like the program's own. A writer holds a lock on its temporary file until the file has
// its final name, so one that can be locked was left by a writer that no longer runs,
// whatever machine or pid namespace that writer ran in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KestrelHostCore
{
  // The highest process id a Linux kernel hands out (PID_MAX_LIMIT).
  inline constexpr long kHighestProcessId = 4194304;

  struct TemporaryName
  {
    size_t TargetLength = 0;  // the bytes of the name before ".tmp-"
    long Pid = 0;
    uint32_t Counter = 0;
  };

  // The name a writer in process pid gives its counter-th temporary file for target.
  std::string TemporaryFileName(const std::string& target, long pid, uint32_t counter);

  // The parts of name when it is exactly such a name: a target of at least one byte, a
  // process id from 1 to kHighestProcessId and a counter up to 2^32 - 1, both decimal
  // without leading zeros.
  std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name);

  // Creates the file exclusively, for reading and writing, and locks it for its writer:
  // the descriptor, or -1 with the reason in error. EEXIST also when a sweep took the new
  // file before the lock, so that the caller goes on to another name.
  int CreateLockedTemporaryFile(const std::string& path, int& error);

  // Removes the regular file at path when nobody holds its lock. True when removed.
  bool RemoveUnlockedFile(const std::string& path);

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
