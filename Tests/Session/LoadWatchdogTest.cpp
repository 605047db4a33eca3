// The load watchdog's thread: it logs the status line the board published for other
// threads, never the live one, which belongs to the thread that runs the board.

#include "Session/LoadWatchdog.h"
#include "Session/SessionFakes.h"
#include "Support/LogCapture.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
  class CStatusEmulator : public CFakeEmulator
  {
  public:
    std::string GetDebugStatus(const char*) override
    {
      liveCalls++;
      return "LoadDebug live";
    }
    std::string GetPublishedDebugStatus(const char* tag) override
    {
      publishedCalls++;
      return std::string("LoadDebug ") + tag + " published";
    }

    std::atomic<int> liveCalls { 0 };
    std::atomic<int> publishedCalls { 0 };
  };

  class LoadWatchdogTest : public ::testing::Test
  {
  protected:
    void TearDown() override { unsetenv("TSLR_LOAD_DEBUG"); }
  };
}

TEST_F(LoadWatchdogTest, LogsThePublishedStatusOnceASecond)
{
  setenv("TSLR_LOAD_DEBUG", "1", 1);
  CLogCapture log;
  CStatusEmulator emulator;
  LoadWatchdog watchdog(&emulator);
  ASSERT_TRUE(watchdog.Running());
  // The first line comes after a second; wait for it.
  WaitUntil([&] { return emulator.publishedCalls.load() != 0; });
  watchdog.Stop();
  EXPECT_FALSE(watchdog.Running());
  EXPECT_GE(emulator.publishedCalls.load(), 1);
  EXPECT_EQ(0, emulator.liveCalls.load()) << "the live status was read from the watchdog's thread";
  bool logged = false;
  for (const std::string& line : log->infos)
    logged = logged || line == "LoadDebug watchdog published";
  EXPECT_TRUE(logged);
}

TEST_F(LoadWatchdogTest, StartsNoThreadWithoutTheLoadDebugSwitch)
{
  unsetenv("TSLR_LOAD_DEBUG");
  CStatusEmulator emulator;
  LoadWatchdog watchdog(&emulator);
  EXPECT_FALSE(watchdog.Running());
  watchdog.Stop();
  EXPECT_EQ(0, emulator.publishedCalls.load());
}
