// The note a SIGTERM, SIGINT or SIGHUP leaves for the program's loops, the second signal
// that ends the process at once and says so, and SIGPIPE, which ends nothing. Each case runs
// in a child process of its own, so the test program keeps its own signal handling.

#include "OSD/TerminationSignals.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <vector>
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
    const auto end = std::chrono::steady_clock::now() + kEventWait;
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

// Only somebody asking twice ends the process: a second Ctrl+C or SIGTERM, or one after
// the other. A hang-up asks nothing twice, neither after the first signal (the shell passes
// its SIGHUP on and the kernel sends another; a player closes the terminal after a Ctrl+C)
// nor before the first SIGINT or SIGTERM (a log-out or a shutdown sends SIGTERM and SIGHUP
// together, and SIGHUP may be taken first): the quit under way goes on with its saves.
TEST(TerminationSignals, OnlyASecondSigintOrSigtermEndsTheProcess)
{
  struct Case
  {
    std::vector<int> signals;
    int noted;
    int ends; // 0: the process goes on to finish its quit
  } cases[] = {
    { { SIGTERM, SIGTERM }, SIGTERM, SIGTERM },
    { { SIGINT, SIGINT }, SIGINT, SIGINT },
    { { SIGINT, SIGTERM }, SIGINT, SIGTERM },
    { { SIGTERM, SIGINT }, SIGTERM, SIGINT },
    { { SIGHUP }, SIGHUP, 0 },
    { { SIGHUP, SIGHUP }, SIGHUP, 0 },
    { { SIGHUP, SIGTERM }, SIGHUP, 0 },
    { { SIGHUP, SIGINT }, SIGHUP, 0 },
    { { SIGHUP, SIGHUP, SIGTERM, SIGHUP }, SIGHUP, 0 },
    { { SIGINT, SIGHUP, SIGHUP }, SIGINT, 0 },
    { { SIGTERM, SIGHUP }, SIGTERM, 0 },
    { { SIGHUP, SIGTERM, SIGTERM }, SIGHUP, SIGTERM },
    { { SIGHUP, SIGINT, SIGTERM }, SIGHUP, SIGTERM },
    { { SIGHUP, SIGTERM, SIGHUP, SIGINT }, SIGHUP, SIGINT },
  };
  for (const Case& c : cases)
  {
    std::string name;
    for (const int signal : c.signals)
      name += std::string(" ") + TerminationSignalName(signal);
    SCOPED_TRACE(name);
    // Exit codes: 10 the note was wrong, 0 the process went on to finish its quit.
    const int status = InChild([&c] {
      // The lines on the terminal are another case's.
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      InstallTerminationSignals();
      if (TerminationSignal() != 0)
        return 10;
      for (const int signal : c.signals)
        raise(signal);
      return TerminationSignal() == c.noted ? 0 : 10;
    });
    if (c.ends != 0)
    {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      EXPECT_EQ(WTERMSIG(status), c.ends);
    }
    else
    {
      ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << TerminationSignalName(WTERMSIG(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
  EXPECT_STREQ(TerminationSignalName(SIGHUP), "SIGHUP");
  EXPECT_STREQ(TerminationSignalName(SIGUSR1), ("signal " + std::to_string(SIGUSR1)).c_str());
}

// A closed terminal or a pipe whose reader has gone (`kestrel game.zip | tee run.txt` with
// tee ended) makes a write fail; the program goes on to finish its quit.
TEST(TerminationSignals, AWriteToAPipeWithoutReaderFailsAndTheProgramGoesOn)
{
  // Exit codes: 10 the write did not fail as it should, 0 the program went on.
  const int status = InChild([] {
    InstallTerminationSignals();
    int ends[2];
    if (pipe(ends) != 0)
      return 12;
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    errno = 0;
    if (write(STDOUT_FILENO, "gone\n", 5) != -1 || errno != EPIPE)
      return 10;
    // Through stdio, as the logger's console streams write: an error, and no loop.
    std::fputs("still gone\n", stdout);
    if (std::fflush(stdout) != EOF)
      return 10;
    return TerminationSignal() == 0 ? 0 : 11;
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each signal is answered on the terminal at once, even while the program is held where no
// loop looks at the note (here a child that only sleeps, as inside a long save), in words
// for the signal that came and what came before it; the one that ends the program says in
// one line, on the terminal and in the log, that the saves were not made.
TEST(TerminationSignals, EachSignalIsAnsweredInItsOwnWordsAndTheLastSaysTheSavesWereNotMade)
{
  const std::string ended = "; Kestrel ended at once, without the saves.\n";
  const std::string sigint =
    "Kestrel: SIGINT received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n";
  const std::string sigterm =
    "Kestrel: SIGTERM received; saving and quitting. A second SIGTERM or Ctrl+C ends Kestrel at once, without the "
    "saves.\n";
  const std::string sighup = "Kestrel: SIGHUP received; saving and quitting. A SIGTERM or Ctrl+C after it is taken as "
                             "this quit; a second one ends Kestrel at once, without the saves.\n";
  struct Step
  {
    int signal;
    std::string line;
  };
  // The last step of each case ends the program.
  const std::vector<std::vector<Step>> cases = {
    { { SIGINT, sigint }, { SIGINT, "Kestrel: a second signal (SIGINT)" + ended } },
    { { SIGTERM, sigterm }, { SIGTERM, "Kestrel: a second signal (SIGTERM)" + ended } },
    { { SIGTERM, sigterm }, { SIGINT, "Kestrel: a second signal (SIGINT)" + ended } },
    { { SIGHUP, sighup },
      { SIGTERM, "Kestrel: SIGTERM received; the quit is already under way. A second SIGTERM or Ctrl+C ends Kestrel "
                 "at once, without the saves.\n" },
      { SIGTERM, "Kestrel: a second signal (SIGTERM)" + ended } },
    { { SIGHUP, sighup },
      { SIGINT, "Kestrel: SIGINT received; the quit is already under way. A second Ctrl+C ends Kestrel at once, "
                "without the saves.\n" },
      { SIGTERM, "Kestrel: a second signal (SIGTERM)" + ended } },
  };
  for (const std::vector<Step>& steps : cases)
  {
    std::string name;
    for (const Step& step : steps)
      name += std::string(" ") + TerminationSignalName(step.signal);
    SCOPED_TRACE(name);
    CTempDir folder;
    const std::string log = folder.File("Kestrel.log");
    std::FILE* started = std::fopen(log.c_str(), "w");
    ASSERT_NE(started, nullptr);
    std::fputs("[Info]  Started as:\n", started);
    std::fclose(started);
    int terminal[2];
    ASSERT_EQ(pipe(terminal), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
      close(terminal[0]);
      dup2(terminal[1], STDERR_FILENO);
      InstallTerminationSignals();
      if (SetTerminationLogFile(log.c_str()) == 0)
        _exit(12);
      if (write(STDERR_FILENO, "ready\n", 6) != 6)
        _exit(10);
      for (;;)
        sleep(1);
    }
    close(terminal[1]);
    std::string text, expected = "ready\n";
    ASSERT_EQ(ReadLines(terminal[0], text, 1), expected) << "waiting for the child to be ready";
    for (const Step& step : steps)
    {
      kill(pid, step.signal);
      expected += step.line;
      EXPECT_EQ(ReadLines(terminal[0], text, static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n'))),
                expected)
        << "waiting for the line of " << TerminationSignalName(step.signal);
    }
    int status = 0;
    const bool gone = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kEventWait,
                                 std::chrono::milliseconds(10));
    if (!gone)
    {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(terminal[0]);
    ASSERT_TRUE(gone) << "waiting for the child to end: still running " << kEventWaitSeconds << " s after the last signal";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), steps.back().signal);
    std::string written;
    if (std::FILE* file = std::fopen(log.c_str(), "r"))
    {
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        written.append(buffer, n);
      std::fclose(file);
    }
    EXPECT_EQ(written, "[Info]  Started as:\n[Info]  " + steps.back().line);
  }
}

// The line goes to the log file set last, and to none once that one is forgotten; a file
// that cannot be opened is refused and leaves the terminal as the only place.
TEST(TerminationSignals, TheSecondSignalsLogLineGoesToTheFileSetLast)
{
  CTempDir folder;
  const std::string first = folder.File("first.log"), second = folder.File("second.log");
  for (const std::string& path : { first, second })
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  auto ends = [&](bool forget) {
    return InChild([&] {
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      InstallTerminationSignals();
      if (SetTerminationLogFile(folder.File("missing/none.log").c_str()) != 0)
        return 10;
      const int one = SetTerminationLogFile(first.c_str());
      const int two = SetTerminationLogFile(second.c_str());
      if (one == 0 || two == 0 || one == two)
        return 10;
      ForgetTerminationLogFile(one);
      if (forget)
        ForgetTerminationLogFile(two);
      raise(SIGTERM);
      raise(SIGTERM);
      return 11;
    });
  };
  auto size = [](const std::string& path) { return std::filesystem::file_size(path); };
  int status = ends(false);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(size(first), 0u);
  EXPECT_GT(size(second), 0u);
  const auto before = size(second);
  status = ends(true);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(size(first), 0u);
  EXPECT_EQ(size(second), before);
}
