#pragma once
// What /proc tells of a helper process the program started: whether it has settled into
// its wait, and the signals it blocks or ignores.

#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>

// A file of /proc, read as a stream (it has no size to seek to); empty when it is gone.
inline std::string ReadProcText(const std::string& path)
{
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// True while the process waits in a sleep call: the system call it is blocked in
// (nanosleep 35, clock_nanosleep 230 on x86-64), or, where that cannot be read, its state.
inline bool ProcessSleeping(pid_t pid)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string call = ReadProcText(proc + "/syscall");
  if (!call.empty())
    return call.rfind("35 ", 0) == 0 || call.rfind("230 ", 0) == 0;
  const std::string stat = ReadProcText(proc + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

// One signal set of /proc/<pid>/status ("SigBlk", "SigIgn"), one bit a signal (bit 0 is
// signal 1).
inline unsigned long long ProcessSignalSet(pid_t pid, const std::string& field)
{
  std::istringstream status(ReadProcText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  return 0;
}
