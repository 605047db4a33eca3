#include "FileIo.h"

#include "HostError.h"
#include "Temporaries.h"
#include "Temporaries/LockedFiles.h"
#include "Temporaries/TemporaryNames.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace KestrelHostCore
{
  std::string ErrnoText(int error)
  {
    char buffer[256];
    // The GNU variant may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof(buffer));
    return text ? std::string(text) : std::string("error ") + std::to_string(error);
  }

  namespace
  {
    [[noreturn]] void FailFile(const char* what, const std::string& path, int error)
    {
      Fail(std::string(what) + " '" + path + "': " + ErrnoText(error) + ".");
    }
  }

  CFile::CFile(CFile&& other) noexcept : m_file(std::exchange(other.m_file, nullptr)), m_path(std::move(other.m_path)) {}

  CFile& CFile::operator=(CFile&& other) noexcept
  {
    if (this != &other)
    {
      Close();
      m_file = std::exchange(other.m_file, nullptr);
      m_path = std::move(other.m_path);
    }
    return *this;
  }

  CFile::~CFile() { Close(); }

  CFile CFile::OpenRead(const std::string& path)
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      FailFile("Cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
      const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
      ::close(fd);
      FailFile("Cannot read", path, error);
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
    {
      const int error = errno;
      ::close(fd);
      FailFile("Cannot open", path, error);
    }
    return CFile(file, path);
  }

  CFile CFile::CreateExclusive(const std::string& path, const std::string& shownAs)
  {
    int error = 0;
    CFile created = TryCreateExclusive(path, shownAs, error);
    if (!created.Get())
      FailFile("Cannot create", shownAs.empty() ? path : shownAs, error);
    return created;
  }

  CFile CFile::TryCreateExclusive(const std::string& path, const std::string& shownAs, int& error)
  {
    const int fd = Temporaries::CreateLockedFile(path, error);
    if (fd < 0)
      return CFile();
    FILE* file = ::fdopen(fd, "w+b");
    if (!file)
    {
      error = errno;
      ::unlink(path.c_str());
      ::close(fd);
      return CFile();
    }
    error = 0;
    return CFile(file, shownAs.empty() ? path : shownAs);
  }

  uint64_t CFile::Length() const
  {
    struct stat info {};
    if (!m_file || ::fstat(::fileno(m_file), &info) != 0)
      FailFile("Cannot measure", m_path, m_file ? errno : EBADF);
    return static_cast<uint64_t>(info.st_size);
  }

  size_t CFile::ReadSome(void* buffer, size_t count)
  {
    const size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count && std::ferror(m_file))
      FailFile("Cannot read", m_path, errno);
    return got;
  }

  void CFile::ReadExactly(void* buffer, size_t count)
  {
    if (ReadSome(buffer, count) != count)
      Fail("Unexpected end of file in '" + m_path + "'.");
  }

  void CFile::Write(const void* data, size_t count)
  {
    if (count != 0 && std::fwrite(data, 1, count, m_file) != count)
      FailFile("Cannot write", m_path, errno);
  }

  void CFile::Sync()
  {
    if (!m_file)
      FailFile("Cannot write", m_path, EBADF);
    int error = 0;
    if (std::fflush(m_file) != 0)
      error = errno;
    if (error == 0 && ::fsync(::fileno(m_file)) != 0)
      error = errno;
    if (error != 0)
      FailFile("Cannot write", m_path, error);
  }

  void CFile::CloseChecked()
  {
    FILE* file = std::exchange(m_file, nullptr);
    if (file && std::fclose(file) != 0)
      FailFile("Cannot write", m_path, errno);
  }

  void CFile::Close() noexcept
  {
    if (m_file)
      std::fclose(std::exchange(m_file, nullptr));
  }

  namespace
  {
    std::atomic<uint32_t> s_temporaryCounter{0};

    // A target reached through a symbolic link is replaced where the link points, so
    // that the link itself survives.
    std::string ResolveLink(std::string target)
    {
      std::error_code error;
      if (std::filesystem::is_symlink(target, error))
      {
        const std::filesystem::path resolved = std::filesystem::canonical(target, error);
        if (!error)
          return resolved.string();
      }
      return target;
    }
  }

  CReplacingFile::CReplacingFile(std::string target) : m_target(ResolveLink(std::move(target)))
  {
    RemoveLeftoverTemporariesOf(m_target);
    // The process id and a counter make a name no other writer uses; a name taken all the
    // same (a leftover of an earlier process with the same id, or of one with the same id
    // in another pid namespace) is passed over. The file stays locked until it has its
    // final name, which keeps every sweep away from it.
    for (int attempt = 0;; attempt++)
    {
      m_temporary = Temporaries::TemporaryFileName(m_target, long(::getpid()), s_temporaryCounter++);
      int error = 0;
      m_file = CFile::TryCreateExclusive(m_temporary, m_target, error);
      if (m_file.Get())
        return;
      if (error != EEXIST || attempt == 99)
        FailFile("Cannot create", m_target, error);
    }
  }

  CReplacingFile::~CReplacingFile()
  {
    // Removed while still locked: once let go, the name may soon be another writer's.
    if (!m_committed)
    {
      ::unlink(m_temporary.c_str());
      m_file.Close();
    }
  }

  void CReplacingFile::Commit()
  {
    // Keep the permissions of the file being replaced, such as a settings file the
    // user has made private.
    struct stat info {};
    if (::stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && m_file.Get())
      ::fchmod(::fileno(m_file.Get()), info.st_mode & 07777);
    m_file.Sync();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
      FailFile("Cannot replace", m_target, errno);
    m_committed = true;
    // The lock goes with the file's last descriptor, so the file is closed only once it
    // has its final name.
    m_file.CloseChecked();
    // The new name reaches the disk only with its folder.
    if (const int error = SyncFolder(FolderOf(m_target)); error != 0)
      FailFile("Cannot sync the folder of", m_target, error);
  }
}
