#include "Core/IniFileLock.h"

#include "Core/Logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{
  // Between tries: short enough that a lock let go is taken at once, long enough to cost
  // nothing while waiting.
  constexpr std::chrono::milliseconds kRetryPause{ 20 };
}

CIniFileLock::CIniFileLock(const std::string& path, const Util::Config::IniLockWait& wait)
{
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = (parent.empty() ? std::filesystem::path(".") : parent).string();
  m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_folder < 0)
  {
    LogDebug("Settings: '%s' could not be opened to lock it: %s\n", folder.c_str(), std::strerror(errno));
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  for (;;)
  {
    if (flock(m_folder, LOCK_EX | LOCK_NB) == 0)
    {
      m_state = EState::Held;
      return;
    }
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK)
    {
      LogDebug("Settings: '%s' could not be locked: %s\n", folder.c_str(), std::strerror(errno));
      break;
    }
    if (wait.giveUp && wait.giveUp())
    {
      m_state = EState::GaveUp;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
    {
      m_state = EState::Busy;
      break;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
  }
  close(m_folder);
  m_folder = -1;
}

CIniFileLock::~CIniFileLock()
{
  // Closing the only descriptor of the lock releases it.
  if (m_folder >= 0)
    close(m_folder);
}
