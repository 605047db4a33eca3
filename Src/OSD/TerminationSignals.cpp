#include "OSD/TerminationSignals.h"

#include <SDL3/SDL_hints.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
  std::atomic<int> g_signal{ 0 };
  static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

  // Written by the handler itself, so that it shows at once, whatever holds the loops up
  // (a long save, a stuck device); write(2) is safe there, stdio is not.
  constexpr char kSigintLine[] =
    "Kestrel: SIGINT received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n";
  constexpr char kSigtermLine[] =
    "Kestrel: SIGTERM received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n";

  void SayQuitting(int signal)
  {
    const int savedErrno = errno;
    const char* line = signal == SIGINT ? kSigintLine : kSigtermLine;
    const size_t size = signal == SIGINT ? sizeof(kSigintLine) - 1 : sizeof(kSigtermLine) - 1;
    for (size_t done = 0; done < size;)
    {
      const ssize_t n = write(STDERR_FILENO, line + done, size - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    errno = savedErrno;
  }

  extern "C" void OnTerminationSignal(int signal)
  {
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, signal))
    {
      SayQuitting(signal);
      return;
    }
    // Asked twice: whatever holds the program up, the default action ends it now.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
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
}

int TerminationSignal()
{
  return g_signal.load(std::memory_order_relaxed);
}

const char* TerminationSignalName(int signal)
{
  if (signal == SIGTERM)
    return "SIGTERM";
  if (signal == SIGINT)
    return "SIGINT";
  static thread_local char text[24];
  std::snprintf(text, sizeof(text), "signal %d", signal);
  return text;
}
