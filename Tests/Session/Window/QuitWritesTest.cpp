// The files a quit writes, with the program run as players run it: two copies on one data
// folder ended by one SIGTERM each at the same moment (what a log-out does), and a second
// Ctrl+C that lands inside the quit's writes. The board boot program is the game.

#include "Core/BlockFile.h"
#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  constexpr const char* kGameShown = "Window: shown once the first frame had been presented.";
  constexpr const char* kQuitting = " received; saving and quitting. A second Ctrl+C ends Kestrel at once, without the saves.\n";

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

    // Every file below Data/ that a writer left on its way: temporary and staging files.
    std::vector<std::string> Leftovers() const
    {
      std::vector<std::string> left;
      for (const auto& entry : fs::recursive_directory_iterator(Root() / "Data"))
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
// made to meet: each waits inside, its file open, until the other is there too.
TEST_F(QuitWritesTest, TwoCopiesEndedTogetherKeepAWholeNvramBothLogsAndNoTemporaryFile)
{
  // What one copy alone leaves: the NVRAM either copy's quit writes.
  const CommandResult reference = RunBriefly();
  ASSERT_EQ(reference.exitCode, 0) << Troubles(reference.output);
  const std::string alone = ReadWholeFile(Data("NVRAM/kboot.nv"));
  ASSERT_FALSE(alone.empty());

  // Each copy's quit waits inside its NVRAM write, its file open, until both are there;
  // then both finish their writes at once.
  const std::string release = (Root() / "release").string();
  const std::string hold = "TSLR_HOLD_NVRAM_WRITE='" + release + "'";
  CCopy first(Root(), "first"), second(Root(), "second");
  first.Start(hold, "kboot.zip -no-sound");
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), kGameShown)) << Troubles(first.Terminal());
  second.Start(hold, "kboot.zip -no-sound");
  const std::string secondLog = Data("Kestrel-2.log");
  ASSERT_TRUE(WaitFor(secondLog, kGameShown)) << Troubles(second.Terminal());
  EXPECT_THAT(second.Terminal(), HasSubstr("Kestrel: another running copy writes the log " + Data("Kestrel.log") +
                                           "; this copy writes " + secondLog + ".\n"));

  long firstPid = -1, secondPid = -1;
  ASSERT_TRUE(WaitForPid(first, firstPid));
  ASSERT_TRUE(WaitForPid(second, secondPid));
  RunCommand("kill -TERM " + std::to_string(firstPid) + " " + std::to_string(secondPid));
  const std::string held = "NVRAM: the write of '" + Data("NVRAM/kboot.nv") + "' held";
  EXPECT_TRUE(WaitFor(Data("Kestrel.log"), held)) << Troubles(first.Terminal());
  EXPECT_TRUE(WaitFor(secondLog, held)) << Troubles(second.Terminal());
  WriteWholeFile(release, "");
  EXPECT_EQ(first.Finish(), 0) << Troubles(first.Terminal());
  EXPECT_EQ(second.Finish(), 0) << Troubles(second.Terminal());

  for (const std::string& log : { Data("Kestrel.log"), secondLog })
  {
    SCOPED_TRACE(log);
    const std::string text = ReadWholeFile(log);
    EXPECT_EQ(Count(text, "[Info]  Started as:\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, kGameShown), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  Saved NVRAM to '" + Data("NVRAM/kboot.nv") + "'.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "[Info]  Program terminated by SIGTERM.\n"), 1u) << Troubles(text);
    EXPECT_EQ(Count(text, "Unable to"), 0u) << Troubles(text);
  }
  for (const CCopy* copy : { &first, &second })
  {
    EXPECT_EQ(Count(copy->Terminal(), std::string("Kestrel: SIGTERM") + kQuitting), 1u) << Troubles(copy->Terminal());
    EXPECT_EQ(Count(copy->Terminal(), "Unable to"), 0u) << Troubles(copy->Terminal());
  }
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
  EXPECT_TRUE(ReadWholeFile(Data("NVRAM/kboot.nv")) == alone) << "the NVRAM is not the file one copy writes";
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// A second Ctrl+C while the quit writes the NVRAM ends the program at once: the NVRAM
// stays as it was, and the next start leaves nothing of the broken write behind.
TEST_F(QuitWritesTest, ASecondSigintInsideTheQuitsWritesLeavesNothingBehindAfterTheNextStart)
{
  const CommandResult earlier = RunBriefly();
  ASSERT_EQ(earlier.exitCode, 0) << Troubles(earlier.output);
  const std::string before = ReadWholeFile(Data("NVRAM/kboot.nv"));
  ASSERT_FALSE(before.empty());

  CCopy held(Root(), "held");
  // The quit's NVRAM write waits for a file that never comes.
  held.Start("TSLR_HOLD_NVRAM_WRITE='" + (Root() / "never").string() + "'", "kboot.zip -no-sound");
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), kGameShown)) << Troubles(held.Terminal());
  long pid = -1;
  ASSERT_TRUE(WaitForPid(held, pid));
  RunCommand("kill -INT " + std::to_string(pid));
  ASSERT_TRUE(WaitFor(Data("Kestrel.log"), "NVRAM: the write of '" + Data("NVRAM/kboot.nv") + "' held"))
    << Troubles(ReadWholeFile(Data("Kestrel.log")));
  // Said at once, while the quit is still inside its writes.
  EXPECT_EQ(Count(held.Terminal(), std::string("Kestrel: SIGINT") + kQuitting), 1u) << Troubles(held.Terminal());
  RunCommand("kill -INT " + std::to_string(pid));
  EXPECT_EQ(held.Finish(), 130) << Troubles(held.Terminal());
  EXPECT_TRUE(ReadWholeFile(Data("NVRAM/kboot.nv")) == before) << "the NVRAM changed";
  EXPECT_THAT(Leftovers(), Not(::testing::IsEmpty())) << "the second signal did not land inside the write";

  const CommandResult next = RunBriefly();
  ASSERT_EQ(next.exitCode, 0) << Troubles(next.output);
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
  ExpectWholeNvram(Data("NVRAM/kboot.nv"));
}
