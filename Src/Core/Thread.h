#pragma once
// Named wrappers over SDL's threads, mutexes, semaphores and condition variables. Each is made
// by a factory that returns nothing when SDL cannot create the object; the caller then reports
// ThreadErrorText().

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Thread;
struct SDL_Mutex;
struct SDL_Semaphore;
struct SDL_Condition;

class CWorkerThread
{
public:
  using ThreadFunction = int (*)(void* data);

  static std::unique_ptr<CWorkerThread> Start(const std::string& name, ThreadFunction function, void* data);

  // The thread function's exit status; -1 when there is no thread to wait for (never started
  // or already joined).
  int Join();
  bool Joined() const { return m_thread == nullptr; }
  const std::string& Name() const { return m_name; }

  // An owner that forgot to join is told so; the wrapper still waits for the thread, which
  // would otherwise go on using its owner's data after the owner has been freed.
  ~CWorkerThread();

  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

private:
  CWorkerThread(std::string name, SDL_Thread* thread) : m_name(std::move(name)), m_thread(thread) {}

  std::string m_name;
  SDL_Thread* m_thread;
};

class CSyncMutex
{
public:
  static std::unique_ptr<CSyncMutex> Create();
  ~CSyncMutex();
  bool Acquire();
  bool Release();

  CSyncMutex(const CSyncMutex&) = delete;
  CSyncMutex& operator=(const CSyncMutex&) = delete;

private:
  friend class CSyncCondition;
  explicit CSyncMutex(SDL_Mutex* mutex) : m_mutex(mutex) {}
  SDL_Mutex* m_mutex;
};

class CSyncSemaphore
{
public:
  static std::unique_ptr<CSyncSemaphore> Create(unsigned initialCount);
  ~CSyncSemaphore();
  // Waits until the count is above zero, then decrements it.
  bool Take();
  bool Give();

  CSyncSemaphore(const CSyncSemaphore&) = delete;
  CSyncSemaphore& operator=(const CSyncSemaphore&) = delete;

private:
  explicit CSyncSemaphore(SDL_Semaphore* semaphore) : m_semaphore(semaphore) {}
  SDL_Semaphore* m_semaphore;
};

class CSyncCondition
{
public:
  static std::unique_ptr<CSyncCondition> Create();
  ~CSyncCondition();
  // Releases the mutex while waiting; holds it again on return.
  bool WaitWith(CSyncMutex* mutex);
  bool WakeOne();
  bool WakeAll();

  CSyncCondition(const CSyncCondition&) = delete;
  CSyncCondition& operator=(const CSyncCondition&) = delete;

private:
  explicit CSyncCondition(SDL_Condition* condition) : m_condition(condition) {}
  SDL_Condition* m_condition;
};

// The calling thread's last SDL error text; never null, empty when there is none.
const char* ThreadErrorText();
// Milliseconds, low 32 bits: subtract two readings in 32-bit arithmetic.
uint32_t TicksMs();
void DelayMs(unsigned milliseconds);
