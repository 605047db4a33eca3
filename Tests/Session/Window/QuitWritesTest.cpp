// The files a quit writes, with the program run as players run it: two copies on one data
// folder ended by one SIGTERM each at the same moment (what a log-out does), a second signal
// that lands inside the quit's writes, a closed terminal (SIGHUP), an output pipe whose
// reader is gone, and the NVRAM write's test hold left set. The board boot program is the
// game.

#include "Core/BlockFile.h"
#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  constexpr const char* kGameShown = "Window: shown once the first frame had been presented.";
  constexpr const char* kSigtermQuitting =
    "Kestrel: SIGTERM received; saving and quitting. A second SIGTERM or Ctrl+C ends Kestrel at once, without the saves.\n";
  constexpr const char* kHoldSaid = "Kestrel: TSLR_HOLD_NVRAM_WRITE is set: the NVRAM write waits until '";
  // A quit the program comes to by itself, with no signal: the benchmark's end.
  constexpr const char* kBriefRun = "kboot.zip -no-sound -benchmark -benchmark-seconds=1";

  // One copy of the program started in the background from the test's folder; its
  // terminal output, process id and exit code in files named after it.
  class CCopy
  {
  public:
    CCopy(const fs::path& root, std::string name) : m_root(root), m_name(std::move(name)) {}
    // A copy a failed step left running ends at once: it may be held inside a write.
    ~CCopy()
    {
      if (!m_runner.joinable())
        return;
      if (const long pid = Pid(); pid > 0)
        RunCommand("kill -KILL " + std::to_string(pid));
      const std::string runner = ReadWholeFile(File(".pid"));
      if (!runner.empty())
        RunCommand("kill " + std::to_string(std::stol(runner)));
      m_runner.join();
    }

    void Start(const std::string& environment, const std::string& args)
    {
      const std::string command = "cd '" + m_root.string() + "' && { " + environment + " timeout " + ProgramLimitSeconds() + " ./Kestrel " + args +
                                  " </dev/null >'" + File(".out") + "' 2>&1 & echo $! > '" + File(".pid") +
                                  "'; wait $!; echo $? > '" + File(".code") + "'; }";
      m_runner = std::thread([command] { RunCommand(command); });
    }

    // The program's own process: the child of the `timeout` it runs under; -1 until known.
    long Pid() const
    {
      const std::string runner = ReadWholeFile(File(".pid"));
      if (runner.empty())
        return -1;
      const std::string child = RunCommand("pgrep -P " + std::to_string(std::stol(runner)) + " -x Kestrel").output;
      return child.empty() ? -1 : std::stol(child);
    }

    // The exit code once the program has ended within the generous limit, else -1.
    int Finish(int seconds = kEventWaitSeconds)
    {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (ReadWholeFile(File(".code")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string code = ReadWholeFile(File(".code"));
      if (code.empty())
        return -1;
      m_runner.join();
      return std::stoi(code);
    }

    std::string Terminal() const { return ReadWholeFile(File(".out")); }

  private:
    std::string File(const std::string& suffix) const { return (m_root / (m_name + suffix)).string(); }

    fs::path m_root;
    std::string m_name;
    std::thread m_runner;
  };

  class QuitWritesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!PrepareBootProgramFolder(Root(), "[ Global ]\nXResolution = 496\nYResolution = 384\n"))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    const fs::path& Root() const { return m_dir.Path(); }
    std::string Data(const std::string& name) const { return (Root() / "Data" / name).string(); }

    // Waits for the text in a file; a start compiles every pipeline on the CPU rasteriser,
    // which takes minutes when every core is busy.
    static bool WaitFor(const std::string& path, const std::string& text, int seconds = static_cast<int>(kProgramLimit.count()))
    {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (std::chrono::steady_clock::now() < end)
      {
        if (ReadWholeFile(path).find(text) != std::string::npos)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return false;
    }

    static bool WaitForPid(const CCopy& copy, long& pid)
    {
      const auto end = std::chrono::steady_clock::now() + kEventWait;
      while ((pid = copy.Pid()) <= 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return pid > 0;
    }

    // A run that ends by itself and writes the NVRAM on its way out. Its log is put aside,
    // so that a wait for the next run's lines does not find this one's.
    CommandResult RunBriefly() const
    {
      CommandResult result = RunCommand("cd '" + Root().string() + "' && timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip -no-sound -benchmark "
                                        "-benchmark-seconds=1 </dev/null");
      result.output += "\n" + ReadWholeFile(Data("Kestrel.log"));
      fs::rename(Data("Kestrel.log"), Root() / "brief.log");
      return result;
    }

    // The lines of a log or terminal output that speak of a failure, to show with a
    // failed expectation instead of the whole text.
    static std::string Troubles(const std::string& text)
    {
      std::string lines;
      size_t start = 0;
      for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      {
        const std::string line = text.substr(start, end - start + 1);
        if (line.find("rror") != std::string::npos || line.find("Unable") != std::string::npos ||
            line.find("SIG") != std::string::npos || line.find("Kestrel: ") == 0)
          lines += line;
      }
      return lines;
    }

    // Every file below Data/ (of the test's folder or another) that a writer left on its
    // way: temporary and staging files.
    std::vector<std::string> Leftovers(const fs::path& root = {}) const
    {
      std::vector<std::string> left;
      for (const auto& entry : fs::recursive_directory_iterator((root.empty() ? Root() : root) / "Data"))
      {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.rfind(".vk", 0) == 0)
          left.push_back(entry.path().string());
      }
      return left;
    }

    // A whole NVRAM file of the boot program: its blocks follow one another to the file's
    // last byte, and its header names the game.
    static void ExpectWholeNvram(const std::string& path)
    {
      const std::string bytes = ReadWholeFile(path);
      ASSERT_FALSE(bytes.empty()) << path;
      size_t offset = 0;
      while (offset + 12 <= bytes.size())
      {
        uint32_t total = 0;
        std::memcpy(&total, bytes.data() + offset, 4);
        ASSERT_GE(total, 12u) << "at " << offset;
        ASSERT_LE(offset + total, bytes.size()) << "at " << offset;
        offset += total;
      }
      EXPECT_EQ(offset, bytes.size());
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForReading(path), 0);
      ASSERT_EQ(file.SeekBlock("Lumenforge NVRAM State"), 0);
      uint32_t version = 1;
      char name[6] = {};
      EXPECT_EQ(file.ReadBytes(&version, 4), 4u);
      EXPECT_EQ(file.ReadBytes(name, 6), 6u);
      EXPECT_EQ(version, 0u);
      EXPECT_STREQ(name, "kboot");
    }

    // Said with a failed wait: which one ran out, and after how long.
    static std::string RanOut(const std::string& what, std::chrono::seconds limit)
    {
      return "the wait for " + what + " ran out after " + std::to_string(limit.count()) + " s\n";
    }

    // With an exit code that a run gave: the wait that ran out, when it was one (-1 from
    // Finish(), 124 from the `timeout` the program runs under).
    static std::string EndOf(int code)
    {
      return code == -1 ? RanOut("the program's end", kEventWait) : code == 124 ? RanOut("the program", kProgramLimit) : "";
    }

    static size_t Count(const std::string& text, const std::string& part)
    {
      size_t n = 0;
      for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
      return n;
    }

    CTempDir m_dir;
  };
}

// Two cabinets on one machine share the data folder. Each copy keeps a log of its own,
// whole from its start to its end, and the NVRAM both write at once is one copy's whole
// file; neither is told its write failed, and no temporary file stays. The writes are
// made to meet: each copy's quit (the benchmark's end) waits inside its write, its file
// open, and one SIGTERM to each at the same moment ends both waits.
TEST_F(QuitWritesTest, TwoCopiesEndedTogetherKeepAWholeNvramBothLogsAndNoTemporaryFile)
{
  // What one copy alone leaves: the NVRAM either copy's quit writes.
  const CommandResult reference = RunBriefly();
  ASSERT_EQ(reference.exitCode, 0) << EndOf(reference.exitCode) << Troubles(reference.output);
  const std::string alone = ReadWholeFile(Data("NVRAM/kboot.nv"));
  ASSERT_FALSE(alone.empty());

  const std::string hold = "TSLR_HOLD_NVRAM_WRITE='" + (Root() / "never").string() + "'";
  const std::string held = "NVRAM: the write of '" + Data("NVRAM/kboot.nv") + "' held";
  CCopy first(Root(), "first"), second(Root(), "second");
  first.Start(hold, kBriefRun);
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), held)) << RanOut("the first copy's held write", kProgramLimit)
                                                  << Troubles(first.Terminal());
  second.Start(hold, kBriefRun);
  const std::string secondLog = Data("Kestrel-2.log");
  ASSERT_TRUE(WaitFor(secondLog, held)) << RanOut("the second copy's held write", kProgramLimit)
                                        << Troubles(second.Terminal());
  EXPECT_THAT(second.Terminal(), HasSubstr("Kestrel: another running copy writes the log " + Data("Kestrel.log") +
                                           "; this copy writes " + secondLog + ".\n"));

  long firstPid = -1, secondPid = -1;
  ASSERT_TRUE(WaitForPid(first, firstPid)) << RanOut("the first copy's process id", kEventWait);
  ASSERT_TRUE(WaitForPid(second, secondPid)) << RanOut("the second copy's process id", kEventWait);
  RunCommand("kill -TERM " + std::to_string(firstPid) + " " + std::to_string(secondPid));
  const int firstCode = first.Finish(), secondCode = second.Finish();
  EXPECT_EQ(firstCode, 0) << EndOf(firstCode) << Troubles(first.Terminal());
  EXPECT_EQ(secondCode, 0) << EndOf(secondCode) << Troubles(second.Terminal());

  for (const std::string& log : { Data("Kestrel.log"), secondLog })
  {
    SCOPED_TRACE(log);
    const std::string text = ReadWholeFile(log);
    EXPECT_EQ(Count(text, "[Info]  Started as:\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, kGameShown), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  NVRAM: the hold ended by SIGTERM; writing '" + Data("NVRAM/kboot.nv") + "' now.\n"), 1u)
      << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  Saved NVRAM to '" + Data("NVRAM/kboot.nv") + "'.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  Program terminated by SIGTERM.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "Unable to"), 0u) << Troubles(text);
  }
  for (const CCopy* copy : { &first, &second })
  {
    EXPECT_EQ(Count(copy->Terminal(), kSigtermQuitting), 1u) << Troubles(copy->Terminal());
    EXPECT_EQ(Count(copy->Terminal(), kHoldSaid), 1u) << Troubles(copy->Terminal());
    EXPECT_EQ(Count(copy->Terminal(), "Unable to"), 0u) << Troubles(copy->Terminal());
  }
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
  EXPECT_TRUE(ReadWholeFile(Data("NVRAM/kboot.nv")) == alone) << "the NVRAM is not the file one copy writes";
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// A second signal while the quit writes the NVRAM ends the program at once, and says so on
// the terminal and in the log: the NVRAM stays as it was, and the next start leaves nothing
// of the broken write behind. The quit (the benchmark's end) is held inside its write and
// the program stopped there; both signals wait until it goes on, and its main thread, the
// one inside the write, takes them before it runs another instruction of its own.
TEST_F(QuitWritesTest, ASecondSignalInsideTheQuitsWritesSaysSoAndLeavesNothingBehindAfterTheNextStart)
{
  const CommandResult earlier = RunBriefly();
  ASSERT_EQ(earlier.exitCode, 0) << EndOf(earlier.exitCode) << Troubles(earlier.output);
  const std::string before = ReadWholeFile(Data("NVRAM/kboot.nv"));
  ASSERT_FALSE(before.empty());

  CCopy held(Root(), "held");
  held.Start("TSLR_HOLD_NVRAM_WRITE='" + (Root() / "never").string() + "'", kBriefRun);
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), "NVRAM: the write of '" + Data("NVRAM/kboot.nv") + "' held"))
    << RanOut("the held write", kProgramLimit) << Troubles(ReadWholeFile(Data("Kestrel.log")));
  long pid = -1;
  ASSERT_TRUE(WaitForPid(held, pid)) << RanOut("the program's process id", kEventWait);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  // Stopped for certain before the signals are sent: a main thread still running could
  // take the first of them and go on before the second is there.
  const std::string stat = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
  auto state = [&stat] {
    std::ifstream file(stat);
    std::string text;
    std::getline(file, text);
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
  };
  ASSERT_TRUE(WaitUntil([&] { return state() == 'T'; })) << RanOut("the program to stop", kEventWait) << "state " << state();
  ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGTERM), 0);
  ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGINT), 0);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGCONT), 0);
  // Which of the two the kernel hands over first is its choice; the other ends the program.
  const int code = held.Finish();
  EXPECT_TRUE(code == 128 + SIGINT || code == 128 + SIGTERM) << code << "\n" << EndOf(code) << Troubles(held.Terminal());
  const std::string second = code == 128 + SIGINT ? "SIGINT" : "SIGTERM";
  const std::string ended = "Kestrel: a second signal (" + second + "); Kestrel ended at once, without the saves.\n";
  EXPECT_EQ(Count(held.Terminal(), " received; saving and quitting. A second "), 1u) << Troubles(held.Terminal());
  EXPECT_EQ(Count(held.Terminal(), ended), 1u) << Troubles(held.Terminal());
  const std::string log = ReadWholeFile(Data("Kestrel.log"));
  EXPECT_TRUE(log.size() > ended.size() && log.compare(log.size() - ended.size() - 8, std::string::npos, "[Info]  " + ended) == 0)
    << "the log does not end with the line\n" << log.substr(log.size() > 600 ? log.size() - 600 : 0);
  EXPECT_TRUE(ReadWholeFile(Data("NVRAM/kboot.nv")) == before) << "the NVRAM changed";
  EXPECT_THAT(Leftovers(), Not(::testing::IsEmpty())) << "the second signal did not land inside the write";

  const CommandResult next = RunBriefly();
  ASSERT_EQ(next.exitCode, 0) << EndOf(next.exitCode) << Troubles(next.output);
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
}

// A closed terminal, a dropped ssh link, a log-out, a reboot or a shutdown: the program gets
// SIGHUP, and when the login session ends, SIGTERM with it, at once or milliseconds apart
// (a player closes the terminal and the session's stop follows); with several threads
// either may be taken first. Neither is a second ask: the quit ends normally with the
// NVRAM written. Each way has a game of its own, all started together.
TEST_F(QuitWritesTest, AHangUpAndTheSessionsSigtermQuitWithTheNvramWritten)
{
  struct Way
  {
    const char* name;
    int ms; // after the hang-up: -1 none, 0 in the same shell step
  } ways[] = { { "a hang-up alone", -1 }, { "in one shell step", 0 }, { "1 ms apart", 1 }, { "5 ms apart", 5 },
               { "50 ms apart", 50 } };
  struct Game
  {
    fs::path root;
    std::unique_ptr<CCopy> copy;
    long pid = -1;
  };
  // Every folder is made before the first game starts: a program copied while another
  // thread starts a shell would be held open for writing in that shell, and could not run.
  std::vector<Game> games(std::size(ways));
  for (size_t i = 0; i < games.size(); ++i)
  {
    games[i].root = Root() / ("way" + std::to_string(i));
    fs::create_directories(games[i].root);
    ASSERT_TRUE(PrepareBootProgramFolder(games[i].root, "[ Global ]\nXResolution = 496\nYResolution = 384\n"));
    games[i].copy = std::make_unique<CCopy>(games[i].root, "game");
  }
  for (Game& game : games)
    game.copy->Start("", "kboot.zip -no-sound");
  auto log = [](const Game& game) { return ReadWholeFile((game.root / "Data/Kestrel.log").string()); };
  for (size_t i = 0; i < games.size(); ++i)
  {
    SCOPED_TRACE(ways[i].name);
    ASSERT_TRUE(WaitFor((games[i].root / "Data/Kestrel.log").string(), kGameShown))
      << RanOut("the game window", kProgramLimit) << Troubles(games[i].copy->Terminal());
    ASSERT_TRUE(WaitForPid(*games[i].copy, games[i].pid)) << RanOut("the program's process id", kEventWait);
  }
  for (size_t i = 0; i < games.size(); ++i)
  {
    SCOPED_TRACE(ways[i].name);
    const pid_t pid = static_cast<pid_t>(games[i].pid);
    if (ways[i].ms == 0)
    {
      ASSERT_EQ(RunCommand("kill -HUP " + std::to_string(pid) + "; kill -TERM " + std::to_string(pid)).exitCode, 0);
      continue;
    }
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    if (ways[i].ms > 0)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(ways[i].ms));
      // The program may have ended by now on a quiet machine.
      kill(pid, SIGTERM);
    }
  }
  const std::string sighupLine = "Kestrel: SIGHUP received; saving and quitting.";
  const std::string underWay = "Kestrel: SIGTERM received; the quit is already under way.";
  for (size_t i = 0; i < games.size(); ++i)
  {
    SCOPED_TRACE(ways[i].name);
    const CCopy& copy = *games[i].copy;
    const int code = games[i].copy->Finish();
    EXPECT_EQ(code, 0) << EndOf(code) << Troubles(copy.Terminal());
    const std::string text = log(games[i]);
    const std::string nvram = (games[i].root / "Data/NVRAM/kboot.nv").string();
    EXPECT_EQ(Count(text, "[Info]  Saved NVRAM to '" + nvram + "'.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(copy.Terminal(), "Kestrel: a second signal"), 0u) << Troubles(copy.Terminal());
    // The signal taken first is the one the terminal answers as the quit, and the one the
    // log names; a SIGTERM taken after the hang-up is told the quit is under way.
    const bool hangUpFirst = Count(copy.Terminal(), sighupLine) == 1;
    const std::string first = hangUpFirst ? "SIGHUP" : "SIGTERM";
    if (ways[i].ms < 0)
    {
      EXPECT_TRUE(hangUpFirst) << Troubles(copy.Terminal());
    }
    EXPECT_EQ(Count(text, "[Info]  Session: " + first + " received; leaving the game as a quit does.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  Program terminated by " + first + ".\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(copy.Terminal(), kSigtermQuitting), hangUpFirst ? 0u : 1u) << Troubles(copy.Terminal());
    EXPECT_EQ(Count(copy.Terminal(), underWay), hangUpFirst && ways[i].ms >= 0 ? 1u : 0u) << Troubles(copy.Terminal());
    ExpectWholeNvram(nvram);
    EXPECT_THAT(Leftovers(games[i].root), ::testing::IsEmpty());
  }
}

// Ctrl+C, then the terminal closed while the quit is under way (or a shell that passes its
// hang-up on, and the kernel's own after it): the hang-up asks nothing more, and the quit
// ends with its writes. Signals pending together are taken lowest number first, SIGHUP
// before SIGINT, so the hang-ups are sent once the Ctrl+C has been taken, as they come
// when a player closes the terminal after it.
TEST_F(QuitWritesTest, AClosedTerminalAfterCtrlCLeavesTheQuitToFinish)
{
  CCopy copy(Root(), "inthup");
  copy.Start("", "kboot.zip -no-sound");
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), kGameShown)) << RanOut("the game window", kProgramLimit) << Troubles(copy.Terminal());
  long pid = -1;
  ASSERT_TRUE(WaitForPid(copy, pid)) << RanOut("the program's process id", kEventWait);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGINT), 0);
  ASSERT_TRUE(WaitUntil([&] { return copy.Terminal().find("Kestrel: SIGINT received;") != std::string::npos; }))
    << RanOut("the SIGINT's line", kEventWait) << Troubles(copy.Terminal());
  kill(static_cast<pid_t>(pid), SIGHUP);
  kill(static_cast<pid_t>(pid), SIGHUP);
  const int code = copy.Finish();
  EXPECT_EQ(code, 0) << EndOf(code) << Troubles(copy.Terminal());
  const std::string log = ReadWholeFile(Data("Kestrel.log"));
  EXPECT_EQ(Count(log, "[Info]  Saved NVRAM to '" + Data("NVRAM/kboot.nv") + "'.\n"), 1u) << Troubles(log);
  EXPECT_EQ(Count(log, "[Info]  Program terminated by SIGINT.\n"), 1u) << Troubles(log);
  EXPECT_EQ(Count(copy.Terminal(), "Kestrel: SIGINT received; saving and quitting."), 1u) << Troubles(copy.Terminal());
  EXPECT_EQ(Count(copy.Terminal(), "Kestrel: a second signal"), 0u) << Troubles(copy.Terminal());
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// The output goes to a pipe whose reader has gone (`kestrel game.zip | tee run.txt` with
// tee ended), the log to it as well as to the file: every write there fails, and the
// program still plays, quits with its writes and ends normally.
TEST_F(QuitWritesTest, AnOutputPipeWithoutReaderEndsNothing)
{
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const CommandResult run = RunCommand("cd '" + Root().string() + "' && { timeout " + ProgramLimitSeconds() + " ./Kestrel " +
                                       kBriefRun + " -log-output=stdout,Data/Kestrel.log </dev/null >&" +
                                       std::to_string(ends[1]) + " 2>terminal.err; echo \"exit $?\" >code.txt; }");
  close(ends[1]);
  EXPECT_EQ(ReadWholeFile((Root() / "code.txt").string()), "exit 0\n") << run.output << Troubles(ReadWholeFile((Root() / "terminal.err").string()));
  const std::string log = ReadWholeFile(Data("Kestrel.log"));
  EXPECT_EQ(Count(log, "[Info]  Saved NVRAM to '" + Data("NVRAM/kboot.nv") + "'.\n"), 1u) << Troubles(log);
  EXPECT_EQ(Count(log, "[Info]  Program terminated normally.\n"), 1u) << Troubles(log);
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
}

// The NVRAM write's test hold, left set by hand, does not keep a player's quit: it says so
// on the terminal, and the SIGTERM that asks for the quit ends it, so the program ends at
// once with the NVRAM written.
TEST_F(QuitWritesTest, AHoldLeftSetSaysSoAndASignalEndsIt)
{
  CCopy copy(Root(), "left");
  const std::string never = (Root() / "never").string();
  copy.Start("TSLR_HOLD_NVRAM_WRITE='" + never + "'", "kboot.zip -no-sound");
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), kGameShown)) << RanOut("the game window", kProgramLimit) << Troubles(copy.Terminal());
  long pid = -1;
  ASSERT_TRUE(WaitForPid(copy, pid)) << RanOut("the program's process id", kEventWait);
  RunCommand("kill -TERM " + std::to_string(pid));
  // Well within the hold's own limit of ten minutes.
  const int code = copy.Finish();
  EXPECT_EQ(code, 0) << EndOf(code) << Troubles(copy.Terminal());
  EXPECT_EQ(Count(copy.Terminal(), std::string(kHoldSaid) + never + "' exists; Ctrl+C or SIGTERM ends the wait and the write goes on.\n"), 1u)
    << copy.Terminal();
  const std::string log = ReadWholeFile(Data("Kestrel.log"));
  EXPECT_EQ(Count(log, "[Info]  NVRAM: the hold ended by SIGTERM; writing '" + Data("NVRAM/kboot.nv") + "' now.\n"), 1u) << Troubles(log);
  EXPECT_EQ(Count(log, "[Info]  Saved NVRAM to '" + Data("NVRAM/kboot.nv") + "'.\n"), 1u) << Troubles(log);
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
  EXPECT_FALSE(fs::exists(never));
}
