#include "Temporaries.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestrelHostCore
{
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
    const std::optional<uint64_t> pid = WrittenNumber(rest.substr(0, dash), kHighestProcessId);
    const std::optional<uint64_t> counter = WrittenNumber(rest.substr(dash + 1), UINT32_MAX);
    if (!pid || *pid == 0 || !counter)
      return std::nullopt;
    return TemporaryName{marker, long(*pid), uint32_t(*counter)};
  }

  int CreateLockedTemporaryFile(const std::string& path, int& error)
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
      error = errno;
      return -1;
    }
    error = 0;
    // A file system without locks keeps the file from every sweep, which cannot lock it
    // either. A lock held already is a sweep's that found the file before this lock, and
    // a file no longer under its name was removed by one: the name is given up either way.
    if (LockFile(fd, LOCK_EX | LOCK_NB) != 0)
    {
      if (errno != EWOULDBLOCK)
        return fd;
    }
    else
    {
      struct stat opened {}, named {};
      if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(opened, named))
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
    if (fd < 0 && errno == EACCES)
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return false;
    bool removed = false;
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockFile(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named))
      removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
  }

  void RemoveLeftoverTemporariesOf(const std::string& target)
  {
    namespace fs = std::filesystem;
    const std::string targetName = fs::path(target).filename().string();
    if (targetName.empty())
      return;
    std::error_code error;
    fs::directory_iterator it(FolderOf(target), error);
    if (error)
      return;
    const long self = long(::getpid());
    for (; it != fs::directory_iterator(); it.increment(error))
    {
      const std::string name = it->path().filename().string();
      const std::optional<TemporaryName> parts = ParseTemporaryFileName(name);
      // This process's own files are its writers' at work. Asked of the lock alone, they
      // would be taken where locks are whole-process (NFS), and the lock let go with them.
      if (parts && parts->Pid != self && std::string_view(name).substr(0, parts->TargetLength) == targetName)
        RemoveUnlockedFile(it->path().string());
    }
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
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      error = errno;
    ::close(fd);
    return error;
  }
}
