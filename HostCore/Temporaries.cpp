#include "Temporaries.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace KestrelHostCore
{
  namespace
  {
    bool AllDigits(std::string_view text)
    {
      if (text.empty() || text.size() > 18)
        return false;
      for (char c : text)
        if (c < '0' || c > '9')
          return false;
      return true;
    }

    // A process we may not signal (another user's) still runs; only "no such process"
    // tells that the writer is gone.
    bool WriterGone(long pid)
    {
      if (pid == static_cast<long>(::getpid()))
        return false;
      return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
  }

  long TemporaryFileWriter(const std::string& name)
  {
    const size_t marker = name.rfind(".tmp-");
    if (marker == std::string::npos || marker == 0)
      return 0;
    const std::string_view rest = std::string_view(name).substr(marker + 5);
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1)))
      return 0;
    const long pid = std::stol(std::string(rest.substr(0, dash)));
    // Zero and ids beyond a pid_t would make kill() reach other processes than the writer.
    return pid > 0 && pid <= INT_MAX ? pid : 0;
  }

  void RemoveLeftoverTemporaries(const std::string& folder)
  {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
      return;
    for (; it != fs::directory_iterator(); it.increment(error))
    {
      const long pid = TemporaryFileWriter(it->path().filename().string());
      std::error_code typeError;
      if (pid == 0 || !it->is_regular_file(typeError))
        continue;
      // Asked right before the removal, so that the id has the least time to be reused.
      if (WriterGone(pid))
        ::unlink(it->path().c_str());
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
