// The note a SIGTERM or SIGINT leaves for the program's loops, and the second signal that
// ends the process at once. Each case runs in a child process of its own, so the test
// program keeps its own signal handling.

#include "OSD/TerminationSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

  // Reads from the pipe until the text holds `count` line ends, the pipe ends or the
  // generous limit passes.
  std::string ReadLines(int fd, std::string& text, size_t count)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto lines = [&text] { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); };
    while (lines() < count && std::chrono::steady_clock::now() < end)
    {
      pollfd ready { fd, POLLIN, 0 };
      if (poll(&ready, 1, 100) <= 0)
        continue;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0)
        break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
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
      // The first signal's line on the terminal is another case's.
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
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

// The first signal is answered on the terminal at once, even while the program is held
// where no loop looks at the note (here a child that only sleeps, as inside a long save).
TEST(TerminationSignals, TheFirstSignalSaysAtOnceThatTheProgramSavesAndQuitsAndHowToEndItNow)
{
  for (int first : { SIGINT, SIGTERM })
  {
    const std::string name = first == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE(name);
    int terminal[2];
    ASSERT_EQ(pipe(terminal), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
      close(terminal[0]);
      dup2(terminal[1], STDERR_FILENO);
      InstallTerminationSignals();
      if (write(STDERR_FILENO, "ready\n", 6) != 6)
        _exit(10);
      for (;;)
        sleep(1);
    }
    close(terminal[1]);
    std::string text;
    ASSERT_EQ(ReadLines(terminal[0], text, 1), "ready\n");
    kill(pid, first);
    EXPECT_EQ(ReadLines(terminal[0], text, 2),
              "ready\nKestrel: " + name +
                " received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n");
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // The second signal says nothing more.
    EXPECT_EQ(ReadLines(terminal[0], text, 3).size(),
              std::string("ready\nKestrel: " + name + " received; saving and quitting. A second Ctrl+C ends Kestrel at "
                          "once, without the saves.\n").size());
    close(terminal[0]);
  }
}
