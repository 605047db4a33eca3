#include "Core/LeftoverTemporaries.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
  constexpr std::string_view kMarker = ".tmp-";

  // A decimal number as std::to_string writes it: digits, no leading zero, at most limit.
  std::optional<uint64_t> WrittenNumber(std::string_view text, uint64_t limit)
  {
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
      return std::nullopt;
    uint64_t value = 0;
    for (char c : text)
    {
      if (c < '0' || c > '9')
        return std::nullopt;
      value = value * 10 + uint64_t(c - '0');
    }
    if (value > limit)
      return std::nullopt;
    return value;
  }

  bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

  int LockFile(int fd, int how)
  {
    int result;
    while ((result = ::flock(fd, how)) != 0 && errno == EINTR)
    {
    }
    return result;
  }
}

std::optional<long> ParseWrittenProcessId(std::string_view text)
{
  const std::optional<uint64_t> pid = WrittenNumber(text, kHighestProcessId);
  if (!pid || *pid == 0)
    return std::nullopt;
  return long(*pid);
}

std::optional<uint32_t> ParseWrittenCounter(std::string_view text)
{
  const std::optional<uint64_t> counter = WrittenNumber(text, UINT32_MAX);
  if (!counter)
    return std::nullopt;
  return uint32_t(*counter);
}

std::string TemporaryFileName(const std::string& target, long pid, uint32_t counter)
{
  return target + std::string(kMarker) + std::to_string(pid) + "-" + std::to_string(counter);
}

std::optional<TemporaryName> ParseTemporaryFileName(std::string_view name)
{
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string_view::npos || marker == 0)
    return std::nullopt;
  const std::string_view rest = name.substr(marker + kMarker.size());
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const std::optional<long> pid = ParseWrittenProcessId(rest.substr(0, dash));
  const std::optional<uint32_t> counter = ParseWrittenCounter(rest.substr(dash + 1));
  if (!pid || !counter)
    return std::nullopt;
  return TemporaryName{ marker, *pid, *counter };
}

int CreateLockedTemporaryFile(const std::string& path)
{
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return -1;
  // A file system without locks keeps the file from every sweep, which cannot lock it
  // either. A lock held already is a sweep's that found the file before this lock, and a
  // file no longer under its name was removed by one: the name is given up either way.
  if (LockFile(fd, LOCK_EX | LOCK_NB) != 0)
  {
    if (errno != EWOULDBLOCK)
      return fd;
  }
  else
  {
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(opened, named))
      return fd;
  }
  ::close(fd);
  errno = EEXIST;
  return -1;
}

bool RemoveUnlockedFile(const std::string& path)
{
  struct stat seen;
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode))
    return false;
  // A lock over NFS needs a file open for writing; a file made read-only is still locked
  // where locks are local.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool removed = false;
  struct stat opened, named;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockFile(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
    removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

void RemoveLeftoverTemporaries(const std::string& folder)
{
  namespace fs = std::filesystem;
  // No folder is no folder: never the current one, which may be the player's.
  if (folder.empty())
    return;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error)
    return;
  const long self = long(::getpid());
  for (; it != fs::directory_iterator(); it.increment(error))
  {
    const std::optional<TemporaryName> name = ParseTemporaryFileName(it->path().filename().string());
    // This process's own files are its writers' at work. Asked of the lock alone, they
    // would be taken where locks are whole-process (NFS), and the lock let go with them.
    if (name && name->pid != self)
      RemoveUnlockedFile(it->path().string());
  }
}

namespace
{
  // The lock file at path, locked by this descriptor and still under that name: the
  // descriptor, else -1; busy when another holds it or it went while it was taken.
  int LockNamedFile(const std::string& path, bool& busy)
  {
    busy = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
      return -1;
    struct stat opened, named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
    {
      if (LockFile(fd, LOCK_EX | LOCK_NB) != 0)
        busy = errno == EWOULDBLOCK;
      else if (::lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
        return fd;
      else
        busy = true;
    }
    ::close(fd);
    return -1;
  }
}

int HoldLockFile(const std::string& path)
{
  // A sweep holds a lock file only while it removes it; a copy with this process's id in
  // another pid namespace holds it for good, and its files are then this process's too.
  for (int attempt = 0; attempt < 100; attempt++)
  {
    bool busy = false;
    const int fd = LockNamedFile(path, busy);
    if (fd >= 0 || !busy)
      return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

int TakeAbandonedLockFile(const std::string& path)
{
  bool busy = false;
  return LockNamedFile(path, busy);
}

void ReleaseLockFile(const std::string& path, int fd)
{
  if (fd < 0)
    return;
  ::unlink(path.c_str());
  ::close(fd);
}
