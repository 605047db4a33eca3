// The board's worker threads: the main board (with GPU multi-threading), the sound board
// (synced to the frame or woken by the audio output) and the drive board. Any threading
// failure falls back to running everything on the caller's thread.

#include "Vozar3/Vozar3.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "Sound/Output/AudioOutput.h"
#include "Vozar3/DriveBoard/DriveBoard.h"

int RunMainBoardThread(void* data);
int RunSoundBoardThreadSyncd(void* data);
int RunSoundBoardThread(void* data);
int RunDriveBoardThread(void* data);
bool WakeSoundBoardThread(void* data);

namespace
{
  // Adapter passed to AudioOutputSetFeedCallback; the wake's result is dropped.
  void WakeFromAudio(void* context)
  {
    WakeSoundBoardThread(context);
  }
}

// Only reports the error and clears m_multiThreaded; callers then finish or retry on the caller's
// thread, and threads already created stay until StopThreads.
void CVozar3::ThreadingError(const char* where)
{
  LogError("Threading error in %s: %s\nSwitching back to single-threaded mode.\n", where, ThreadErrorText());
  m_multiThreaded = false;
}

bool CVozar3::CreateBoardThreads()
{
  // Once the threads exist, later calls report success without looking at the mode flags again.
  if (m_threadsCreated)
    return true;
  bool driveAttached = m_driveBoard && m_driveBoard->IsAttached();
  bool ok = true;
  // Each object is made only if the earlier ones succeeded; the main-board semaphore exists only
  // with GPU multi-threading and the drive semaphore only with an attached drive board, and
  // PostWorkers and StopThreads check them by null.
  if (m_gpuMultiThreaded)
    ok = (m_mainStart = CSyncSemaphore::Create(0)) != nullptr;
  ok = ok && (m_soundStart = CSyncSemaphore::Create(0)) != nullptr;
  ok = ok && (m_wakeMutex = CSyncMutex::Create()) != nullptr;
  ok = ok && (m_wakeCondition = CSyncCondition::Create()) != nullptr;
  if (ok && driveAttached)
    ok = (m_driveStart = CSyncSemaphore::Create(0)) != nullptr;
  ok = ok && (m_frameMutex = CSyncMutex::Create()) != nullptr;
  ok = ok && (m_frameCondition = CSyncCondition::Create()) != nullptr;
  // The flags are reset before any worker starts, so a new worker never sees a stop or pause left
  // over from an earlier StopThreads.
  m_pause = false;
  m_stop = false;
  m_dropPosts = false;
  m_soundWake = false;
  m_mainRunning = m_mainDone = m_soundRunning = m_soundDone = m_driveRunning = m_driveDone = false;
  if (ok && m_gpuMultiThreaded)
    ok = (m_mainThread = CWorkerThread::Start("MainBoard", RunMainBoardThread, this)) != nullptr;
  if (ok)
  {
    if (m_syncedSound)
      m_soundThread = CWorkerThread::Start("SoundBoardSync", RunSoundBoardThreadSyncd, this);
    else
      m_soundThread = CWorkerThread::Start("SoundBoardNoSync", RunSoundBoardThread, this);
    ok = m_soundThread != nullptr;
  }
  if (ok && driveAttached)
    ok = (m_driveThread = CWorkerThread::Start("DriveBoard", RunDriveBoardThread, this)) != nullptr;
  if (!ok)
  {
    LogError("Unable to create threads and/or synchronization objects: %s\nSwitching back to single-threaded mode.\n",
             ThreadErrorText());
    // Workers already started must be stopped and joined before their objects go.
    m_threadsCreated = true;
    StopThreads();
    m_multiThreaded = false;
    return false;
  }
  // Only the unsynced sound thread is woken by the audio output, and the callback is set only
  // after every worker has started.
  if (!m_syncedSound)
    AudioOutputSetFeedCallback(WakeFromAudio, this);
  m_threadsCreated = true;
  return true;
}

void CVozar3::DestroyThreadObjects()
{
  // Threads are released before the objects they wait on; StopThreads has joined every worker it
  // could post by then.
  m_mainThread.reset();
  m_soundThread.reset();
  m_driveThread.reset();
  m_mainStart.reset();
  m_soundStart.reset();
  m_driveStart.reset();
  m_wakeMutex.reset();
  m_wakeCondition.reset();
  m_frameMutex.reset();
  m_frameCondition.reset();
}

bool CVozar3::PostWorkers(const char* where)
{
  bool driveAttached = m_driveBoard && m_driveBoard->IsAttached();
  bool ok = true;
  // Posting stops at the first failing Give, so later workers are not posted.
  if (m_gpuMultiThreaded && m_mainStart)
    ok = m_mainStart->Give();
  if (ok && m_syncedSound && m_soundStart)
    ok = m_soundStart->Give();
  if (ok && driveAttached && m_driveStart)
    ok = m_driveStart->Give();
  if (!ok)
  {
    ThreadingError(where);
    // Whatever was posted must be done before the caller's thread runs the board, and a
    // worker that has not taken its post yet must drop it: the pause stays on.
    PauseThreads();
    // m_dropPosts stays set until CreateBoardThreads runs again after a StopThreads; until then,
    // workers skip any post they take.
    if (m_frameMutex->Acquire())
    {
      m_dropPosts = true;
      m_frameCondition->WakeAll();
      m_frameMutex->Release();
    }
  }
  return ok;
}

bool CVozar3::WaitForWorkers(const char* where)
{
  bool driveAttached = m_driveBoard && m_driveBoard->IsAttached();
  if (!m_frameMutex->Acquire())
  {
    ThreadingError(where);
    return false;
  }
  // Waits only for the workers that exist in the current mode: with GPU multi-threading off,
  // synced sound on and no drive board, only m_soundDone is awaited.
  while (!((m_mainDone || !m_gpuMultiThreaded) && (m_soundDone || !m_syncedSound) && (m_driveDone || !driveAttached)))
  {
    if (!m_frameCondition->WaitWith(m_frameMutex.get()))
    {
      m_frameMutex->Release();
      ThreadingError(where);
      return false;
    }
  }
  // The done flags are cleared under the mutex so the next frame's wait starts fresh.
  m_mainDone = m_soundDone = m_driveDone = false;
  m_frameMutex->Release();
  return true;
}

bool CVozar3::PauseThreads()
{
  if (!m_threadsCreated)
    return true;
  if (!m_frameMutex->Acquire())
  {
    ThreadingError("CVozar3::PauseThreads");
    return false;
  }
  // Setting pause first keeps idle workers from starting a frame; the loop then waits for any
  // worker in mid-frame to finish it, so no frame is cut short.
  m_pause = true;
  while (m_mainRunning || m_soundRunning || m_driveRunning)
  {
    if (!m_frameCondition->WaitWith(m_frameMutex.get()))
    {
      m_frameMutex->Release();
      ThreadingError("CVozar3::PauseThreads");
      return false;
    }
  }
  if (!m_frameMutex->Release())
  {
    ThreadingError("CVozar3::PauseThreads");
    return false;
  }
  return true;
}

bool CVozar3::ResumeThreads()
{
  if (!m_threadsCreated)
    return true;
  if (!m_frameMutex->Acquire())
  {
    ThreadingError("CVozar3::ResumeThreads");
    return false;
  }
  m_pause = false;
  // A worker posted before the pause holds its frame until now.
  m_frameCondition->WakeAll();
  if (!m_frameMutex->Release())
  {
    ThreadingError("CVozar3::ResumeThreads");
    return false;
  }
  return true;
}

void CVozar3::StopThreads()
{
  if (!m_threadsCreated)
    return;
  // The feed callback is removed first so the audio output stops waking a thread that is about to
  // exit.
  if (!m_syncedSound)
    AudioOutputSetFeedCallback(nullptr, nullptr);
  // The null checks matter because a failed CreateBoardThreads reaches here with some objects
  // never made.
  if (m_frameMutex && m_frameCondition)
  {
    m_frameMutex->Acquire();
    m_pause = true;
    while (m_mainRunning || m_soundRunning || m_driveRunning)
      m_frameCondition->WaitWith(m_frameMutex.get());
    // m_stop is set only once no worker is running; WakeAll then frees workers held in the pause
    // wait so they see the stop and return.
    m_stop = true;
    m_frameCondition->WakeAll();
    m_frameMutex->Release();
  }
  // A worker blocked in Take needs one more post to reach its stop check; it is joined only if
  // that post succeeds, so a failed post never hangs the join.
  if (m_mainThread && m_mainStart && m_mainStart->Give())
    m_mainThread->Join();
  if (m_soundThread)
  {
    // The unsynced sound thread waits on its wake flag, not on a semaphore, so it is woken instead
    // of posted.
    bool posted = m_syncedSound ? (m_soundStart && m_soundStart->Give()) : WakeSoundBoardThread(this);
    if (posted)
      m_soundThread->Join();
  }
  if (m_driveThread && m_driveStart && m_driveStart->Give())
    m_driveThread->Join();
  DestroyThreadObjects();
  m_threadsCreated = false;
}

namespace
{
  // The common loop of the three frame workers: wait for a post, run one frame, report it
  // done. A post taken while the board is paused is held until the resume rather than
  // dropped: the frame it belongs to is already in flight and its end waits for it.
  template <typename RunOne>
  int WorkerLoop(CVozar3* board, CSyncSemaphore* start, CSyncMutex* mutex, CSyncCondition* condition, bool* pause,
                 bool* stop, bool* drop, bool* running, bool* done, RunOne runOne)
  {
    for (;;)
    {
      // Blocks until PostWorkers or StopThreads gives this worker's semaphore.
      start->Take();
      mutex->Acquire();
      while (*pause && !*stop && !*drop)
        condition->WaitWith(mutex);
      bool exiting = *stop;
      // With m_dropPosts set, the post is used up without running a frame, and the done flag stays
      // unset.
      bool proceed = !exiting && !*drop;
      if (proceed)
        *running = true;
      mutex->Release();
      if (exiting)
        return 0;
      if (!proceed)
        continue;
      runOne(board);
      mutex->Acquire();
      *running = false;
      *done = true;
      condition->WakeAll();
      mutex->Release();
    }
  }
}

int RunMainBoardThread(void* data)
{
  auto* board = static_cast<CVozar3*>(data);
  return WorkerLoop(board, board->m_mainStart.get(), board->m_frameMutex.get(), board->m_frameCondition.get(), &board->m_pause,
                    &board->m_stop, &board->m_dropPosts, &board->m_mainRunning, &board->m_mainDone,
                    [](CVozar3* b) { b->RunMainBoardFrame(); });
}

int RunSoundBoardThreadSyncd(void* data)
{
  auto* board = static_cast<CVozar3*>(data);
  return WorkerLoop(board, board->m_soundStart.get(), board->m_frameMutex.get(), board->m_frameCondition.get(), &board->m_pause,
                    &board->m_stop, &board->m_dropPosts, &board->m_soundRunning, &board->m_soundDone, [](CVozar3* b) {
                      uint32_t start = TicksMs();
                      b->m_soundBoard.RunFrame();
                      b->m_soundTime = TicksMs() - start;
                    });
}

int RunDriveBoardThread(void* data)
{
  auto* board = static_cast<CVozar3*>(data);
  return WorkerLoop(board, board->m_driveStart.get(), board->m_frameMutex.get(), board->m_frameCondition.get(), &board->m_pause,
                    &board->m_stop, &board->m_dropPosts, &board->m_driveRunning, &board->m_driveDone,
                    [](CVozar3* b) { b->RunDriveBoardFrame(); });
}

int RunSoundBoardThread(void* data)
{
  auto* board = static_cast<CVozar3*>(data);
  for (;;)
  {
    // The wake mutex stays held while the frame mutex is taken, so the lock order is wake, then
    // frame; the wake flag is cleared before the run, so a wake that arrives during the run brings
    // another round.
    board->m_wakeMutex->Acquire();
    while (!board->m_soundWake)
      board->m_wakeCondition->WaitWith(board->m_wakeMutex.get());
    board->m_soundWake = false;
    board->m_frameMutex->Acquire();
    bool exiting = board->m_stop;
    // A wake that arrives during a pause is used up without running.
    bool proceed = !exiting && !board->m_pause;
    if (proceed)
      board->m_soundRunning = true;
    board->m_frameMutex->Release();
    board->m_wakeMutex->Release();
    if (exiting)
      return 0;
    if (!proceed)
      continue;
    // Runs sound frames back to back until the board is paused, the audio buffer is full or
    // RunFrame returns true; pause is checked again before each frame, so PauseThreads waits at
    // most one frame.
    for (;;)
    {
      board->m_frameMutex->Acquire();
      bool paused = board->m_pause;
      board->m_frameMutex->Release();
      if (paused || AudioOutputIsBufferFull())
        break;
      uint32_t start = TicksMs();
      bool full = board->m_soundBoard.RunFrame();
      board->m_soundTime = TicksMs() - start;
      if (full)
        break;
    }
    board->m_frameMutex->Acquire();
    board->m_soundRunning = false;
    // Clearing m_soundRunning lets a waiting PauseThreads or StopThreads go on; in this mode
    // WaitForWorkers does not wait for m_soundDone.
    board->m_soundDone = true;
    board->m_frameCondition->WakeAll();
    board->m_frameMutex->Release();
  }
}

bool WakeSoundBoardThread(void* data)
{
  auto* board = static_cast<CVozar3*>(data);
  // Before the wake mutex exists, or after DestroyThreadObjects, this returns false, and
  // StopThreads then skips the join.
  if (!board->m_wakeMutex)
    return false;
  board->m_wakeMutex->Acquire();
  board->m_soundWake = true;
  // Only the unsynced sound thread waits on this condition, so waking one waiter is enough.
  board->m_wakeCondition->WakeOne();
  board->m_wakeMutex->Release();
  return true;
}
