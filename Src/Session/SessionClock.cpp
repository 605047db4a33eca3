/*
 * Gives the session its nanosecond clock from the platform, and waits for a deadline by sleeping
 * until half a millisecond remains, then spinning.
 */
#include "Session/SessionClock.h"

#include "OSD/PlatformWindow.h"

namespace
{
  constexpr uint64_t kSpinWindowNs = 500'000;

}

uint64_t SessionTicksNs()
{
  return PlatformTicksNs();
}

void WaitUntilNs(uint64_t tick)
{
  uint64_t now = SessionTicksNs();
  while (now < tick && tick - now > kSpinWindowNs)
  {
    PlatformSleepNs(int64_t(tick - now - kSpinWindowNs));
    now = SessionTicksNs();
  }
  while (SessionTicksNs() < tick)
    CpuRelax();
}
