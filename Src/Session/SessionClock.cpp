#include "Session/SessionClock.h"

#include <ctime>

namespace
{
  constexpr uint64_t kSpinWindowNs = 500'000;

  void SleepNs(uint64_t ns)
  {
    timespec request { time_t(ns / 1'000'000'000ull), long(ns % 1'000'000'000ull) };
    nanosleep(&request, nullptr);
  }

  void Relax()
  {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

uint64_t SessionTicksNs()
{
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
}

void WaitUntilNs(uint64_t tick)
{
  uint64_t now = SessionTicksNs();
  while (now < tick && tick - now > kSpinWindowNs)
  {
    SleepNs(tick - now - kSpinWindowNs);
    now = SessionTicksNs();
  }
  while (SessionTicksNs() < tick)
    Relax();
}
