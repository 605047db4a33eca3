/*
 * Thin wrappers that give each SDL thread, mutex, semaphore and condition to a uniquely owned
 * object whose destructor frees the SDL handle. Each factory returns null when SDL returns null,
 * and the reason is left in ThreadErrorText(). A condition waits with the SDL mutex held inside a
 * CSyncMutex, so the caller must hold that mutex when calling WaitWith.
 */
#include "Core/Thread.h"
#include "Core/Logger.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

std::unique_ptr<CWorkerThread> CWorkerThread::Start(const std::string& name, ThreadFunction function, void* data)
{
  SDL_Thread* thread = SDL_CreateThread(function, name.c_str(), data);
  if (!thread)
    return nullptr;
  return std::unique_ptr<CWorkerThread>(new CWorkerThread(name, thread));
}

int CWorkerThread::Join()
{
  if (!m_thread)
    return -1;
  int status = 0;
  SDL_WaitThread(m_thread, &status);
  // Cleared so that a second Join returns -1 and the destructor sees the thread as joined.
  m_thread = nullptr;
  return status;
}

CWorkerThread::~CWorkerThread()
{
  if (!m_thread)
    return;
  LogError("Runaway thread error. A thread was not properly halted: %s\n", m_name.c_str());
  Join();
}

std::unique_ptr<CSyncMutex> CSyncMutex::Create()
{
  SDL_Mutex* mutex = SDL_CreateMutex();
  return mutex ? std::unique_ptr<CSyncMutex>(new CSyncMutex(mutex)) : nullptr;
}

CSyncMutex::~CSyncMutex() { SDL_DestroyMutex(m_mutex); }

bool CSyncMutex::Acquire()
{
  SDL_LockMutex(m_mutex);
  return true;
}

bool CSyncMutex::Release()
{
  SDL_UnlockMutex(m_mutex);
  return true;
}

std::unique_ptr<CSyncSemaphore> CSyncSemaphore::Create(unsigned initialCount)
{
  SDL_Semaphore* semaphore = SDL_CreateSemaphore(initialCount);
  return semaphore ? std::unique_ptr<CSyncSemaphore>(new CSyncSemaphore(semaphore)) : nullptr;
}

CSyncSemaphore::~CSyncSemaphore() { SDL_DestroySemaphore(m_semaphore); }

bool CSyncSemaphore::Take()
{
  SDL_WaitSemaphore(m_semaphore);
  return true;
}

bool CSyncSemaphore::Give()
{
  SDL_SignalSemaphore(m_semaphore);
  return true;
}

std::unique_ptr<CSyncCondition> CSyncCondition::Create()
{
  SDL_Condition* condition = SDL_CreateCondition();
  return condition ? std::unique_ptr<CSyncCondition>(new CSyncCondition(condition)) : nullptr;
}

CSyncCondition::~CSyncCondition() { SDL_DestroyCondition(m_condition); }

bool CSyncCondition::WaitWith(CSyncMutex* mutex)
{
  // Reaches the wrapped SDL mutex through CSyncMutex's friend declaration.
  SDL_WaitCondition(m_condition, mutex->m_mutex);
  return true;
}

bool CSyncCondition::WakeOne()
{
  SDL_SignalCondition(m_condition);
  return true;
}

bool CSyncCondition::WakeAll()
{
  SDL_BroadcastCondition(m_condition);
  return true;
}

const char* ThreadErrorText()
{
  const char* text = SDL_GetError();
  return text ? text : "";
}

uint32_t TicksMs()
{
  // SDL_GetTicks counts milliseconds in 64 bits; the cast keeps the low 32, so readings wrap about
  // every 49.7 days, yet 0x00000010 - 0xFFFFFFF0 still gives 32.
  return static_cast<uint32_t>(SDL_GetTicks());
}

void DelayMs(unsigned milliseconds)
{
  SDL_Delay(milliseconds);
}
