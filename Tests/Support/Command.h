#pragma once
// Runs a shell command and keeps what it prints, for the tests that drive a tool.

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct CommandResult
{
  // -1 when the command could not be started or did not exit normally.
  int exitCode = -1;
  // Standard output and standard error together, in the order written.
  std::string output;
};

// The text as one word of a shell command, whatever it holds (a blank, a quote): the paths
// of the checkout and the build may hold anything a folder's name can.
inline std::string ShellQuoted(const std::string& text)
{
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline CommandResult RunCommand(const std::string& command)
{
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe)
    return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline bool HaveTool(const std::string& tool) { return RunCommand("command -v " + ShellQuoted(tool)).exitCode == 0; }
