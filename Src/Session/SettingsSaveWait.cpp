#include "Session/SettingsSaveWait.h"

#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "OSD/TerminationSignals.h"

#include <utility>

namespace
{
  // As the lock's own wait tries: a file let go is taken at once, and waiting costs nothing.
  constexpr std::chrono::milliseconds kRetryPause{ 20 };

  // Another copy holds the file's lock at this moment. The look takes the lock when it is
  // free and lets it go at once: the save itself takes it again.
  bool HeldElsewhere(const std::string& path)
  {
    Util::Config::IniLockWait none;
    none.limit = std::chrono::milliseconds(0);
    const CIniFileLock look(path, none);
    return look.State() == CIniFileLock::EState::Busy;
  }
}

Util::Config::IniLockWait SettingsSaveWait()
{
  Util::Config::IniLockWait wait;
  wait.giveUp = [] { return TerminationSignal() != 0; };
  return wait;
}

CWaitingSettingsSave::CWaitingSettingsSave(Clock clock)
  : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

void CWaitingSettingsSave::Start(const std::string& path, Write write, Done done)
{
  m_path = path;
  m_file = Util::Config::IniRealFile(path);
  m_write = std::move(write);
  m_done = std::move(done);
  m_waiting = false;
  m_deadline = m_clock() + SettingsSaveWait().limit;
  Try();
}

void CWaitingSettingsSave::Continue()
{
  if (!Active() || m_clock() < m_nextTry)
    return;
  Try();
}

void CWaitingSettingsSave::GiveUp()
{
  if (!Active())
    return;
  Util::Config::IniLockWait wait;
  wait.limit = std::chrono::milliseconds(0);
  wait.giveUp = [] { return true; };
  Finish(m_write(wait));
}

void CWaitingSettingsSave::WaitOut()
{
  if (!Active())
    return;
  Util::Config::IniLockWait wait = SettingsSaveWait();
  const auto now = m_clock();
  wait.limit = now < m_deadline ? std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now)
                                : std::chrono::milliseconds(0);
  Finish(m_write(wait));
}

void CWaitingSettingsSave::Try()
{
  Util::Config::IniLockWait wait = SettingsSaveWait();
  const auto now = m_clock();
  const bool quitting = wait.giveUp && wait.giveUp();
  if (!quitting && now < m_deadline && HeldElsewhere(m_path))
  {
    if (!m_waiting)
      LogInfo("Settings: another copy of Kestrel is using the settings file '%s'; the save waits for it.", m_file.c_str());
    m_waiting = true;
    m_nextTry = now + kRetryPause;
    return;
  }
  // Free a moment ago: should another copy take it first, the save waits out what is left of
  // its time there. Past the limit (or quitting) it is tried once, and refused as the lock's
  // own wait would be.
  wait.limit = now < m_deadline ? std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now)
                                : std::chrono::milliseconds(0);
  Finish(m_write(wait));
}

void CWaitingSettingsSave::Finish(const Util::Config::IniSaveResult& result)
{
  // Reset first: what the result leads to may start the next save.
  Done done = std::move(m_done);
  m_write = nullptr;
  m_done = nullptr;
  m_waiting = false;
  if (done)
    done(result);
}
