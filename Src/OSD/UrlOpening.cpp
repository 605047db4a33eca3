#include "OSD/UrlOpening.h"

#include "OSD/DetachedProcess.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <vector>

namespace
{
  constexpr const char* kHandler = "xdg-open";

  // Handlers whose opening was given up while they still ran; each later opening reaps the
  // ones that have ended, so none stays behind as a zombie for long. Never destroyed: an
  // opening held in a static may end after this file's statics.
  struct LeftHandlers
  {
    std::mutex mutex;
    std::vector<pid_t> pids;
  };

  LeftHandlers& Left()
  {
    static LeftHandlers* left = new LeftHandlers;
    return *left;
  }

  void ReapLeftHandlers()
  {
    LeftHandlers& left = Left();
    std::lock_guard<std::mutex> lock(left.mutex);
    std::erase_if(left.pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  }

  // xdg-open's exit statuses, as its manual gives them.
  std::string StatusText(int status)
  {
    if (WIFSIGNALED(status))
      return std::string(kHandler) + " was ended by signal " + std::to_string(WTERMSIG(status));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string ended = std::string(kHandler) + " ended with status " + std::to_string(code);
    switch (code)
    {
    case 2: return ended + ": the file does not exist";
    case 3: return ended + ": it found no program to open the file";
    case 4: return ended + ": the program it chose could not open the file";
    default: return ended;
    }
  }
}

CUrlOpening::CUrlOpening(const std::string& url)
{
  ReapLeftHandlers();
  if (url.empty())
  {
    m_error = "there is no address to open";
    return;
  }
  std::string handler = kHandler;
  std::string address = url;
  char* const argv[] = { handler.data(), address.data(), nullptr };
  // Apart from Kestrel, with all three standard descriptors on /dev/null: its verdict
  // comes from its exit status alone.
  const int error = StartDetachedProcess(m_pid, argv);
  if (error != 0)
  {
    m_pid = -1;
    m_error = std::string(kHandler) + " could not be started: " + std::strerror(error);
    return;
  }
  m_state = UrlOpenState::Opening;
}

CUrlOpening::~CUrlOpening()
{
  if (m_state != UrlOpenState::Opening)
    return;
  LeftHandlers& left = Left();
  std::lock_guard<std::mutex> lock(left.mutex);
  left.pids.push_back(m_pid);
}

UrlOpenState CUrlOpening::Poll()
{
  if (m_state != UrlOpenState::Opening)
    return m_state;
  int status = 0;
  pid_t ended;
  do
    ended = waitpid(m_pid, &status, WNOHANG);
  while (ended < 0 && errno == EINTR);
  if (ended == 0)
    return m_state;
  if (ended < 0)
  {
    // Someone else reaped it (a SIGCHLD set to be ignored, say): its verdict is lost, and
    // the handler did start.
    m_state = UrlOpenState::Opened;
    return m_state;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    m_state = UrlOpenState::Opened;
  else
  {
    m_state = UrlOpenState::Failed;
    m_error = StatusText(status);
  }
  return m_state;
}
