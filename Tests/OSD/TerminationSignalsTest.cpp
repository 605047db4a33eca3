// The note a SIGTERM or SIGINT leaves for the program's loops, and the second signal that
// ends the process at once. Each case runs in a child process of its own, so the test
// program keeps its own signal handling.

#include "OSD/TerminationSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
  // Runs the body in a child; its wait status.
  template <typename Body>
  int InChild(Body body)
  {
    const pid_t pid = fork();
    if (pid == 0)
      _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
}

TEST(TerminationSignals, TheFirstSignalIsNotedAndTheSecondEndsTheProcess)
{
  struct Case
  {
    int first;
    int second;
    const char* name;
  } cases[] = { { SIGTERM, SIGTERM, "SIGTERM" }, { SIGINT, SIGTERM, "SIGINT" }, { SIGTERM, SIGINT, "SIGTERM" } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Exit codes: 10 the note was wrong, 11 the process survived the second signal.
    const int status = InChild([&c] {
      InstallTerminationSignals();
      if (TerminationSignal() != 0)
        return 10;
      raise(c.first);
      if (TerminationSignal() != c.first || std::string(TerminationSignalName(TerminationSignal())) != c.name)
        return 10;
      raise(c.second);
      return 11;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.second);
  }
  EXPECT_STREQ(TerminationSignalName(SIGHUP), ("signal " + std::to_string(SIGHUP)).c_str());
}
