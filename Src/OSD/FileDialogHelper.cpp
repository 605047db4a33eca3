#include "OSD/FileDialogHelper.h"

#include "OSD/DetachedProcess.h"
#include "OSD/TerminationSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
  constexpr const char* kHelper = "zenity";
  // A dialog helper given SIGTERM closes its window at once; one that does not is killed.
  constexpr std::chrono::milliseconds kGrace{1000};
  // How long one look at the helper waits before the caller's events are looked at again.
  constexpr int kLookMs = 10;

  // zenity's arguments for the request (SDL asks zenity for the same dialogs).
  std::vector<std::string> HelperArguments(const std::string& helper, const FileDialogRequest& request)
  {
    std::vector<std::string> args{ helper, "--file-selection" };
    if (request.kind == FileDialogKind::OpenFolder)
      args.push_back("--directory");
    else if (request.kind == FileDialogKind::SaveFile)
    {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    args.push_back("--title=" + request.title);
    if (!request.location.empty())
      args.push_back("--filename=" + request.location);
    for (const FileDialogFilter& filter : request.filters)
    {
      std::string text = "--file-filter=" + filter.name + " |";
      for (const std::string& pattern : filter.patterns)
        text += " " + pattern;
      args.push_back(text);
    }
    if (request.parentWindow != 0)
    {
      char window[32];
      std::snprintf(window, sizeof(window), "--attach=0x%lx", request.parentWindow);
      args.push_back("--modal");
      args.push_back(window);
    }
    return args;
  }

  std::string NameOf(const std::string& helper)
  {
    const size_t slash = helper.rfind('/');
    return slash == std::string::npos ? helper : helper.substr(slash + 1);
  }

  // Appends what the pipe holds now; false once its writers are all gone.
  bool ReadAvailable(int fd, std::string& output)
  {
    for (;;)
    {
      char buffer[1024];
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n > 0)
        output.append(buffer, static_cast<size_t>(n));
      else if (n == 0)
        return false;
      else if (errno == EINTR)
        continue;
      else
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  // The dialog's verdict from its exit status (zenity: 0 chosen, 1 cancelled or closed).
  FileDialogAnswer AnswerOf(const std::string& name, int status, std::string output)
  {
    FileDialogAnswer answer;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
      // One path and its line end; the path itself may end in anything.
      if (!output.empty() && output.back() == '\n')
        output.pop_back();
      answer.outcome = FileDialogOutcome::Chosen;
      answer.path = output;
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
      answer.outcome = FileDialogOutcome::Cancelled;
    else if (WIFSIGNALED(status))
      answer.error = name + " was ended by signal " + std::to_string(WTERMSIG(status));
    else
      answer.error = name + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return answer;
  }
}

std::string FindFileDialogHelper()
{
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();)
  {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    // An empty entry would be the current folder, whose programs are nobody's choice here.
    if (end > start)
    {
      const std::string candidate = folders.substr(start, end - start) + "/" + kHelper;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

FileDialogAnswer RunFileDialogHelper(const std::string& helper, const FileDialogRequest& request,
                                     const std::function<void()>& whileWaiting)
{
  const std::string name = NameOf(helper);
  FileDialogAnswer answer;
  // The chosen path comes back on the helper's standard output.
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0)
  {
    answer.error = std::string("no pipe for ") + name + ": " + std::strerror(errno);
    return answer;
  }
  fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);

  std::vector<std::string> args = HelperArguments(helper, request);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = StartDetachedProcess(pid, argv.data(), output[1]);
  close(output[1]);
  if (error != 0)
  {
    close(output[0]);
    answer.error = name + " could not be started: " + std::strerror(error);
    return answer;
  }

  std::string text;
  bool reading = true;
  for (;;)
  {
    if (const int signal = TerminationSignal(); signal != 0)
    {
      close(output[0]);
      EndDetachedProcess(pid, kGrace);
      answer.outcome = FileDialogOutcome::Interrupted;
      answer.signal = signal;
      return answer;
    }
    if (reading)
    {
      pollfd ready{ output[0], POLLIN, 0 };
      if (poll(&ready, 1, kLookMs) > 0)
        reading = ReadAvailable(output[0], text);
    }
    else
      poll(nullptr, 0, kLookMs);
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
    {
      // What it wrote before it ended is all in the pipe by now.
      if (reading)
        ReadAvailable(output[0], text);
      close(output[0]);
      return AnswerOf(name, status, std::move(text));
    }
    if (ended < 0 && errno != EINTR)
    {
      // Somebody else reaped it (SIGCHLD set to be ignored, say): its verdict is lost.
      close(output[0]);
      answer.error = name + "'s answer was lost: " + std::strerror(errno);
      return answer;
    }
    if (whileWaiting)
      whileWaiting();
  }
}
