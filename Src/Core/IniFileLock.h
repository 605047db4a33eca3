#pragma once
// Copies of the program (and the host-core library) that share one settings file take turns
// at it through the folder lock of IniRules/IniFolderLock.h.

#include "IniRules/IniFolderLock.h"

#include <chrono>
#include <functional>
#include <string>

namespace Util
{
  namespace Config
  {
    // How long a save waits for another copy to let go of the lock. A copy that keeps it
    // (stopped with Ctrl+Z, held in a debugger, stuck on a hung network folder) must not
    // freeze a window or a quit: after the limit the save is not made and the player is
    // told. A quit does not wait at all: giveUp, when set, is asked between tries.
    struct IniLockWait
    {
      std::chrono::milliseconds limit{ IniRules::kIniLockLimit };
      std::function<bool()> giveUp;
    };
  }
}

class CIniFileLock
{
public:
  using EState = IniRules::CIniFolderLock::EState;

  explicit CIniFileLock(const std::string& path, const Util::Config::IniLockWait& wait = {});

  CIniFileLock(const CIniFileLock&) = delete;
  CIniFileLock& operator=(const CIniFileLock&) = delete;

  EState State() const { return m_lock.State(); }
  bool Held() const { return m_lock.State() == EState::Held; }
  // False when another copy has the file: nothing may be written now.
  bool MayWrite() const { return m_lock.MayWrite(); }

private:
  IniRules::CIniFolderLock m_lock;
};
