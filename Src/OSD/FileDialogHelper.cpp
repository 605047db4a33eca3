#include "OSD/FileDialogHelper.h"

#include "OSD/DetachedProcess.h"
#include "OSD/TerminationSignals.h"

#include <cctype>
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
  // What GTK says, untranslated, just before zenity exits as a cancel does, when there is no
  // display to show the dialog on: no DISPLAY (Kestrel on KMSDRM from a console), one that
  // is gone or refuses the user (under sudo, in a sandbox).
  constexpr const char* kNoDisplay = "cannot open display";
  // The end of the helper's error output is kept: that message is the last line zenity
  // writes, and a dialog open for long may write GTK's warnings without end before it.
  constexpr size_t kErrorsKept = 4096;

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

  // The reading end of a pipe from the helper and what came through it; the helper's end is
  // closed here once the helper holds its own copy.
  struct HelperPipe
  {
    int fd = -1;
    int helperEnd = -1;
    std::string text;
    // Only the last so many bytes are kept.
    size_t kept = std::string::npos;

    ~HelperPipe()
    {
      Close();
      CloseHelperEnd();
    }
    void Close()
    {
      if (fd >= 0)
        close(fd);
      fd = -1;
    }
    void CloseHelperEnd()
    {
      if (helperEnd >= 0)
        close(helperEnd);
      helperEnd = -1;
    }
    // 0, or the error number.
    int Open()
    {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0)
        return errno;
      fd = ends[0];
      helperEnd = ends[1];
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      return 0;
    }
    // Takes what the pipe holds now; closes it once its writers are all gone.
    void ReadAvailable()
    {
      while (fd >= 0)
      {
        char buffer[1024];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0)
        {
          text.append(buffer, static_cast<size_t>(n));
          if (text.size() > kept)
            text.erase(0, text.size() - kept);
        }
        else if (n < 0 && errno == EINTR)
          continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
          return;
        else
          Close();
      }
    }
  };

  // The line of the helper's error output that says no display could be opened, from the
  // words on ("cannot open display: :1"; GTK's program name, process id and time before
  // them are nothing to the player); empty when there is none.
  std::string NoDisplayMessage(const std::string& errors)
  {
    const size_t start = errors.rfind(kNoDisplay);
    if (start == std::string::npos)
      return std::string();
    std::string line = errors.substr(start, errors.find('\n', start) - start);
    // With no DISPLAY at all, GTK names an empty one.
    while (!line.empty() && (std::isspace(static_cast<unsigned char>(line.back())) || line.back() == ':'))
      line.pop_back();
    return line;
  }

  // The dialog's verdict from its exit status (zenity: 0 chosen, 1 cancelled or closed, and 1
  // too when GTK could not open the display, which only its error output tells apart).
  FileDialogAnswer AnswerOf(const std::string& name, int status, std::string output, const std::string& errors)
  {
    FileDialogAnswer answer;
    const std::string noDisplay = output.empty() ? NoDisplayMessage(errors) : std::string();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
      // One path and its line end; the path itself may end in anything.
      if (!output.empty() && output.back() == '\n')
        output.pop_back();
      answer.outcome = FileDialogOutcome::Chosen;
      answer.path = output;
    }
    else if (WIFEXITED(status) && !noDisplay.empty())
      answer.error = name + ": " + noDisplay;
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
  // The chosen path comes back on the helper's standard output; why it showed no dialog, on
  // its standard error.
  HelperPipe output, errors;
  errors.kept = kErrorsKept;
  for (HelperPipe* stream : { &output, &errors })
    if (const int error = stream->Open(); error != 0)
    {
      answer.error = std::string("no pipe for ") + name + ": " + std::strerror(error);
      return answer;
    }

  std::vector<std::string> args = HelperArguments(helper, request);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = StartDetachedProcess(pid, argv.data(), output.helperEnd, errors.helperEnd);
  output.CloseHelperEnd();
  errors.CloseHelperEnd();
  if (error != 0)
  {
    answer.error = name + " could not be started: " + std::strerror(error);
    return answer;
  }

  for (;;)
  {
    if (const int signal = TerminationSignal(); signal != 0)
    {
      output.Close();
      errors.Close();
      EndDetachedProcess(pid, kGrace);
      answer.outcome = FileDialogOutcome::Interrupted;
      answer.signal = signal;
      return answer;
    }
    // Both are read while the helper runs: a pipe left full would stop it in its next write.
    pollfd ready[2] = { { output.fd, POLLIN, 0 }, { errors.fd, POLLIN, 0 } };
    if (poll(ready, 2, kLookMs) > 0)
    {
      output.ReadAvailable();
      errors.ReadAvailable();
    }
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
    {
      // What it wrote before it ended is all in the pipes by now; they are not read to their
      // end, which whatever it started and left running may hold off.
      output.ReadAvailable();
      errors.ReadAvailable();
      return AnswerOf(name, status, std::move(output.text), errors.text);
    }
    if (ended < 0 && errno != EINTR)
    {
      // Somebody else reaped it (SIGCHLD set to be ignored, say): its verdict is lost.
      answer.error = name + "'s answer was lost: " + std::strerror(errno);
      return answer;
    }
    if (whileWaiting)
      whileWaiting();
  }
}
