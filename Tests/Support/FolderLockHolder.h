#pragma once
// Another copy of the program in the middle of a save of the settings file: a child process
// that holds the lock on the file's folder until the test lets it go (or the test's limit
// passes).

#include "Support/Waits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

class CFolderLockHolder
{
public:
  explicit CFolderLockHolder(const std::filesystem::path& folder)
  {
    int ready[2];
    if (pipe(ready) != 0 || pipe(m_release) != 0)
      return;
    m_child = fork();
    if (m_child == 0)
    {
      close(ready[0]);
      close(m_release[1]);
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX) != 0)
        _exit(1);
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1)
        _exit(1);
      pollfd released{ m_release[0], POLLIN, 0 };
      poll(&released, 1, kEventWaitMs);
      _exit(0);
    }
    close(ready[1]);
    close(m_release[0]);
    char byte = 0;
    m_holding = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~CFolderLockHolder()
  {
    Release();
    if (m_child > 0)
      waitpid(m_child, nullptr, 0);
  }
  CFolderLockHolder(const CFolderLockHolder&) = delete;
  CFolderLockHolder& operator=(const CFolderLockHolder&) = delete;

  bool Holding() const { return m_holding; }
  // The holder ends; its lock goes with it.
  void Release()
  {
    if (m_release[1] >= 0)
      close(m_release[1]);
    m_release[1] = -1;
  }

private:
  pid_t m_child = -1;
  int m_release[2] = { -1, -1 };
  bool m_holding = false;
};

