#include "Core/WholeFileWriter.h"
#include "Temporaries/LockedFiles.h"
#include "Temporaries/TemporaryNames.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  std::atomic<uint32_t> s_temporaryCounter{ 0 };
  std::atomic<WholeFileObserver> s_observer{ nullptr };

  void Tell(EWholeFileStep step, const std::string& path)
  {
    if (WholeFileObserver observer = s_observer.load(std::memory_order_acquire))
      observer(step, path);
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

  std::string FolderOf(const std::string& path)
  {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
  }

  // Makes the rename itself durable. A folder that cannot be opened for reading, or a file
  // system that does not sync folders, leaves it to the system; only a failed sync that
  // was tried is an error.
  int SyncFolder(const std::string& folder)
  {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return 0;
    int code = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
      code = errno;
    ::close(fd);
    if (code == 0)
      Tell(EWholeFileStep::SyncedFolder, folder);
    return code;
  }
}

void SetWholeFileObserver(WholeFileObserver observer)
{
  s_observer.store(observer, std::memory_order_release);
}

CWholeFileWriter::~CWholeFileWriter()
{
  Abandon();
}

bool CWholeFileWriter::Fail(int code)
{
  m_error = std::strerror(code);
  return false;
}

bool CWholeFileWriter::Open(const std::string& path)
{
  Abandon();
  m_error.clear();
  m_target = ResolveTarget(path);
  // A folder in the target's place could never be replaced; nothing is written for it.
  struct stat existing;
  const bool exists = ::stat(m_target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode))
    return Fail(EISDIR);

  // The process id and a counter make a name no other writer uses; a name taken all the
  // same (a leftover of an earlier process with the same id, or of a process with the same
  // id in another pid namespace) is passed over. The file stays locked until it has been
  // renamed, which keeps every sweep away from it.
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++)
  {
    m_temporary = Temporaries::TemporaryFileName(m_target, long(::getpid()), s_temporaryCounter++);
    int code = 0;
    fd = Temporaries::CreateLockedFile(m_temporary, code);
    if (fd < 0 && code != EEXIST)
    {
      m_temporary.clear();
      return Fail(code);
    }
  }
  if (fd < 0)
  {
    m_temporary.clear();
    return Fail(EEXIST);
  }

  // An existing file keeps its permissions, such as a settings file made private.
  if (exists && S_ISREG(existing.st_mode))
    (void)::fchmod(fd, existing.st_mode & 07777);

  m_stream = ::fdopen(fd, "wb");
  if (!m_stream)
  {
    const int code = errno;
    Abandon();
    ::close(fd);
    return Fail(code);
  }
  return true;
}

bool CWholeFileWriter::Write(const void* data, size_t count)
{
  if (!m_stream)
    return Fail(EBADF);
  if (count != 0 && std::fwrite(data, 1, count, m_stream) != count)
    return Fail(errno != 0 ? errno : EIO);
  return true;
}

bool CWholeFileWriter::Commit()
{
  if (!m_stream)
    return Fail(EBADF);
  int code = 0;
  if (std::fflush(m_stream) != 0)
    code = errno;
  else if (::fsync(::fileno(m_stream)) != 0)
    code = errno;
  if (code == 0)
  {
    Tell(EWholeFileStep::SyncedFile, m_temporary);
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
      code = errno;
  }
  if (code != 0)
  {
    Abandon();
    return Fail(code);
  }
  // The lock goes with the file's last descriptor, so the file is closed only once it
  // has its final name.
  m_temporary.clear();
  FILE* stream = m_stream;
  m_stream = nullptr;
  const int closeCode = std::fclose(stream) != 0 ? errno : 0;
  Tell(EWholeFileStep::Renamed, m_target);
  code = SyncFolder(FolderOf(m_target));
  if (code == 0)
    code = closeCode;
  return code == 0 || Fail(code);
}

void CWholeFileWriter::Abandon()
{
  // Removed while still locked: once let go, the name may soon be another writer's.
  if (!m_temporary.empty())
  {
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
  }
  if (m_stream)
  {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
}
