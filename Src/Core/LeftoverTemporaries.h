#pragma once
// Temporary files of whole-file writers ("<file>.tmp-<pid>-<n>") stay behind when a writer
// is killed half-way. A writer holds a lock on its temporary file from its creation until
// it has been renamed into place, so a temporary file that can be locked has no writer any
// more, whatever machine or pid namespace the writer runs in: a process id alone cannot
// tell that, since a copy in a container or on another machine sharing the folder has ids
// this process cannot see. Only names exactly as a writer makes them are taken, and only
// in the program's own folders.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The highest process id a Linux kernel hands out (PID_MAX_LIMIT); a larger number in a
// name was never a writer's.
inline constexpr long kHighestProcessId = 4194304;

struct TemporaryName
{
  size_t targetLength = 0;  // the bytes of the name before ".tmp-"
  long pid = 0;
  uint32_t counter = 0;
};

// A process id or a counter in a name as the program writes them (std::to_string): decimal
// digits without a leading zero, a process id from 1 to kHighestProcessId, a counter up to
// 2^32 - 1. Anything else is no name of the program's.
std::optional<long> ParseWrittenProcessId(std::string_view text);
std::optional<uint32_t> ParseWrittenCounter(std::string_view text);

// The name a writer in process pid gives its counter-th temporary file for target.
std::string TemporaryFileName(const std::string& target, long pid, uint32_t counter);

// The parts of name when it is exactly such a name: a target of at least one byte, a
// process id from 1 to kHighestProcessId and a counter up to 2^32 - 1, both decimal
// without leading zeros.
std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name);

// Creates the file at path exclusively, for reading and writing, and locks it for its
// writer. -1 with errno when it cannot be made; EEXIST also when a sweep took the new file
// before the lock, so that the caller goes on to another name.
int CreateLockedTemporaryFile(const std::string& path);

// Removes the regular file at path when nobody holds its lock. True when it was removed.
bool RemoveUnlockedFile(const std::string& path);

// Removes from folder (not its subfolders) every temporary file named as a writer names
// them whose writer no longer runs. Only for the program's own folders: a folder the
// player chose may hold files of theirs that merely look like temporary files.
void RemoveLeftoverTemporaries(const std::string& folder);

// Files that live on complete between their writer and their reader (the save flow's
// staging files) carry no writer's lock. Their process holds a lock file instead, for as
// long as it uses them; the same rule holds: a lock file nobody holds has no owner left.

// Creates or opens the lock file at path and locks it: the descriptor, to be kept until
// ReleaseLockFile, or -1 when it cannot be held (no folder, another process holds it).
int HoldLockFile(const std::string& path);
// For a sweep: the lock file at path, made if missing, locked when nobody holds it; -1
// when its owner is at work (or it cannot be told). The owner's files may then be removed
// before ReleaseLockFile.
int TakeAbandonedLockFile(const std::string& path);
// Removes the lock file while it is still held, then lets go of it.
void ReleaseLockFile(const std::string& path, int fd);
