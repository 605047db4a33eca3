#pragma once
// The memory and port bus through which every CPU core loads and stores. Values cross
// it as host integers holding what the guest sees: a 32-bit read at A has the byte at A
// in bits 31-24. Slots a bus does not override answer all ones and drop writes.

#include <cstdint>

uint8_t IBusDefaultRead8(uint32_t address);
uint16_t IBusDefaultRead16(uint32_t address);
uint32_t IBusDefaultRead32(uint32_t address);
uint64_t IBusDefaultRead64(uint32_t address);

class IBus
{
public:
  virtual uint8_t Read8(uint32_t address) { return IBusDefaultRead8(address); }
  virtual uint16_t Read16(uint32_t address) { return IBusDefaultRead16(address); }
  virtual uint32_t Read32(uint32_t address) { return IBusDefaultRead32(address); }
  virtual uint64_t Read64(uint32_t address) { return IBusDefaultRead64(address); }
  virtual void Write8(uint32_t, uint8_t) {}
  virtual void Write16(uint32_t, uint16_t) {}
  virtual void Write32(uint32_t, uint32_t) {}
  virtual void Write64(uint32_t, uint64_t) {}
  virtual uint8_t IORead8(uint32_t port) { return IBusDefaultRead8(port); }
  virtual void IOWrite8(uint32_t, uint8_t) {}
  virtual ~IBus() = default;
};

inline uint8_t IBusDefaultRead8(uint32_t) { return 0xFF; }
inline uint16_t IBusDefaultRead16(uint32_t) { return 0xFFFF; }
inline uint32_t IBusDefaultRead32(uint32_t) { return 0xFFFFFFFF; }
inline uint64_t IBusDefaultRead64(uint32_t) { return ~uint64_t(0); }
