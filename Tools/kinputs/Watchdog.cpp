/*
 * Ends a stalled run from a SIGALRM handler that writes the last recorded step to stderr and exits
 * with kKinputsStalledExit. Each WatchdogStep call cancels the pending alarm, records the step,
 * installs the handler once and re-arms the alarm.
 */
#include "Watchdog.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
  char s_step[256];
  size_t s_stepLength = 0;
  bool s_installed = false;

  void OnAlarm(int)
  {
    static const char kPrefix[] = "kinputs: no progress for too long; stalled in: ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kPrefix, sizeof(kPrefix) - 1);
    written = write(STDERR_FILENO, s_step, s_stepLength);
    written = write(STDERR_FILENO, "\n", 1);
    _exit(kKinputsStalledExit);
  }
}

void WatchdogStep(const std::string& what, unsigned seconds)
{
  alarm(0);
  // A step name longer than 256 bytes is cut to its first 256 bytes.
  s_stepLength = std::min(what.size(), sizeof(s_step));
  memcpy(s_step, what.data(), s_stepLength);
  if (!s_installed)
  {
    struct sigaction action = {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    s_installed = true;
  }
  alarm(seconds);
}
