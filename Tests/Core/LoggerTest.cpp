#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "OSD/TerminationSignals.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>

using Util::Config::Node;

namespace
{
  // Calls a logger method the way LogInfo does, with a fresh argument list.
  void Write(CLogger& logger, void (CLogger::*method)(const char*, va_list), const char* format, ...)
  {
    va_list args;
    va_start(args, format);
    (logger.*method)(format, args);
    va_end(args);
  }

  std::string StreamText(FILE* stream)
  {
    fflush(stream);
    rewind(stream);
    std::string text;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), stream)) > 0)
      text.append(buffer, got);
    return text;
  }

  Node Settings(const char* level, const std::string& output)
  {
    Node node("CommandLine");
    if (level)
      node.StoreAt("LogLevel", level);
    node.StoreAt("LogOutput", output);
    return node;
  }

  template <typename T>
  int CountOf(const CMultiLogger& multi)
  {
    int count = 0;
    for (const auto& logger : multi.Loggers())
      count += dynamic_cast<T*>(logger.get()) != nullptr;
    return count;
  }
}

class LoggerTest : public ::testing::Test
{
protected:
  CTempDir dir;
  std::string logPath = dir.File("Kestrel.log");
};

TEST_F(LoggerTest, FileLoggerLineFormats)
{
  FILE* console = tmpfile();
  ASSERT_NE(nullptr, console);
  {
    CFileLogger logger(LogSeverity::Debug, { logPath }, { console });
    Write(logger, &CLogger::WriteDebug, "debug %d\n", 1);
    EXPECT_EQ("", ReadWholeFile(logPath)) << "debug lines stay buffered";
    Write(logger, &CLogger::WriteInfo, "info %s", "two");
    EXPECT_EQ("[Debug] debug 1\n[Info]  info two\n", ReadWholeFile(logPath)) << "an info line reaches the disk at once";
    Write(logger, &CLogger::WriteError, "error %u", 3u);
    Write(logger, &CLogger::WriteDebug, "%s", "tail");
  }
  std::string expected = "[Debug] debug 1\n[Info]  info two\n[Error] error 3\n[Debug] tail";
  EXPECT_EQ(expected, ReadWholeFile(logPath));
  EXPECT_EQ(expected, StreamText(console));
  fclose(console);

  // A second logger on the same file empties it.
  CFileLogger second(LogSeverity::Info, { logPath }, {});
  EXPECT_EQ("", ReadWholeFile(logPath));
}

// Two copies of the program on one data folder: the second finds the log held and writes
// one of its own beside it, naming it on the terminal, so that each run's log stays whole.
TEST_F(LoggerTest, ALogInUseIsLeftWholeAndTheOtherLoggerWritesTheNextFreeName)
{
  const std::string second = dir.File("Kestrel-2.log"), third = dir.File("Kestrel-3.log");
  const std::string notice = "Kestrel: another running copy writes the log " + logPath + "; this copy writes ";
  CFileLogger first(LogSeverity::Info, { logPath }, {});
  Write(first, &CLogger::WriteInfo, "first %d", 1);

  // Another process, its terminal a file of the test's.
  const std::string childTerminal = dir.File("child.err");
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (!freopen(childTerminal.c_str(), "w", stderr))
      _exit(10);
    {
      CFileLogger other(LogSeverity::Info, { logPath }, {});
      Write(other, &CLogger::WriteInfo, "other %d", 1);
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(notice + second + ".\n", ReadWholeFile(childTerminal));
  EXPECT_EQ("[Info]  other 1\n", ReadWholeFile(second));
  Write(first, &CLogger::WriteInfo, "first %d", 2);
  EXPECT_EQ("[Info]  first 1\n[Info]  first 2\n", ReadWholeFile(logPath));

  // In this process too, each logger holds its file; a name given back is taken again
  // (and emptied, as a run's log always is).
  testing::internal::CaptureStderr();
  auto two = std::make_unique<CFileLogger>(LogSeverity::Info, std::vector<std::string>{ logPath }, std::vector<FILE*>{});
  EXPECT_EQ(second, LogFileInUse(logPath));
  CFileLogger three(LogSeverity::Info, { logPath }, {});
  Write(*two, &CLogger::WriteInfo, "two");
  Write(three, &CLogger::WriteInfo, "three");
  two.reset();
  CFileLogger four(LogSeverity::Info, { logPath }, {});
  Write(four, &CLogger::WriteInfo, "four");
  EXPECT_EQ(notice + second + ".\n" + notice + third + ".\n" + notice + second + ".\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ("[Info]  three\n", ReadWholeFile(third));
  EXPECT_EQ("[Info]  four\n", ReadWholeFile(second));
  EXPECT_EQ("[Info]  first 1\n[Info]  first 2\n", ReadWholeFile(logPath));
  EXPECT_EQ(dir.File("trace-2"), [&] {
    CFileLogger a(LogSeverity::Info, { dir.File("trace") }, {});
    CFileLogger b(LogSeverity::Info, { dir.File("trace") }, {});
    return LogFileInUse(dir.File("trace"));
  }());

  // A device named as the log is shared as it is.
  CFileLogger nullA(LogSeverity::Info, { "/dev/null" }, {});
  CFileLogger nullB(LogSeverity::Info, { "/dev/null" }, {});
  EXPECT_EQ("/dev/null", LogFileInUse("/dev/null"));
  EXPECT_FALSE(std::filesystem::exists("/dev/null-2"));
}

TEST_F(LoggerTest, ThresholdAndLongLines)
{
  {
    CFileLogger logger(LogSeverity::Error, { logPath }, {});
    Write(logger, &CLogger::WriteDebug, "d\n");
    Write(logger, &CLogger::WriteInfo, "i");
    Write(logger, &CLogger::WriteError, "e");
  }
  EXPECT_EQ("[Error] e\n", ReadWholeFile(logPath));

  std::string longText(5000, 'x');
  {
    CFileLogger logger(LogSeverity::All, { logPath }, {});
    Write(logger, &CLogger::WriteInfo, "%s", longText.c_str());
  }
  std::string written = ReadWholeFile(logPath);
  EXPECT_EQ(4095u, written.size()) << "the line is cut and loses its line end";
  EXPECT_EQ("[Info]  xxx", written.substr(0, 11));
}

TEST_F(LoggerTest, MissingFolderIsRetriedAfterEachLine)
{
  std::string late = dir.File("later/late.log");
  CFileLogger logger(LogSeverity::Info, { late }, {});
  Write(logger, &CLogger::WriteInfo, "lost");
  std::filesystem::create_directory(dir.File("later"));
  Write(logger, &CLogger::WriteInfo, "first kept");
  Write(logger, &CLogger::WriteInfo, "second kept");
  EXPECT_EQ("[Info]  second kept\n", ReadWholeFile(late))
    << "the file opens on the retry after 'first kept' and is appended to from then on";
}

TEST_F(LoggerTest, ConsoleErrorLoggerAndMultiLoggerFanOut)
{
  testing::internal::CaptureStderr();
  {
    CConsoleErrorLogger console;
    Write(console, &CLogger::WriteInfo, "not shown");
    Write(console, &CLogger::WriteError, "bad %s %d", "value", 7);
  }
  EXPECT_EQ("Error: bad value 7\n", testing::internal::GetCapturedStderr());

  auto first = std::make_shared<CCapturingLogger>();
  auto second = std::make_shared<CCapturingLogger>();
  CMultiLogger multi({ first, second });
  Write(multi, &CLogger::WriteError, "%s=%d %s", "a", 1, "tail");
  Write(multi, &CLogger::WriteInfo, "%d%d", 4, 2);
  for (const auto& member : { first, second })
  {
    EXPECT_EQ(std::vector<std::string>{ "a=1 tail" }, member->errors) << "each member walks its own argument list";
    EXPECT_EQ(std::vector<std::string>{ "42" }, member->infos);
  }
}

TEST_F(LoggerTest, LogCallsWithoutLoggerAreSilent)
{
  auto previous = GetLogger();
  InstallLogger(nullptr);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, LogError("nobody hears %d", 1));
  LogInfo("nor this");
  LogDebug("nor this\n");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  InstallLogger(previous);
}

TEST_F(LoggerTest, ReadLogSeverityTable)
{
  struct Case
  {
    const char* text;
    bool failed;
    LogSeverity severity;
  };
  const Case cases[] = {
    { "all", false, LogSeverity::All },     { "debug", false, LogSeverity::Debug }, { "INFO", false, LogSeverity::Info },
    { "ERROR", false, LogSeverity::Error }, { " info", true, LogSeverity::Info },    { "verbose", true, LogSeverity::Info },
    { nullptr, false, LogSeverity::Info },
  };
  for (const Case& c : cases)
  {
    CLogCapture log;
    LogSeverityResult result = ReadLogSeverity(Settings(c.text, ""));
    EXPECT_EQ(c.failed, result.failed) << (c.text ? c.text : "(absent)");
    EXPECT_EQ(c.severity, result.severity) << (c.text ? c.text : "(absent)");
    std::vector<std::string> expected;
    if (c.failed)
      expected.push_back("Invalid log level: " + Util::LowerCaseCopy(c.text));
    EXPECT_EQ(expected, log->errors);
  }
}

TEST_F(LoggerTest, BuildLoggerFromConfigOutputs)
{
  {
    CLogCapture log;
    EXPECT_EQ(nullptr, BuildLoggerFromConfig(Settings("loud", "stdout")));
  }
  auto onlyConsole = std::dynamic_pointer_cast<CMultiLogger>(BuildLoggerFromConfig(Settings("info", ",,")));
  ASSERT_NE(nullptr, onlyConsole);
  ASSERT_EQ(1u, onlyConsole->Loggers().size());
  EXPECT_NE(nullptr, dynamic_cast<CConsoleErrorLogger*>(onlyConsole->Loggers()[0].get()));

  auto full = std::dynamic_pointer_cast<CMultiLogger>(
    BuildLoggerFromConfig(Settings("error", " SysLog , " + logPath + ",stderr")));
  ASSERT_NE(nullptr, full);
  ASSERT_EQ(3u, full->Loggers().size());
  EXPECT_NE(nullptr, dynamic_cast<CConsoleErrorLogger*>(full->Loggers()[0].get()));
  EXPECT_NE(nullptr, dynamic_cast<CFileLogger*>(full->Loggers()[1].get()));
  EXPECT_NE(nullptr, dynamic_cast<CSystemLogger*>(full->Loggers()[2].get()));
}

TEST_F(LoggerTest, DuplicateOutputsAreOpenedOnce)
{
  std::string a = dir.File("a.log"), b = dir.File("b.log"), bUpper = dir.File("B.log");
  auto logger = BuildLoggerFromConfig(Settings("info", "stdout, STDOUT ,Stdout," + b + "," + a + "," + b + "," + bUpper));
  ASSERT_NE(nullptr, logger);
  auto multi = std::dynamic_pointer_cast<CMultiLogger>(logger);
  EXPECT_EQ(1, CountOf<CFileLogger>(*multi));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Write(*logger, &CLogger::WriteError, "once");
  EXPECT_EQ("[Error] once\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("Error: once\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("[Error] once\n", ReadWholeFile(a));
  EXPECT_EQ("[Error] once\n", ReadWholeFile(b));
  EXPECT_EQ("[Error] once\n", ReadWholeFile(bUpper)) << "names differing in case are two files";
}

TEST_F(LoggerTest, StderrOutputPrintsErrorsTwice)
{
  auto logger = BuildLoggerFromConfig(Settings("info", "stderr"));
  ASSERT_NE(nullptr, logger);
  testing::internal::CaptureStderr();
  Write(*logger, &CLogger::WriteError, "twice");
  Write(*logger, &CLogger::WriteInfo, "info");
  EXPECT_EQ("Error: twice\n[Error] twice\n[Info]  info\n", testing::internal::GetCapturedStderr());
}

// The console error logger always puts a warning on standard error, so the file logger's
// console streams leave it out: once on the terminal, whichever streams LogOutput names.
TEST_F(LoggerTest, AWarningReachesTheTerminalOnce)
{
  for (const std::string& outputs : { std::string("stderr"), std::string("stdout"), "stdout,stderr," + logPath })
  {
    SCOPED_TRACE(outputs);
    auto logger = BuildLoggerFromConfig(Settings("info", outputs));
    ASSERT_NE(nullptr, logger);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Write(*logger, &CLogger::WriteWarning, "dead zone %d", -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Warning: dead zone -1\n", printed + testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ("[Warn]  dead zone -1\n", ReadWholeFile(logPath));
}

TEST_F(LoggerTest, SystemLoggerLineFormats)
{
  // LOG_PERROR copies every syslog line to standard error, where the test can read it.
  openlog("kestrel-test", LOG_PERROR, LOG_USER);
  testing::internal::CaptureStderr();
  {
    CSystemLogger logger(LogSeverity::Info);
    Write(logger, &CLogger::WriteDebug, "hidden\n");
    Write(logger, &CLogger::WriteInfo, "info %d", 1);
    Write(logger, &CLogger::WriteError, "error %s", "two");
  }
  std::string printed = testing::internal::GetCapturedStderr();
  closelog();
  EXPECT_EQ("kestrel-test: [Info]  info 1\nkestrel-test: [Error] error two\n", printed);
}

// A warning is shown at the info level in the files, like an error on the console, and as
// an info line by loggers without a form of their own.
TEST_F(LoggerTest, WarningsInEveryLogger)
{
  {
    CFileLogger logger(LogSeverity::Info, { logPath }, {});
    Write(logger, &CLogger::WriteWarning, "no %s", "sound");
  }
  EXPECT_EQ("[Warn]  no sound\n", ReadWholeFile(logPath));
  {
    CFileLogger logger(LogSeverity::Error, { logPath }, {});
    Write(logger, &CLogger::WriteWarning, "hidden");
  }
  EXPECT_EQ("", ReadWholeFile(logPath)) << "below the error threshold";

  testing::internal::CaptureStderr();
  {
    CConsoleErrorLogger console;
    Write(console, &CLogger::WriteWarning, "silent %d", 1);
  }
  EXPECT_EQ("Warning: silent 1\n", testing::internal::GetCapturedStderr());

  auto first = std::make_shared<CCapturingLogger>();
  auto second = std::make_shared<CCapturingLogger>();
  CMultiLogger multi({ first, second });
  Write(multi, &CLogger::WriteWarning, "%s %d", "w", 2);
  for (const auto& member : { first, second })
    EXPECT_EQ(std::vector<std::string>{ "Warning: w 2" }, member->infos);

  CLogCapture capture;
  LogWarning("through %s", "LogWarning");
  EXPECT_TRUE(capture->HasInfo("Warning: through LogWarning"));
}

// Every descriptor the logger keeps on its file, the lock's and the stream's, is
// close-on-exec: a program started from Kestrel (the "Read me" handler, the browser it
// starts) must not hold the log after Kestrel has ended.
TEST_F(LoggerTest, TheLogFileIsOpenedCloseOnExec)
{
  CFileLogger logger(LogSeverity::Debug, { logPath }, {});
  // A debug line leaves the stream open; an info line reopens it.
  Write(logger, &CLogger::WriteInfo, "info %d", 1);
  Write(logger, &CLogger::WriteDebug, "debug %d", 2);
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
  {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) != logPath)
      continue;
    const int fd = std::stoi(entry.path().filename().string());
    ++held;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " is passed on to programs started";
  }
  EXPECT_GE(held, 2) << "the lock and the open stream";
}

// The terminal, or the pipe the output goes to, is gone (`kestrel game.zip | tee run.txt`
// with tee ended): the console stream's lines fail quietly and the file gets every line.
// In a child, whose SIGPIPE the termination signals set to be ignored as the program has it.
TEST_F(LoggerTest, AConsoleStreamWithoutReaderFailsQuietlyAndTheFileGetsItsLines)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    InstallTerminationSignals();
    int ends[2];
    if (pipe(ends) != 0)
      _exit(12);
    close(ends[0]);
    FILE* gone = fdopen(ends[1], "w");
    if (!gone)
      _exit(12);
    // As a terminal's stream is: each line goes out at its end.
    setvbuf(gone, nullptr, _IOLBF, 0);
    {
      CFileLogger logger(LogSeverity::Info, { logPath }, { gone });
      for (int i = 0; i < 3; ++i)
        Write(logger, &CLogger::WriteInfo, "line %d", i);
      Write(logger, &CLogger::WriteError, "%s", "last");
    }
    fclose(gone);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(logPath), "[Info]  line 0\n[Info]  line 1\n[Info]  line 2\n[Error] last\n");
}

// A second termination signal says in the log, too, that the program ended without its
// saves: the logger gives the handler its file. Not when it holds no file of its own, or
// when info lines are not wanted there.
TEST_F(LoggerTest, TheSecondTerminationSignalsLineGoesToTheLogFile)
{
  const std::string line = "[Info]  Kestrel: a second signal (SIGTERM); Kestrel ended at once, without the saves.\n";
  struct Case
  {
    LogSeverity threshold;
    bool expected;
  } cases[] = { { LogSeverity::Info, true }, { LogSeverity::Debug, true }, { LogSeverity::Error, false } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.threshold));
    std::filesystem::remove(logPath);
    const pid_t pid = fork();
    if (pid == 0)
    {
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      InstallTerminationSignals();
      CFileLogger logger(c.threshold, { logPath }, {});
      Write(logger, &CLogger::WriteError, "%s", "running");
      raise(SIGTERM);
      raise(SIGTERM);
      _exit(11);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadWholeFile(logPath), "[Error] running\n" + std::string(c.expected ? line : ""));
  }
}
