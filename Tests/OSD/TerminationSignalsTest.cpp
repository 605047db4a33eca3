// The note a SIGTERM, SIGINT or SIGHUP leaves for the program's loops, the second signal
// that ends the process at once and says so, and SIGPIPE, which ends nothing. Each case runs
// in a child process of its own, so the test program keeps its own signal handling.

#include "OSD/TerminationSignals.h"
#include "Support/TempDir.h"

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
  } cases[] = { { SIGTERM, SIGTERM, "SIGTERM" }, { SIGINT, SIGTERM, "SIGINT" }, { SIGTERM, SIGINT, "SIGTERM" },
                { SIGHUP, SIGINT, "SIGHUP" },   { SIGHUP, SIGTERM, "SIGHUP" } };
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
  EXPECT_STREQ(TerminationSignalName(SIGUSR1), ("signal " + std::to_string(SIGUSR1)).c_str());
}

// A hang-up after the first signal is nobody asking again (the shell passes its SIGHUP on
// and the kernel sends another; a player closes the terminal after a Ctrl+C): the quit
// under way goes on with its saves.
TEST(TerminationSignals, AHangUpAfterTheFirstSignalLeavesTheQuitToFinish)
{
  struct Case
  {
    int first;
    const char* name;
  } cases[] = { { SIGHUP, "SIGHUP" }, { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Exit codes: 10 the note was wrong, 0 the process went on to finish its quit.
    const int status = InChild([&c] {
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      InstallTerminationSignals();
      raise(c.first);
      raise(SIGHUP);
      raise(SIGHUP);
      return TerminationSignal() == c.first && std::string(TerminationSignalName(TerminationSignal())) == c.name
               ? 0
               : 10;
    });
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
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

// The first signal is answered on the terminal at once, even while the program is held
// where no loop looks at the note (here a child that only sleeps, as inside a long save),
// in words for the signal that came; the second says in one line, on the terminal and in
// the log, that the program ended without its saves.
TEST(TerminationSignals, EachSignalIsAnsweredInItsOwnWordsAndTheSecondSaysTheSavesWereNotMade)
{
  const std::string ended = "; Kestrel ended at once, without the saves.\n";
  struct Case
  {
    int first;
    int second;
    std::string firstLine;
    std::string secondLine;
  } cases[] = {
    { SIGINT, SIGINT,
      "Kestrel: SIGINT received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n",
      "Kestrel: a second signal (SIGINT)" + ended },
    { SIGTERM, SIGTERM,
      "Kestrel: SIGTERM received; saving and quitting. A second SIGTERM or Ctrl+C ends Kestrel at once, without the "
      "saves.\n",
      "Kestrel: a second signal (SIGTERM)" + ended },
    { SIGTERM, SIGINT,
      "Kestrel: SIGTERM received; saving and quitting. A second SIGTERM or Ctrl+C ends Kestrel at once, without the "
      "saves.\n",
      "Kestrel: a second signal (SIGINT)" + ended },
    { SIGHUP, SIGTERM,
      "Kestrel: SIGHUP received; saving and quitting. A SIGTERM or Ctrl+C ends Kestrel at once, "
      "without the saves.\n",
      "Kestrel: a second signal (SIGTERM)" + ended },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.firstLine + c.secondLine);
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
    std::string text;
    ASSERT_EQ(ReadLines(terminal[0], text, 1), "ready\n");
    kill(pid, c.first);
    EXPECT_EQ(ReadLines(terminal[0], text, 2), "ready\n" + c.firstLine);
    kill(pid, c.second);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.second);
    EXPECT_EQ(ReadLines(terminal[0], text, 3), "ready\n" + c.firstLine + c.secondLine);
    close(terminal[0]);
    std::string written;
    if (std::FILE* file = std::fopen(log.c_str(), "r"))
    {
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        written.append(buffer, n);
      std::fclose(file);
    }
    EXPECT_EQ(written, "[Info]  Started as:\n[Info]  " + c.secondLine);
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
