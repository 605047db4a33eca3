#pragma once
// Writers of one settings file take turns at it, whichever program they run in: each holds
// this lock from reading the file to replacing it, so that no writer writes over a change
// another one made after it had read. The lock is on the file's folder: the file itself is
// replaced by a new one on every write, and a lock on the old one would not stop the next
// writer. A folder's lock is seen on one machine only (on a home folder shared over NFS a
// writer on another machine does not see it).

#include <chrono>
#include <functional>
#include <string>

namespace IniRules
{
  // How long a writer waits for another to let go of the lock. One that keeps it (stopped
  // with Ctrl+Z, held in a debugger, stuck on a hung network folder) must not freeze its
  // caller: after the limit nothing is written and the caller says so.
  inline constexpr std::chrono::milliseconds kIniLockLimit{ 5000 };

  class CIniFolderLock
  {
  public:
    enum class EState
    {
      Held,
      Unlocked,  // no folder that can be locked: the write goes ahead (and fails there with its own reason)
      Busy,      // another holder kept it for the whole wait
      GaveUp,    // giveUp said so while another holder had it
    };

    // Locks the folder of the file at path, trying again until the limit has passed; giveUp,
    // when set, is asked between tries.
    CIniFolderLock(const std::string& path, std::chrono::milliseconds limit,
                   const std::function<bool()>& giveUp = {});
    ~CIniFolderLock();

    CIniFolderLock(const CIniFolderLock&) = delete;
    CIniFolderLock& operator=(const CIniFolderLock&) = delete;

    EState State() const { return m_state; }
    // False when another writer has the file: nothing may be written now.
    bool MayWrite() const { return m_state == EState::Held || m_state == EState::Unlocked; }
    // Why the folder was left unlocked (Unlocked), for the caller's log.
    const std::string& Problem() const { return m_problem; }

  private:
    int m_folder = -1;
    EState m_state = EState::Unlocked;
    std::string m_problem;
  };
}
