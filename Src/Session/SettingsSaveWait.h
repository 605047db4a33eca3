#pragma once
// How the program's saves of the settings file wait for another copy that holds the file:
// the bounded wait of the lock, given up at once when a termination signal has asked the
// program to quit, so that no quit waits on another copy.

#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"

#include <chrono>
#include <functional>
#include <string>

Util::Config::IniLockWait SettingsSaveWait();

// A save made from a window that keeps drawing while it waits: while another copy holds the
// settings file, the save is tried again on the window's later passes rather than waiting
// inside one of them, so that the window can say that it waits and still take a quit. The
// wait ends as the lock's own does: once the file is free, after the lock's limit (Busy), or
// at once when the program is asked to quit (GaveUp).
class CWaitingSettingsSave
{
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The save itself, under the lock's wait it is given.
  using Write = std::function<Util::Config::IniSaveResult(const Util::Config::IniLockWait&)>;
  // What becomes of its result, told once when the save ends.
  using Done = std::function<void(const Util::Config::IniSaveResult&)>;

  explicit CWaitingSettingsSave(Clock clock = {});

  // Starts a save of the settings file at the path and tries it at once: unless another
  // copy holds the file, it ends here. Only one save at a time: the caller starts the next
  // one once this one has ended.
  void Start(const std::string& path, Write write, Done done);
  // Once a pass: tries again when the pause between tries has passed.
  void Continue();
  // A quit: a waiting save is tried once more without waiting, so it ends now.
  void GiveUp();
  // A waiting save that must end before its caller goes on waits out the rest of its time
  // here (given up at once when the program is asked to quit).
  void WaitOut();

  bool Active() const { return static_cast<bool>(m_write); }
  // Another copy held the file at the last try.
  bool Waiting() const { return Active() && m_waiting; }
  // The file meant (a link resolved), for saying which file the save waits for.
  const std::string& File() const { return m_file; }

private:
  void Try();
  void Finish(const Util::Config::IniSaveResult& result);

  Clock m_clock;
  std::string m_path;
  std::string m_file;
  Write m_write;
  Done m_done;
  bool m_waiting = false;
  std::chrono::steady_clock::time_point m_deadline;
  std::chrono::steady_clock::time_point m_nextTry;
};
