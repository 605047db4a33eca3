/*
 * Uses flock on temporary and lock files, so that a file's owner is told by its lock, not its pid.
 * Each step that trusts a file by name goes through LockWhileNamed. It takes the lock without
 * waiting, then checks that the name still leads to the same device and inode as the open
 * descriptor. Creating, removing and taking over lock files build on it. SeeRegularFile and
 * RemoveSeenFile make the same identity check without a lock.
 */
#include "Temporaries/LockedFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Temporaries
{
  namespace
  {
    bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
  }

  ELock LockWhileNamed(int fd, const std::string& path)
  {
    int result;
    // Only EINTR is retried; any other failure keeps its errno for the test below.
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    if (result != 0)
      return errno == EWOULDBLOCK ? ELock::Busy : ELock::Unsupported;
    struct stat opened {}, named {};
    // A lock on the descriptor says nothing about the name. If a sweep unlinked the file between
    // open and flock, the lock is on a file no name reaches, and the check gives Busy.
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
      return ELock::Held;
    return ELock::Busy;
  }

  int CreateLockedFile(const std::string& path, int& error)
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
      error = errno;
      return -1;
    }
    // Unsupported counts as success here: the O_EXCL creation alone has made the name this
    // process's.
    if (LockWhileNamed(fd, path) != ELock::Busy)
    {
      error = 0;
      return fd;
    }
    ::close(fd);
    error = EEXIST;
    return -1;
  }

  bool RemoveUnlockedFile(const std::string& path)
  {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode))
      return false;
    // A lock over NFS needs a file open for writing; a file made read-only is still locked
    // where locks are local.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A read-only file refuses O_RDWR with EACCES, and a read-only descriptor still takes a local
    // flock.
    if (fd < 0 && errno == EACCES)
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return false;
    struct stat opened {};
    // The type is checked on what was opened, and unlink runs only once the lock is held and the
    // name still leads to that file.
    const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockWhileNamed(fd, path) == ELock::Held &&
                         ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
  }

  int TakeAbandonedLockFile(const std::string& path)
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
      return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockWhileNamed(fd, path) == ELock::Held)
      return fd;
    ::close(fd);
    return -1;
  }

  void ReleaseLockFile(const std::string& path, int fd)
  {
    if (fd < 0)
      return;
    ::unlink(path.c_str());
    ::close(fd);
  }

  std::optional<SeenFile> SeeRegularFile(const std::string& path)
  {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      return std::nullopt;
    return SeenFile{ info.st_dev, info.st_ino };
  }

  bool RemoveSeenFile(const std::string& path, const SeenFile& seen)
  {
    const std::optional<SeenFile> now = SeeRegularFile(path);
    return now && now->device == seen.device && now->inode == seen.inode && ::unlink(path.c_str()) == 0;
  }
}
