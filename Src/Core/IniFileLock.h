#pragma once
// Copies of the program that share one settings file take turns at it: each holds this lock
// from reading the file to replacing it, so that no copy writes over a change another one
// made after it had read. The lock is on the file's folder: the file itself is replaced by a
// new one on every write, and a lock on the old one would not stop the next writer.

#include <string>

class CIniFileLock
{
public:
  // Waits until no other holder of the lock for the path's folder is left. Without a folder
  // that can be opened the write goes ahead unlocked (and fails there with its own reason).
  explicit CIniFileLock(const std::string& path);
  ~CIniFileLock();

  CIniFileLock(const CIniFileLock&) = delete;
  CIniFileLock& operator=(const CIniFileLock&) = delete;

  bool Held() const { return m_folder >= 0; }

private:
  int m_folder = -1;
};
