#include "Core/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
  std::atomic<unsigned> s_tempCounter{ 0 };

  bool Fail(std::string* error, int code)
  {
    if (error)
      *error = std::strerror(code);
    return false;
  }

  bool WriteAll(int fd, const char* data, size_t size)
  {
    while (size > 0)
    {
      ssize_t written = ::write(fd, data, size);
      if (written < 0)
      {
        if (errno == EINTR)
          continue;
        return false;
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  // A link is followed so that the file it names is replaced, not the link itself.
  std::string ResolveTarget(const std::string& path)
  {
    std::error_code ignored;
    if (std::filesystem::is_symlink(path, ignored))
    {
      std::filesystem::path target = std::filesystem::weakly_canonical(path, ignored);
      if (!ignored && !target.empty())
        return target.string();
    }
    return path;
  }
}

bool ReplaceFileAtomically(const std::string& requestedPath, const std::string& bytes, std::string* error)
{
  const std::string path = ResolveTarget(requestedPath);
  std::string tempPath;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++)
  {
    tempPath = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(s_tempCounter++);
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return Fail(error, errno);
  }
  if (fd < 0)
    return Fail(error, EEXIST);

  // An existing file keeps its permissions.
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0)
    (void)::fchmod(fd, existing.st_mode & 07777);

  int code = 0;
  if (!WriteAll(fd, bytes.data(), bytes.size()))
    code = errno;
  else if (::fsync(fd) != 0)
    code = errno;
  if (::close(fd) != 0 && code == 0)
    code = errno;
  if (code == 0 && std::rename(tempPath.c_str(), path.c_str()) != 0)
    code = errno;
  if (code != 0)
  {
    ::unlink(tempPath.c_str());
    return Fail(error, code);
  }
  return true;
}

std::string ToCrLfLineEnds(const std::string& text)
{
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  for (char c : text)
  {
    if (c == '\n')
      result.push_back('\r');
    result.push_back(c);
  }
  return result;
}
