#pragma once
// Writers in processes of their own, as two copies of the program on one data folder are,
// and the ids of processes that have ended.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The id of a process that has ended (and been reaped), so that nothing runs under it.
inline pid_t EndedProcessId()
{
  const pid_t child = fork();
  if (child == 0)
    _exit(0);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  return child;
}

// Runs write(0) .. write(writers - 1) each in a child process, all released at the same
// moment, and waits for every one. Returns how many failed: returned false or did not end
// normally.
inline int WriteAtOnce(const std::function<bool(int writer)>& write, int writers = 2)
{
  int gate[2];
  if (pipe(gate) != 0)
    return writers;
  std::vector<pid_t> children;
  for (int i = 0; i < writers; i++)
  {
    const pid_t child = fork();
    if (child == 0)
    {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR)
      {
      }
      _exit(write(i) ? 0 : 1);
    }
    children.push_back(child);
  }
  // Closing the gate's writing end wakes every child at once.
  close(gate[0]);
  close(gate[1]);
  int failures = 0;
  for (const pid_t child : children)
  {
    int status = 0;
    pid_t ended = -1;
    while (child > 0 && (ended = waitpid(child, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (child <= 0 || ended != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failures++;
  }
  return failures;
}

// The names in folder that hold ".tmp": temporary files of writers, finished or not.
inline std::vector<std::string> TemporaryNamesIn(const std::filesystem::path& folder)
{
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
  {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos)
      names.push_back(name);
  }
  return names;
}
