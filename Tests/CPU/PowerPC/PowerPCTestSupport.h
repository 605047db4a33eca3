#pragma once
// A small machine for the core's tests: RAM at 0 and a ROM page at the top of the
// address space, both fetchable, a log that the tests can read, and helpers that place
// code and run it.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CTestBus : public IBus
{
public:
  static constexpr uint32_t kRamSize = 0x10000;
  static constexpr uint32_t kRomBase = 0xFFFF0000;

  std::vector<uint32_t> ram = std::vector<uint32_t>(kRamSize / 4, 0);
  std::vector<uint32_t> rom = std::vector<uint32_t>(0x10000 / 4, 0);
  // The exception vectors with the prefix set (0xFFF00000-0xFFF00FFF, the reset vector
  // included) lie in a region of their own.
  std::vector<uint32_t> vectorPage = std::vector<uint32_t>(0x1000 / 4, 0);
  PowerPCFetchRegion regions[4] = {
    { 0, kRamSize - 1, ram.data() },
    { kRomBase, 0xFFFFFFFF, rom.data() },
    { 0xFFF00000, 0xFFF00FFF, vectorPage.data() },
    { 0, 0, nullptr },
  };
  std::vector<std::pair<uint32_t, uint32_t>> writes32;

  int reads = 0;

  uint32_t* Word(uint32_t address)
  {
    if (address < kRamSize)
      return &ram[address / 4];
    if (address >= 0xFFF00000 && address <= 0xFFF00FFF)
      return &vectorPage[(address - 0xFFF00000) / 4];
    if (address >= kRomBase)
      return &rom[(address - kRomBase) / 4];
    return nullptr;
  }

  uint8_t Read8(uint32_t a) override
  {
    reads++;
    uint32_t* w = Word(a);
    return w ? static_cast<uint8_t>(*w >> (24 - 8 * (a & 3))) : 0xFF;
  }
  uint16_t Read16(uint32_t a) override { return static_cast<uint16_t>((Read8(a) << 8) | Read8(a + 1)); }
  uint32_t Read32(uint32_t a) override { return (uint32_t(Read16(a)) << 16) | Read16(a + 2); }
  uint64_t Read64(uint32_t a) override { return (uint64_t(Read32(a)) << 32) | Read32(a + 4); }
  void Write8(uint32_t a, uint8_t v) override
  {
    if (uint32_t* w = Word(a))
    {
      uint32_t shift = 24 - 8 * (a & 3);
      *w = (*w & ~(0xFFu << shift)) | (uint32_t(v) << shift);
    }
  }
  void Write16(uint32_t a, uint16_t v) override
  {
    Write8(a, static_cast<uint8_t>(v >> 8));
    Write8(a + 1, static_cast<uint8_t>(v));
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    writes32.emplace_back(a, v);
    Write16(a, static_cast<uint16_t>(v >> 16));
    Write16(a + 2, static_cast<uint16_t>(v));
  }
  void Write64(uint32_t a, uint64_t v) override
  {
    Write32(a, static_cast<uint32_t>(v >> 32));
    Write32(a + 4, static_cast<uint32_t>(v));
  }
};

class PowerPCTest : public ::testing::Test
{
protected:
  static constexpr uint32_t kCode = 0x1000;
  static constexpr uint32_t kBlr = 0x4E800020;
  static constexpr uint32_t kSelfLoop = 0x48000000; // b .

  void SetUp() override
  {
    bus = std::make_unique<CTestBus>();
    // These tests are the interpreter's; the translator has tests of its own. The core is
    // set up with the translator available and then switched to the interpreter: the
    // first set-up of a process decides whether a code cache exists, and the translator's
    // tests that run later in the same process need it.
    PowerPCSetJitMode(true);
    PowerPCInit(PowerPCConfig { 0x71202, 0x25, 7 });
    PowerPCSetJitMode(false);
    PowerPCAttachBus(bus.get());
    PowerPCSetFetchRegions(bus->regions);
    PowerPCReset();
    PowerPCSetTimebaseDivisor(10);
    JumpTo(kCode);
    // The set-up's own lines (the translator's choice) are not the tests' business.
    log->Clear();
  }

  void JumpTo(uint32_t address)
  {
    g_ppc.NPC = address;
    PowerPCChangePC(address);
  }

  void Place(uint32_t address, std::initializer_list<uint32_t> words)
  {
    for (uint32_t w : words)
    {
      *bus->Word(address) = w;
      address += 4;
    }
  }

  // Places the words at kCode and runs exactly that many instructions.
  void Run(std::initializer_list<uint32_t> words)
  {
    Place(kCode, words);
    JumpTo(kCode);
    PowerPCRun(static_cast<int>(words.size()));
  }

  CLogCapture log;
  std::unique_ptr<CTestBus> bus;
};

// Encoders for the instructions the tests write by hand.
namespace Asm
{
  constexpr uint32_t D(uint32_t op, uint32_t rd, uint32_t ra, uint32_t imm) { return op << 26 | rd << 21 | ra << 16 | (imm & 0xFFFF); }
  constexpr uint32_t X(uint32_t op, uint32_t rd, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0) { return op << 26 | rd << 21 | ra << 16 | rb << 11 | xo << 1 | rc; }
  constexpr uint32_t A(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t c, uint32_t xo, uint32_t rc = 0) { return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo << 1 | rc; }
  constexpr uint32_t Addi(uint32_t rd, uint32_t ra, int32_t imm) { return D(14, rd, ra, static_cast<uint32_t>(imm)); }
  constexpr uint32_t Addis(uint32_t rd, uint32_t ra, uint32_t imm) { return D(15, rd, ra, imm); }
  constexpr uint32_t Ori(uint32_t ra, uint32_t rs, uint32_t imm) { return D(24, rs, ra, imm); }
  constexpr uint32_t Spr(uint32_t n) { return ((n & 0x1F) << 16) | ((n >> 5) << 11); }
  constexpr uint32_t Mtspr(uint32_t n, uint32_t rs) { return 31u << 26 | rs << 21 | Spr(n) | 467 << 1; }
  constexpr uint32_t Mfspr(uint32_t rd, uint32_t n) { return 31u << 26 | rd << 21 | Spr(n) | 339 << 1; }
  constexpr uint32_t Mftb(uint32_t rd, uint32_t n) { return 31u << 26 | rd << 21 | Spr(n) | 371 << 1; }
  constexpr uint32_t Mtmsr(uint32_t rs) { return X(31, rs, 0, 0, 146); }
  constexpr uint32_t Rfi() { return 0x4C000064; }
  constexpr uint32_t B(int32_t offset, bool link = false) { return 18u << 26 | (static_cast<uint32_t>(offset) & 0x03FFFFFC) | (link ? 1 : 0); }
}
