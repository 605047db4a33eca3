#pragma once
// How long a test waits for what another thread, process, peer or window has to do. On a
// machine whose cores are all busy the other side may get no time for many seconds, so the
// limit is minutes: it only ends a test that would otherwise hang, and a test whose event
// comes goes on at once.

#include <chrono>
#include <string>
#include <thread>

inline constexpr std::chrono::seconds kEventWait {180};

// The same limit for the calls that take seconds or milliseconds.
inline constexpr int kEventWaitSeconds = static_cast<int>(kEventWait.count());
inline constexpr int kEventWaitMs = static_cast<int>(std::chrono::milliseconds(kEventWait).count());

// The same limit for the shell loops and `timeout` commands a test builds.
inline std::string EventWaitSeconds() { return std::to_string(kEventWaitSeconds); }

// A program a test runs (under `timeout`) is ended after this long: a session on the CPU
// rasteriser with every core busy may take minutes. A little less than CTest gives a case
// (600 s), so that a test whose program hangs still ends with the program's output.
inline constexpr std::chrono::seconds kProgramLimit {540};
inline std::string ProgramLimitSeconds() { return std::to_string(kProgramLimit.count()); }

// Polls until ready() holds or the limit passes; whether it held.
template <typename Ready>
bool WaitUntil(Ready&& ready, std::chrono::steady_clock::duration limit = kEventWait,
               std::chrono::steady_clock::duration poll = std::chrono::milliseconds(2))
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready())
  {
    if (std::chrono::steady_clock::now() >= end)
      return ready();
    std::this_thread::sleep_for(poll);
  }
  return true;
}
