/*
 * Answers RTC-72421 register reads with one decimal digit of the host's current local time. The
 * time is converted through one shared cache, guarded by a mutex because any caller may reach it.
 */
#include "Vozar3/Devices/RTC.h"
#include "Core/Logger.h"

#include <mutex>

namespace
{
  // Converting to local time is slow and the games poll every register in a row, so the
  // last conversion is kept for as long as the host second does not change.
  struct SLocalTimeCache
  {
    std::mutex mutex;
    // Starts at -1 so that the first successful time() reading differs from it and triggers a
    // conversion.
    std::time_t seconds = -1;
    std::tm local = {};
  };

  SLocalTimeCache& Cache()
  {
    static SLocalTimeCache cache;
    return cache;
  }

  std::tm CurrentLocalTime()
  {
    SLocalTimeCache& cache = Cache();
    std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (now != cache.seconds)
    {
      std::tm converted = {};
      // If the conversion fails, the previous result is returned and the second is not recorded,
      // so the next call tries again.
      if (localtime_r(&now, &converted))
      {
        cache.local = converted;
        cache.seconds = now;
      }
    }
    return cache.local;
  }
}

CRealTimeClock::CRealTimeClock()
{
  LogDebug("Built RTC-72421\n");
}

CRealTimeClock::~CRealTimeClock()
{
  LogDebug("Destroyed RTC-72421\n");
}

uint8_t CRealTimeClock::ReadRegister(unsigned reg) const
{
  return RegisterFromTime(reg, CurrentLocalTime());
}

uint8_t CRealTimeClock::RegisterFromTime(unsigned reg, const std::tm& local)
{
  // tm_mon counts from 0, while the clock's month counts from 1.
  int month = local.tm_mon + 1;
  int value = 0;
  // Only the low 4 bits select a register, and 13 to 15 read 0. At 14:37:25, registers 0 to 5 read
  // 5, 2, 7, 3, 4, 1.
  switch (reg & 0xF)
  {
  case 0: value = local.tm_sec % 10; break;
  case 1: value = (local.tm_sec / 10) & 7; break;
  case 2: value = local.tm_min % 10; break;
  case 3: value = (local.tm_min / 10) & 7; break;
  case 4: value = local.tm_hour % 10; break;
  case 5: value = (local.tm_hour / 10) & 7; break;
  case 6: value = local.tm_mday % 10; break;
  case 7: value = (local.tm_mday / 10) & 3; break;
  case 8: value = month % 10; break;
  case 9: value = (month / 10) & 1; break;
  case 10: value = local.tm_year % 10; break;
  case 11: value = ((local.tm_year % 100) / 10) & 15; break;
  case 12: value = local.tm_wday & 7; break;
  default: value = 0; break;
  }
  return uint8_t(value & 0xF);
}
