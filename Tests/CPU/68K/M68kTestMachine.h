#pragma once
// A 68000 on 16 MB of big-endian RAM that records every bus access, for tests.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"

#include <cstdint>
#include <string>
#include <vector>

struct BusAccess
{
  char Kind;  // 'r' or 'w'
  int Size;   // 1, 2 or 4
  uint32_t Address;
  uint32_t Value;
  bool operator==(const BusAccess& o) const
  {
    return Kind == o.Kind && Size == o.Size && Address == o.Address && Value == o.Value;
  }
};

class CTestRam : public IBus
{
public:
  CTestRam() : Bytes(1u << 24, 0) {}

  uint8_t Read8(uint32_t a) override
  {
    uint8_t v = Peek8(a);
    Log({'r', 1, a, v});
    return v;
  }
  uint16_t Read16(uint32_t a) override
  {
    uint16_t v = Peek16(a);
    Log({'r', 2, a, v});
    return v;
  }
  uint32_t Read32(uint32_t a) override
  {
    uint32_t v = (uint32_t(Peek16(a)) << 16) | Peek16(a + 2);
    Log({'r', 4, a, v});
    return v;
  }
  void Write8(uint32_t a, uint8_t v) override
  {
    Log({'w', 1, a, v});
    Poke8(a, v);
  }
  void Write16(uint32_t a, uint16_t v) override
  {
    Log({'w', 2, a, v});
    Poke16(a, v);
  }
  void Write32(uint32_t a, uint32_t v) override
  {
    Log({'w', 4, a, v});
    Poke16(a, uint16_t(v >> 16));
    Poke16(a + 2, uint16_t(v));
  }

  uint8_t Peek8(uint32_t a) const { return Bytes[a & 0xFFFFFF]; }
  uint16_t Peek16(uint32_t a) const { return uint16_t((Peek8(a) << 8) | Peek8(a + 1)); }
  uint32_t Peek32(uint32_t a) const { return (uint32_t(Peek16(a)) << 16) | Peek16(a + 2); }
  void Poke8(uint32_t a, uint8_t v) { Bytes[a & 0xFFFFFF] = v; }
  void Poke16(uint32_t a, uint16_t v)
  {
    Poke8(a, uint8_t(v >> 8));
    Poke8(a + 1, uint8_t(v));
  }
  void Poke32(uint32_t a, uint32_t v)
  {
    Poke16(a, uint16_t(v >> 16));
    Poke16(a + 2, uint16_t(v));
  }

  // Accesses other than opcode and extension fetches are what tests usually inspect;
  // Recording is off until a test asks for it.
  bool Recording = false;
  std::vector<BusAccess> Accesses;
  std::vector<uint8_t> Bytes;

private:
  void Log(const BusAccess& access)
  {
    if (Recording)
      Accesses.push_back(access);
  }
};

// One board-like owner of a 68000: its context, its RAM and an optional acknowledge.
class CTestMachine
{
public:
  static constexpr uint32_t CodeBase = 0x1000;
  static constexpr uint32_t StackTop = 0x8000;

  template <typename F> auto Bracket(F f)
  {
    Cpu68kSetContext(Context);
    struct Closer
    {
      Cpu68kContext& C;
      ~Closer() { Cpu68kGetContext(C); }
    } closer{Context};
    return f();
  }

  explicit CTestMachine(Cpu68kIrqAckCallback ack = nullptr)
  {
    Cpu68kSetContext(Context);
    Cpu68kInit();
    Cpu68kAttachBus(&Ram);
    Cpu68kSetIRQAckCallback(ack);
    Cpu68kGetContext(Context);
    Ram.Poke32(0, StackTop);
    Ram.Poke32(4, CodeBase);
    // Every exception vector points at a handler address of its own: 0x100000 + 4 * n.
    for (uint32_t v = 2; v < 256; ++v)
      Ram.Poke32(4 * v, 0x100000 + 4 * v);
    Bracket([] { Cpu68kReset(); });
  }

  void Load(uint32_t address, const std::vector<uint16_t>& words)
  {
    for (uint16_t w : words)
    {
      Ram.Poke16(address, w);
      address += 2;
    }
  }

  // Loads code at the code base and points PC there.
  void LoadCode(const std::vector<uint16_t>& words)
  {
    Load(CodeBase, words);
    SetReg(Core68kRegPC, CodeBase);
  }

  // Loads code at the code base, points PC there and runs one instruction.
  int Step(const std::vector<uint16_t>& words)
  {
    LoadCode(words);
    return Bracket([] { return Cpu68kRun(1); });
  }

  int Run(int cycles)
  {
    return Bracket([cycles] { return Cpu68kRun(cycles); });
  }

  uint32_t Reg(int index) { return Core68kGetRegister(&Context.Core, index); }
  void SetReg(int index, uint32_t value)
  {
    Bracket([&] { Core68kSetRegister(index, value); });
  }
  uint32_t D(int n) { return Reg(n); }
  uint32_t A(int n) { return Reg(8 + n); }
  void SetD(int n, uint32_t v) { SetReg(n, v); }
  void SetA(int n, uint32_t v) { SetReg(8 + n, v); }
  uint32_t SR() { return Reg(Core68kRegSR); }
  void SetCCR(uint32_t ccr) { SetReg(Core68kRegSR, (SR() & 0xFF00) | ccr); }
  uint32_t CCR() { return SR() & 0x1F; }

  Cpu68kContext Context;
  CTestRam Ram;
};
