#include "Session/LoadWatchdog.h"

#include "Core/Logger.h"
#include "Vozar3/IEmulator.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

LoadWatchdog::LoadWatchdog(IEmulator* emulator) : m_emulator(emulator)
{
  const char* debug = std::getenv("TSLR_LOAD_DEBUG");
  if (!debug || !*debug)
    return;
  try
  {
    m_thread = std::thread(&LoadWatchdog::Run, this);
  }
  catch (const std::system_error& error)
  {
    // A session without its diagnostics is still a session.
    LogError("Session: the load watchdog thread could not be started (%s); continuing without it.", error.what());
  }
}

LoadWatchdog::~LoadWatchdog()
{
  Stop();
}

void LoadWatchdog::Stop()
{
  m_stop.exchange(1);
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    m_thread.join();
}

void LoadWatchdog::Run()
{
  while (true)
  {
    for (int step = 0; step < 10; ++step)
    {
      if (m_stop.load())
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_stop.load())
      return;
    // The board's live state belongs to its own threads; the line comes from its last frame
    // boundary, so a hung frame or load keeps showing the state it hung after.
    const std::string status = m_emulator->GetPublishedDebugStatus("watchdog");
    if (!status.empty())
      LogInfo("%s", status.c_str());
  }
}
