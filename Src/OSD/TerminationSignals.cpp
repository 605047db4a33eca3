#include "OSD/TerminationSignals.h"

#include <SDL3/SDL_hints.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace
{
  std::atomic<int> g_signal{ 0 };
  static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

  extern "C" void OnTerminationSignal(int signal)
  {
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, signal))
      return;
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
