#pragma once
// A bare machine for user-level test programs: RAM at address 0 behind an IBus, and the
// two Linux system calls (write and exit) that the programs make through sc.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Zero-filled words from calloc, whose large blocks come from fresh pages that are
// neither cleared nor touched until used: a machine starts without writing its 16 MB.
class CZeroWords
{
public:
  explicit CZeroWords(size_t count) : m_words(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))))
  {
    if (!m_words)
      throw std::bad_alloc();
  }
  CZeroWords(const CZeroWords&) = delete;
  CZeroWords& operator=(const CZeroWords&) = delete;
  ~CZeroWords() { std::free(m_words); }
  uint32_t& operator[](size_t i) { return m_words[i]; }
  uint32_t* data() { return m_words; }
  const uint32_t* data() const { return m_words; }

private:
  uint32_t* m_words;
};

class CGuestMachine : public IBus
{
public:
  static constexpr uint32_t kRamSize = 8 * 1024 * 1024;
  static constexpr uint32_t kCromBase = 0xFF000000;
  // The system-call vector stores r0 to this port (through r31, kept in SPRG0 meanwhile),
  // which is the call into the host, and rfi returns to the instruction after sc. The
  // port lies among the device addresses, so that lockstep verification never replays it.
  static constexpr uint32_t kSyscallPort = 0xF0000000;

  CGuestMachine();

  void LoadBytes(uint32_t address, const uint8_t* bytes, size_t count);
  const PowerPCFetchRegion* FetchRegions() const { return m_regions; }
  // RAM as both RAM bases, a zero-filled CROM image as CROM and banked window.
  const PowerPCFastMemory* FastMemory() const { return &m_fastMemory; }

  bool Exited() const { return m_exited; }
  int ExitStatus() const { return m_exitStatus; }

  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  uint64_t Read64(uint32_t address) override;
  void Write8(uint32_t address, uint8_t value) override;
  void Write16(uint32_t address, uint16_t value) override;
  void Write32(uint32_t address, uint32_t value) override;
  void Write64(uint32_t address, uint64_t value) override;

private:
  void SystemCall(uint32_t number);

  // Guest words in host order, so that the fetch pointer reads instructions directly;
  // the byte at guest address A lives at host byte A ^ 3.
  CZeroWords m_ram;
  std::vector<uint32_t> m_resetPage;
  CZeroWords m_crom;
  PowerPCFastMemory m_fastMemory;
  PowerPCFetchRegion m_regions[3];
  bool m_exited = false;
  int m_exitStatus = 0;
};
