#include "OSD/TerminationSignals.h"

#include <SDL3/SDL_hints.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
  // The first signal of the three, which the loops see; and the first SIGINT or SIGTERM,
  // after which another one is somebody asking twice. A hang-up is never the ask that a
  // later signal counts against: a log-out or a shutdown sends SIGTERM and SIGHUP together
  // and the kernel hands SIGHUP over first, and a player who closes the terminal has asked
  // nothing of the quit's writes.
  std::atomic<int> g_signal{ 0 };
  std::atomic<int> g_asked{ 0 };
  static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

  // The log's descriptor for the handler: opened once, never closed (a closed number could
  // be handed to another file the handler would then write into), repointed with dup3.
  std::atomic<int> g_logDescriptor{ -1 };
  std::atomic<bool> g_logOn{ false };
  std::atomic<int> g_logToken{ 0 };
  std::mutex g_logMutex;

  // Written by the handler itself, so that it shows at once, whatever holds the loops up
  // (a long save, a stuck device); write(2) is safe there, stdio is not. Each line names
  // the signal that came and the ones that end the program now; the player who pressed
  // Ctrl+C presses it again, the one who sent SIGTERM may not have a terminal at all.
  constexpr char kSigintLine[] =
    "Kestrel: SIGINT received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n";
  constexpr char kSigtermLine[] =
    "Kestrel: SIGTERM received; saving and quitting. A second SIGTERM or Ctrl+C ends Kestrel at once, without the saves.\n";
  constexpr char kSighupLine[] =
    "Kestrel: SIGHUP received; saving and quitting. A SIGTERM or Ctrl+C after it is taken as this quit; "
    "a second one ends Kestrel at once, without the saves.\n";
  // A SIGINT or SIGTERM after a hang-up: the quit goes on, and what would end it now.
  constexpr char kSigintAfterHangUpLine[] =
    "Kestrel: SIGINT received; the quit is already under way. A second Ctrl+C ends Kestrel at once, without the saves.\n";
  constexpr char kSigtermAfterHangUpLine[] =
    "Kestrel: SIGTERM received; the quit is already under way. A second SIGTERM or Ctrl+C ends Kestrel at once, "
    "without the saves.\n";

  void WriteAll(int fd, const char* text, size_t size)
  {
    for (size_t done = 0; done < size;)
    {
      const ssize_t n = write(fd, text + done, size - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      done += static_cast<size_t>(n);
    }
  }

  template <size_t Size>
  void Say(const char (&line)[Size])
  {
    WriteAll(STDERR_FILENO, line, Size - 1);
  }

  void SayQuitting(int signal, bool afterHangUp)
  {
    if (signal == SIGHUP)
      Say(kSighupLine);
    else if (signal == SIGINT)
      afterHangUp ? Say(kSigintAfterHangUpLine) : Say(kSigintLine);
    else
      afterHangUp ? Say(kSigtermAfterHangUpLine) : Say(kSigtermLine);
  }

  // The signal's name without snprintf, which the handler may not call.
  const char* HandlerName(int signal)
  {
    switch (signal)
    {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
  }

  // "Kestrel: a second signal (SIGINT); ..." for the terminal, and the same line in the
  // log's form. Built in a buffer of the handler's own with plain copies; the log's line
  // goes out even when the log's writers are in the middle of a line, since the process
  // ends right after it.
  void SayEndedWithoutSaves(int signal)
  {
    char line[160];
    size_t size = 0;
    auto append = [&line, &size](const char* text) {
      const size_t n = std::strlen(text);
      if (size + n < sizeof(line))
      {
        std::memcpy(line + size, text, n);
        size += n;
      }
    };
    append("Kestrel: a second signal (");
    append(HandlerName(signal));
    append("); Kestrel ended at once, without the saves.\n");
    WriteAll(STDERR_FILENO, line, size);
    if (g_logOn.load())
    {
      constexpr char kPrefix[] = "[Info]  ";
      const int fd = g_logDescriptor.load();
      char logLine[sizeof(line) + sizeof(kPrefix)];
      std::memcpy(logLine, kPrefix, sizeof(kPrefix) - 1);
      std::memcpy(logLine + sizeof(kPrefix) - 1, line, size);
      WriteAll(fd, logLine, sizeof(kPrefix) - 1 + size);
    }
  }

  extern "C" void OnTerminationSignal(int signal)
  {
    const int savedErrno = errno;
    int none = 0;
    const bool first = g_signal.compare_exchange_strong(none, signal);
    // A hang-up after the first signal is nobody asking again either: a shell that goes
    // passes its SIGHUP on to its jobs and the kernel may send one more, and a player who
    // pressed Ctrl+C may close the terminal while the saves are made.
    if (signal == SIGHUP)
    {
      if (first)
        SayQuitting(signal, false);
      errno = savedErrno;
      return;
    }
    int notAsked = 0;
    if (g_asked.compare_exchange_strong(notAsked, signal))
    {
      SayQuitting(signal, !first && g_signal.load() == SIGHUP);
      errno = savedErrno;
      return;
    }
    // Asked twice: whatever holds the program up, the default action ends it now.
    SayEndedWithoutSaves(signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    errno = savedErrno;
  }
}

void InstallTerminationSignals()
{
  // SDL would otherwise turn the signals into a quit event, which only the loop that
  // happens to poll it sees: a game would end and the settings window come back.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls carry on: the loops look at the note on their next pass.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int TerminationSignal()
{
  return g_signal.load(std::memory_order_relaxed);
}

const char* TerminationSignalName(int signal)
{
  if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP)
    return HandlerName(signal);
  static thread_local char text[24];
  std::snprintf(text, sizeof(text), "signal %d", signal);
  return text;
}

int SetTerminationLogFile(const char* path)
{
  if (!path || !*path)
    return 0;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    return 0;
  std::lock_guard<std::mutex> lock(g_logMutex);
  const int kept = g_logDescriptor.load();
  if (kept < 0)
    g_logDescriptor.store(fd);
  else
  {
    // One step: the handler sees the old file or the new one, never a closed number.
    const int result = dup3(fd, kept, O_CLOEXEC);
    close(fd);
    if (result < 0)
      return 0;
  }
  g_logOn.store(true);
  const int token = g_logToken.load() + 1;
  g_logToken.store(token);
  return token;
}

void ForgetTerminationLogFile(int token)
{
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (token != 0 && token == g_logToken.load())
    g_logOn.store(false);
}
