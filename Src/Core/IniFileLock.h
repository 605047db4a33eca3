#pragma once
// Copies of the program that share one settings file take turns at it: each holds this lock
// from reading the file to replacing it, so that no copy writes over a change another one
// made after it had read. The lock is on the file's folder: the file itself is replaced by a
// new one on every write, and a lock on the old one would not stop the next writer. A
// folder's lock is seen by the copies on one machine only (on a home folder shared over NFS
// a copy on another machine does not see it).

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
      std::chrono::milliseconds limit{ 5000 };
      std::function<bool()> giveUp;
    };
  }
}

class CIniFileLock
{
public:
  enum class EState
  {
    Held,
    Unlocked,  // no folder that can be locked: the write goes ahead (and fails there with its own reason)
    Busy,      // another holder kept it for the whole wait
    GaveUp,    // the wait's giveUp said so while another holder had it
  };

  explicit CIniFileLock(const std::string& path, const Util::Config::IniLockWait& wait = {});
  ~CIniFileLock();

  CIniFileLock(const CIniFileLock&) = delete;
  CIniFileLock& operator=(const CIniFileLock&) = delete;

  EState State() const { return m_state; }
  bool Held() const { return m_state == EState::Held; }
  // False when another copy has the file: nothing may be written now.
  bool MayWrite() const { return m_state == EState::Held || m_state == EState::Unlocked; }

private:
  int m_folder = -1;
  EState m_state = EState::Unlocked;
};
