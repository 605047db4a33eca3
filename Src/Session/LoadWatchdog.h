#pragma once
// With TSLR_LOAD_DEBUG set, a thread that logs the board's status line once a second, so
// that a boot or a state load that hangs shows where.

#include <atomic>
#include <thread>

class IEmulator;

class LoadWatchdog
{
public:
  explicit LoadWatchdog(IEmulator* emulator);
  ~LoadWatchdog();
  LoadWatchdog(const LoadWatchdog&) = delete;
  LoadWatchdog& operator=(const LoadWatchdog&) = delete;

  void Stop();
  bool Running() const { return m_thread.joinable(); }

private:
  void Run();

  IEmulator* m_emulator;
  std::atomic<int32_t> m_stop { 0 };
  std::thread m_thread;
};
