// The board's worker threads: frames begun and ended on them, frames run with the
// previous one rendered meanwhile, pause and resume, and the fall-back to one thread
// when the workers cannot be started.

#include "ProgramBoard.h"
#include "Support/LogCapture.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using ProgramWords::kBranchToSelf;

namespace
{
  constexpr uint64_t kLine = 6806; // cycles per line at 166 MHz

  struct ThreadCase
  {
    bool gpu;    // GPUMultiThreaded: the main board on a worker too
    bool synced; // sound board one frame per board frame, else woken by the audio output
  };

  std::string Name(const ThreadCase& c)
  {
    return std::string(c.gpu ? "main board on a worker" : "main board on the caller") +
           (c.synced ? ", synced sound" : ", unsynced sound");
  }

  const ThreadCase kThreadCases[] = { { true, true }, { true, false }, { false, true }, { false, false } };
}

class BoardThreadTest : public ProgramBoardTest
{
protected:
  void BuildThreaded(const ThreadCase& c)
  {
    Build("2.1", { kBranchToSelf }, [&](Util::Config::Node& config) {
      config.StoreAt<bool>("MultiThreaded", true);
      config.StoreAt<bool>("GPUMultiThreaded", c.gpu);
      config.StoreAt<bool>("AsyncSoundBoardThread", !c.synced);
      config.StoreAt<int>("RefreshRateMode", c.synced ? 1 : 0);
    });
  }

  bool StatusHas(const std::string& text) { return m_board->GetDebugStatus("t").find(text) != std::string::npos; }
};

TEST_F(BoardThreadTest, PauseAndResumeWithoutThreadsSucceed)
{
  Build("2.1", { kBranchToSelf });
  EXPECT_TRUE(m_board->PauseThreads());
  EXPECT_TRUE(m_board->ResumeThreads());
  m_board->RunSimulationFrame();
  EXPECT_EQ(1u, m_board->FrameCount());
}

TEST_F(BoardThreadTest, SimulationFramesBegunAndEndedOnWorkers)
{
  for (const ThreadCase& c : kThreadCases)
  {
    SCOPED_TRACE(Name(c));
    BuildThreaded(c);
    m_board->BeginSimulationFrame();
    if (!c.gpu)
    {
      EXPECT_EQ(384 * kLine, CyclesSinceLast()) << "the caller runs the main board in the begin";
    }
    m_board->BeginSimulationFrame(); // a frame is in flight: nothing more starts
    m_board->EndSimulationFrame();
    if (c.gpu)
    {
      EXPECT_EQ(384 * kLine, CyclesSinceLast()) << "one main-board frame, run by its worker";
    }
    EXPECT_EQ(0u, CyclesSinceLast());
    EXPECT_EQ(1u, m_board->FrameCount());
    EXPECT_TRUE(m_board->IsMultiThreaded());
    EXPECT_TRUE(StatusHas(" simInFlight=0 mt=1 gpuMt=" + std::string(c.gpu ? "1" : "0") +
                          " syncSnd=" + (c.synced ? "1" : "0")));

    m_board->EndSimulationFrame(); // none in flight: nothing happens
    EXPECT_EQ(1u, m_board->FrameCount());

    m_board->RenderFrame();
    EXPECT_EQ(1, m_render2D.uploads) << "the frame was handed over when it ended";
    m_board->RunSimulationFrame();
    EXPECT_EQ(424 * kLine, CyclesSinceLast());
    EXPECT_EQ(2u, m_board->FrameCount());
  }
}

TEST_F(BoardThreadTest, RunFrameRendersWhileTheWorkersRun)
{
  for (const ThreadCase& c : kThreadCases)
  {
    SCOPED_TRACE(Name(c));
    BuildThreaded(c);
    m_board->RunFrame();
    EXPECT_EQ(384 * kLine, CyclesSinceLast());
    // With the main board on its worker, a frame renders the one before it.
    EXPECT_EQ(c.gpu ? 0 : 1, m_render2D.beginFrames);
    m_board->RunFrame();
    EXPECT_EQ(424 * kLine, CyclesSinceLast());
    EXPECT_EQ(c.gpu ? 1 : 2, m_render2D.beginFrames);
    EXPECT_EQ(m_render2D.beginFrames, m_render2D.uploads);
    EXPECT_EQ(2u, m_board->FrameCount());
    EXPECT_TRUE(m_board->IsMultiThreaded());
  }
}

TEST_F(BoardThreadTest, PauseHoldsTheWorkersBetweenFrames)
{
  BuildThreaded({ true, true });
  m_board->RunSimulationFrame();
  ASSERT_TRUE(m_board->PauseThreads());
  EXPECT_TRUE(StatusHas(" pause=1 stop=0 ppcDone=0 sndDone=0 sndRunning=0 "));
  // Work that must not overlap the workers, such as a save state, goes here.
  m_board->Reset();
  CyclesSinceLast();
  ASSERT_TRUE(m_board->ResumeThreads());
  EXPECT_TRUE(StatusHas(" pause=0 "));
  m_board->RunSimulationFrame();
  EXPECT_EQ(384 * kLine, CyclesSinceLast()) << "the workers run again after the resume";
  EXPECT_EQ(1u, m_board->FrameCount());
}

TEST_F(BoardThreadTest, PauseInsideAFrameHoldsItUntilTheResume)
{
  // A pause can land before a worker has taken the post of a frame already begun; the
  // frame must still be run once, after the resume, and its end must return.
  for (const ThreadCase& c : kThreadCases)
  {
    SCOPED_TRACE(Name(c));
    BuildThreaded(c);
    uint64_t straight[2] = {};
    for (uint64_t& cycles : straight)
    {
      m_board->RunSimulationFrame();
      cycles = CyclesSinceLast();
    }
    BuildThreaded(c);
    for (int frame = 1; frame <= 20; ++frame)
    {
      // Odd frames are begun while paused, so the workers take their posts during the pause;
      // even frames are paused just after the begin, which may land before or after.
      if (frame % 2)
      {
        ASSERT_TRUE(m_board->PauseThreads());
        m_board->BeginSimulationFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let the workers take their posts
      }
      else
      {
        m_board->BeginSimulationFrame();
        ASSERT_TRUE(m_board->PauseThreads());
      }
      ASSERT_TRUE(m_board->ResumeThreads());
      m_board->EndSimulationFrame();
      EXPECT_EQ(straight[frame == 1 ? 0 : 1], CyclesSinceLast()) << "frame " << frame;
      EXPECT_EQ(static_cast<unsigned>(frame), m_board->FrameCount());
    }
    EXPECT_TRUE(m_board->IsMultiThreaded());
  }
}

// Another thread (the load watchdog) gets the status line composed at a frame boundary,
// and only after it asked for one; it never reads the board while the workers run.
TEST_F(BoardThreadTest, AnotherThreadGetsTheStatusPublishedAtAFrameBoundary)
{
  for (const ThreadCase& c : kThreadCases)
  {
    SCOPED_TRACE(Name(c));
    BuildThreaded(c);
    m_board->RunSimulationFrame();
    EXPECT_EQ("", m_board->GetPublishedDebugStatus("watchdog")) << "nothing is composed before it is asked for";

    std::atomic<bool> asked { false }, done { false };
    std::string last;
    std::thread reader([&] {
      while (!done.load())
      {
        std::string status = m_board->GetPublishedDebugStatus("watchdog");
        if (!status.empty())
          last = std::move(status);
        asked.store(true);
        std::this_thread::yield();
      }
    });
    while (!asked.load())
      std::this_thread::yield();
    for (int frame = 0; frame < 4; ++frame)
    {
      if (frame % 2)
        m_board->RunFrame(false);
      else
        m_board->RunSimulationFrame();
    }
    done.store(true);
    reader.join();
    const std::string status = m_board->GetPublishedDebugStatus("watchdog");
    EXPECT_EQ(0u, status.rfind("LoadDebug watchdog game=", 0)) << status;
    EXPECT_NE(std::string::npos, status.find(" simInFlight=0 mt=1 gpuMt=" + std::string(c.gpu ? "1" : "0") +
                                             " syncSnd=" + (c.synced ? "1" : "0") + " pause=0 stop=0 "))
      << status;
    EXPECT_NE(std::string::npos, status.find(" scsi halt=")) << status;
    EXPECT_NE(std::string::npos, status.find(" sb68k pc=")) << status;
    // Whatever the reader got while the frames ran was a whole line (or none yet).
    EXPECT_TRUE(last.empty() || last.rfind("LoadDebug watchdog game=", 0) == 0) << last;
    EXPECT_TRUE(m_board->IsMultiThreaded());
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTREL_TEST_SANITIZED 1
#endif
#endif

#ifndef KESTREL_TEST_SANITIZED
namespace
{
  // The process's address space in bytes, from /proc.
  uint64_t AddressSpaceBytes()
  {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
  }
}
#endif

// A board whose workers cannot be started (no address space is left for a thread's
// stack) reports it and runs the same frame on the caller's thread. Runs in a child
// process of its own, so that the limit and an empty thread-stack cache stay there.
TEST_F(BoardThreadTest, WorkersThatCannotStartFallBackToOneThread)
{
#ifdef KESTREL_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The frame is begun and ended under the pacer, or run whole.
  auto child = [this](bool whole) {
    BuildThreaded({ true, true });
    // Whatever a frame allocates on first use is allocated before the limit.
    m_board->RunMainBoardFrame();
    m_board->SyncRendererState();
    m_board->SoundBoard().RunFrame();
    m_board->Reset();
    CyclesSinceLast();

    CLogCapture log;
    rlimit previous;
    getrlimit(RLIMIT_AS, &previous);
    rlimit tight = previous;
    tight.rlim_cur = AddressSpaceBytes() + 2 * 1024 * 1024; // less than one thread stack
    setrlimit(RLIMIT_AS, &tight);
    if (whole)
      m_board->RunFrame(false);
    else
      m_board->BeginSimulationFrame();
    setrlimit(RLIMIT_AS, &previous);
    m_board->EndSimulationFrame();

    bool reported = false;
    for (const std::string& error : log->errors)
      reported = reported || error.rfind("Unable to create threads and/or synchronization objects: ", 0) == 0;
    uint64_t cycles = CyclesSinceLast();
    fprintf(stderr, "reported=%d mt=%d frames=%llu cycles=%llu\n", int(reported), int(m_board->IsMultiThreaded()),
            (unsigned long long)m_board->FrameCount(), (unsigned long long)cycles);
    m_board.reset();
    _exit(0);
  };
  const std::string fellBack = "reported=1 mt=0 frames=1 cycles=" + std::to_string(384 * kLine);
  EXPECT_EXIT(child(false), ::testing::ExitedWithCode(0), fellBack);
  EXPECT_EXIT(child(true), ::testing::ExitedWithCode(0), fellBack);
#endif
}
