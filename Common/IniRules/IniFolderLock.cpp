/*
 * Takes an exclusive flock on the folder that holds a settings file, polling without blocking
 * until the lock is had, the caller's giveUp says stop, or the time limit passes. The constructor
 * does all the work and leaves one EState outcome behind. An open or lock error leaves the state
 * Unlocked and puts the reason in m_problem. Only a held lock keeps its descriptor, and the
 * destructor closes it.
 */
#include "IniRules/IniFolderLock.h"

#include <algorithm>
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

namespace IniRules
{
  CIniFolderLock::CIniFolderLock(const std::string& path, std::chrono::milliseconds limit,
                                 const std::function<bool()>& giveUp)
  {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "settings.ini" has an empty parent, so its folder is taken as ".", the
    // current one.
    const std::string folder = (parent.empty() ? std::filesystem::path(".") : parent).string();
    m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
    {
      m_problem = "'" + folder + "' could not be opened to lock it: " + std::strerror(errno);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
      if (flock(m_folder, LOCK_EX | LOCK_NB) == 0)
      {
        m_state = EState::Held;
        return;
      }
      // A signal cut the call short, so the lock is tried again at once without a pause.
      if (errno == EINTR)
        continue;
      if (errno != EWOULDBLOCK)
      {
        m_problem = "'" + folder + "' could not be locked: " + std::strerror(errno);
        break;
      }
      if (giveUp && giveUp())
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
      // The pause never runs past the deadline: with 5 ms left, min(20 ms, 5 ms) sleeps 5 ms, so
      // the last try falls on the limit.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
    // Every outcome but Held ends here. Resetting to -1 keeps the destructor from closing the
    // descriptor a second time.
    close(m_folder);
    m_folder = -1;
  }

  CIniFolderLock::~CIniFolderLock()
  {
    // Closing the only descriptor of the lock releases it.
    if (m_folder >= 0)
      close(m_folder);
  }
}
