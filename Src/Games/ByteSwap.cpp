#include "Games/ROMSet.h"

#include <cstring>

// Unit by unit through memcpy, which the compiler turns into vector shuffles; no
// alignment is assumed of the board memories.
void ByteSwap16(uint8_t* buffer, size_t size)
{
  if (buffer == nullptr)
    return;
  const size_t units = size / 2;
  for (size_t i = 0; i < units; i++)
  {
    uint16_t unit;
    std::memcpy(&unit, buffer + 2 * i, 2);
    unit = __builtin_bswap16(unit);
    std::memcpy(buffer + 2 * i, &unit, 2);
  }
}

void ByteSwap32(uint8_t* buffer, size_t size)
{
  if (buffer == nullptr)
    return;
  const size_t units = size / 4;
  for (size_t i = 0; i < units; i++)
  {
    uint32_t unit;
    std::memcpy(&unit, buffer + 4 * i, 4);
    unit = __builtin_bswap32(unit);
    std::memcpy(buffer + 4 * i, &unit, 4);
  }
}
