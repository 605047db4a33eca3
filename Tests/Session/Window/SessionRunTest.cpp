// The run loop inside the program: the board boot program zipped as a game and run by
// Kestrel under a display of its own, ended by its benchmark; its scripted save read back
// with unzip and zstd, loaded again, and written as a plain file without the library.

#include "Core/BlockFile.h"
#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"
#include "Support/ZipFixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace
{
  // Each test runs in a fresh temporary folder held by m_dir and prepared at 496x384; when SetUp
  // cannot prepare it, because the PowerPC cross assembler is missing, the test is skipped rather
  // than failed.
  class SessionRunTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!PrepareBootProgramFolder(Root(), "[ Global ]\nXResolution = 496\nYResolution = 384\n"))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
    }

    const fs::path& Root() const { return m_dir.Path(); }
    std::string Log() const { return ReadWholeFile((Root() / "Data/Kestrel.log").string()); }
    std::string Saves() const { return (Root() / "Data/Saves").string() + "/"; }

    // The environment assignments go in front of timeout so they reach Kestrel; stdin comes from
    // /dev/null, the one-second benchmark ends the run, and args follows the fixed flags.
    CommandResult Run(const std::string& environment, const std::string& args) const
    {
      return RunCommand("cd '" + Root().string() + "' && " + environment + " timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip -benchmark " +
                        "-benchmark-seconds=1 " + args + " </dev/null");
    }

    // The header block of a plain state or NVRAM file: its version and game name.
    static void ExpectHeader(const std::string& path, const std::string& block, uint32_t version)
    {
      CNamedBlockFile file;
      ASSERT_EQ(file.OpenForReading(path), 0) << path;
      ASSERT_EQ(file.SeekBlock(block), 0) << path;
      // The value 99 is never an expected version here, so a field that was never read fails the
      // comparison instead of matching 0.
      uint32_t stored = 99;
      // Six bytes hold "kboot" and its terminating zero; the zeroed buffer keeps EXPECT_STREQ
      // bounded if fewer bytes arrive.
      char name[6] = {};
      EXPECT_EQ(file.ReadBytes(&stored, 4), 4u);
      EXPECT_EQ(file.ReadBytes(name, 6), 6u);
      EXPECT_EQ(stored, version);
      EXPECT_STREQ(name, "kboot");
    }

    CTempDir m_dir;
  };
}

TEST_F(SessionRunTest, ABenchmarkRunSavesItsScriptedStateAndItsNvram)
{
  const CommandResult result = Run("TSLR_SAVE_STATE_FRAME=20 TSLR_SAVE_STATE_SLOT=5", "");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string log = Log();

  // The figures of the result line agree with one another.
  std::smatch m;
  // The five captures are seconds, frames, FPS, milliseconds per frame and the arcade factor, in
  // that order.
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(BENCH: ([0-9.]+) s, ([0-9]+) emulated frame\(s\), ([0-9.]+) FPS \(([0-9.]+) ms/frame\), ([0-9.]+)x arcade\.)")))
    << log;
  const double seconds = std::stod(m[1]), frames = std::stod(m[2]), fps = std::stod(m[3]), ms = std::stod(m[4]),
               arcade = std::stod(m[5]);
  EXPECT_GE(seconds, 1.0);
  EXPECT_GT(frames, 0.0);
  // The tolerance is 2% of FPS plus 0.01; for example, 1150 frames in 2.0 s give 575 FPS, which
  // may be off by 11.51.
  EXPECT_NEAR(fps, frames / seconds, 0.02 * fps + 0.01);
  EXPECT_NEAR(ms, 1000.0 / fps, 0.01 * ms + 0.01);
  // The factor is FPS divided by 57.5242, so 575.242 FPS must read 10.0x within 0.01.
  EXPECT_NEAR(arcade, fps / 57.5242, 0.01);
  EXPECT_THAT(log, ::testing::HasSubstr("Save state: TSLR_SAVE_STATE_FRAME fired at emulated frame 20 (requested 20)."));
  EXPECT_THAT(log, ::testing::HasSubstr("Session: released. Returning to the settings window."));

  // The container as another program reads it.
  const std::string container = Saves() + "kboot.zst5";
  ASSERT_TRUE(fs::exists(container));
  const CommandResult listing = RunCommand("unzip -l '" + container + "'");
  EXPECT_THAT(listing.output, ::testing::HasSubstr("meta.json"));
  EXPECT_THAT(listing.output, ::testing::HasSubstr("core.zst"));
  const CommandResult meta = RunCommand("unzip -p '" + container + "' meta.json");
  EXPECT_THAT(meta.output, ::testing::HasSubstr("\"kboot\""));
  const std::string state = (Root() / "state.st").string();
  // The entry is decompressed outside Kestrel, so the header check reads the same bytes that
  // another program would see.
  ASSERT_EQ(RunCommand("unzip -p '" + container + "' core.zst | zstd -d -q -o '" + state + "'").exitCode, 0);
  ExpectHeader(state, "Lumenforge Save State", 6);
  CNamedBlockFile file;
  ASSERT_EQ(file.OpenForReading(state), 0);
  // These are block names the state must contain besides its header block.
  for (const char* block : { "Vozar 3", "Tile Generator" })
    EXPECT_EQ(file.SeekBlock(block), 0) << block;
  file.CloseFile();
  EXPECT_TRUE(fs::is_empty(Saves()) == false);
  // Any name starting with ".vk" would be a staging file left behind by the save.
  for (const auto& entry : fs::directory_iterator(Saves()))
    EXPECT_EQ(entry.path().filename().string().rfind(".vk", 0), std::string::npos) << entry.path();  // no staging left

  ExpectHeader((Root() / "Data/NVRAM/kboot.nv").string(), "Lumenforge NVRAM State", 0);
}

TEST_F(SessionRunTest, AContainerLoadsThroughItsStagingFile)
{
  // The slot 3 save is decompressed to expected.st, which is the reference for what the load must
  // stage.
  ASSERT_EQ(Run("TSLR_SAVE_STATE_FRAME=10 TSLR_SAVE_STATE_SLOT=3", "").exitCode, 0);
  const std::string container = Saves() + "kboot.zst3";
  ASSERT_TRUE(fs::exists(container));
  const std::string expected = (Root() / "expected.st").string();
  ASSERT_EQ(RunCommand("unzip -p '" + container + "' core.zst | zstd -d -q -o '" + expected + "'").exitCode, 0);

  // TSLR_KEEP_STATE_TEMP=1 keeps the ".vktmp-" staging file after the load, so the test can
  // compare its bytes with the decompressed core.
  const CommandResult result = Run("TSLR_KEEP_STATE_TEMP=1", "-load-state=" + container);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::string staging;
  for (const auto& entry : fs::directory_iterator(Saves()))
    if (entry.path().filename().string().rfind(".vktmp-", 0) == 0)
      staging = entry.path().string();
  ASSERT_FALSE(staging.empty());
  EXPECT_EQ(ReadWholeFile(staging), ReadWholeFile(expected));
  // The line names the save that was loaded, not the staging file it was read through.
  EXPECT_THAT(Log(), ::testing::HasSubstr("Loaded state from '" + container + "' (PPC PC="));
  EXPECT_THAT(Log(), ::testing::Not(::testing::HasSubstr("Loaded state from '" + staging + "'")));
  EXPECT_THAT(Log(), ::testing::HasSubstr("Quick-save slot 3 (occupied)."));
}

TEST_F(SessionRunTest, WithoutTheLibraryTheSlotIsAPlainFile)
{
  // Without this library no .zst7 container appears; slot 7 becomes the plain file kboot.st7,
  // which carries the same header as the decompressed core.
  fs::remove(Root() / "libKestrelHostCore.so");
  const CommandResult result = Run("TSLR_SAVE_STATE_FRAME=10 TSLR_SAVE_STATE_SLOT=7", "");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(fs::exists(Saves() + "kboot.zst7"));
  ExpectHeader(Saves() + "kboot.st7", "Lumenforge Save State", 6);
  EXPECT_THAT(Log(), ::testing::HasSubstr("Saved state to '" + Saves() + "kboot.st7'."));
}
