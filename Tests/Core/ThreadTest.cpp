/*
 * Exercises the worker-thread wrapper and its sync primitives through three thread bodies that
 * share one Shared block, passed as the void* argument. Each test starts a CWorkerThread on a body
 * and drives it with semaphores or with the mutex and condition pair. It then joins the thread or
 * drops it, checking the exit status and what the destructor logs. The last test checks the tick
 * counter and the delay.
 */
#include "Core/Thread.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>

namespace
{
  // Shared lives on the test's stack, so it must outlive the thread. Both semaphores start at
  // zero, so every Take blocks until a matching Give.
  struct Shared
  {
    std::unique_ptr<CSyncMutex> mutex = CSyncMutex::Create();
    std::unique_ptr<CSyncCondition> condition = CSyncCondition::Create();
    std::unique_ptr<CSyncSemaphore> start = CSyncSemaphore::Create(0);
    std::unique_ptr<CSyncSemaphore> done = CSyncSemaphore::Create(0);
    // Atomic because the worker increments it while the test thread reads it.
    std::atomic<int> passes{ 0 };
    // A plain bool, written by the signaller and read by the test only while the mutex is held.
    bool ready = false;
  };

  // Each of the two rounds waits for one start token and answers with one done token, so the test
  // can count rounds; 42 is the status Join must hand back.
  int PassTwice(void* data)
  {
    auto* shared = static_cast<Shared*>(data);
    for (int i = 0; i < 2; i++)
    {
      shared->start->Take();
      shared->passes++;
      shared->done->Give();
    }
    return 42;
  }

  int SignalReady(void* data)
  {
    auto* shared = static_cast<Shared*>(data);
    shared->mutex->Acquire();
    shared->ready = true;
    shared->condition->WakeAll();
    shared->mutex->Release();
    return 0;
  }

  int WaitForStart(void* data)
  {
    auto* shared = static_cast<Shared*>(data);
    shared->start->Take();
    shared->passes++;
    return 7;
  }
}

TEST(ThreadTest, SemaphoreCountsAndJoinReturnsStatusOnce)
{
  Shared shared;
  ASSERT_TRUE(shared.start && shared.done);
  auto thread = CWorkerThread::Start("Worker", PassTwice, &shared);
  ASSERT_NE(nullptr, thread) << ThreadErrorText();
  EXPECT_EQ("Worker", thread->Name());
  // Two gives before any take let two takes pass.
  shared.start->Give();
  shared.start->Give();
  shared.done->Take();
  shared.done->Take();
  EXPECT_EQ(2, shared.passes.load());
  // Join returns the body's return value, here 42.
  EXPECT_EQ(42, thread->Join());
  EXPECT_TRUE(thread->Joined());
  // Once joined, Join returns -1 at once instead of waiting again.
  EXPECT_EQ(-1, thread->Join()) << "a second join does not wait";
  CLogCapture log;
  thread.reset();
  EXPECT_TRUE(log->errors.empty()) << "a joined thread is destroyed quietly";
}

TEST(ThreadTest, ConditionWaitReturnsWithTheMutexHeld)
{
  Shared shared;
  ASSERT_TRUE(shared.mutex && shared.condition);
  // The mutex is taken before the thread starts, so the signaller cannot set ready and wake before
  // this thread waits; WaitWith gives the mutex up while it waits.
  shared.mutex->Acquire();
  auto thread = CWorkerThread::Start("Signaller", SignalReady, &shared);
  ASSERT_NE(nullptr, thread);
  while (!shared.ready)
    EXPECT_TRUE(shared.condition->WaitWith(shared.mutex.get()));
  // The signaller set ready under the mutex, so the wait returned holding it: the flag cannot
  // change under us, and releasing it here must be legal.
  EXPECT_TRUE(shared.ready);
  EXPECT_TRUE(shared.mutex->Release());
  EXPECT_EQ(0, thread->Join());
}

TEST(ThreadTest, UnjoinedThreadIsReportedAndStillWaitedFor)
{
  Shared shared;
  auto thread = CWorkerThread::Start("DriveBoard", WaitForStart, &shared);
  ASSERT_NE(nullptr, thread);
  shared.start->Give();
  CLogCapture log;
  // Dropping an unjoined thread logs the runaway error with the thread's name, then still waits
  // for the body to end.
  thread.reset();
  EXPECT_EQ(std::vector<std::string>{ "Runaway thread error. A thread was not properly halted: DriveBoard\n" },
            log->errors);
  EXPECT_EQ(1, shared.passes.load()) << "the thread has finished before its wrapper is gone";
}

TEST(ThreadTest, TicksAdvanceWithDelay)
{
  uint32_t before = TicksMs();
  DelayMs(5);
  // Unsigned subtraction keeps the difference right even if the tick counter wraps; 4 rather than
  // 5 leaves a millisecond of slack.
  EXPECT_GE(uint32_t(TicksMs() - before), 4u);
  EXPECT_NE(nullptr, ThreadErrorText());
}
