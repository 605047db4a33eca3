#pragma once
// The RTC-72421 clock as the games read it: 4-bit registers answered from the host's
// local time. Writes are accepted by the memory map and ignored.

#include <cstdint>
#include <ctime>

class CRealTimeClock
{
public:
  CRealTimeClock();
  ~CRealTimeClock();

  uint8_t ReadRegister(unsigned reg) const;

  // The register value for a given local time; ReadRegister feeds it the host's.
  static uint8_t RegisterFromTime(unsigned reg, const std::tm& local);
};
