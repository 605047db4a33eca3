// Runs the core and libz80ex side by side over long random instruction streams and
// compares registers, written memory and port writes after every instruction. Where
// this core deliberately differs (R, HALT, block repeats in one step, the BIT and
// block I/O flags, the register forms of DD CB, the prefixes and ED bytes it does not
// combine), the stream is steered around the difference or the compared bits are masked.

#include "CPU/Z80/Z80.h"
#include "CPU/Z80/Z80TestBus.h"

#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

namespace
{
struct SReference
{
  uint8_t mem[65536];
  std::vector<uint16_t> writes;
  std::vector<std::pair<uint8_t, uint8_t>> portWrites;
};

Z80EX_BYTE RefRead(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* user)
{
  return static_cast<SReference*>(user)->mem[addr];
}
void RefWrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* user)
{
  auto* ref = static_cast<SReference*>(user);
  ref->mem[addr] = value;
  ref->writes.push_back(addr);
}
Z80EX_BYTE RefPortRead(Z80EX_CONTEXT*, Z80EX_WORD port, void*)
{
  return Z80TestPortValue(uint8_t(port));
}
void RefPortWrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user)
{
  static_cast<SReference*>(user)->portWrites.emplace_back(uint8_t(port), value);
}
// The byte both processors get when they acknowledge a maskable interrupt.
uint8_t g_interruptData = 0xFF;

Z80EX_BYTE RefIntRead(Z80EX_CONTEXT*, void*)
{
  return g_interruptData;
}

int OurIntAck(CZ80Cpu*)
{
  return g_interruptData;
}

bool IsPrefix(uint8_t b)
{
  return b == 0xDD || b == 0xFD;
}

bool EDHandled(uint8_t op)
{
  if (op < 0x40 || op >= 0x80)
    return true; // outside 40-7F: either a block instruction or a skipped pair
  switch (op)
  {
  case 0x4C: case 0x4E: case 0x54: case 0x55: case 0x5C: case 0x5D: case 0x64: case 0x65:
  case 0x66: case 0x6C: case 0x6D: case 0x6E: case 0x74: case 0x75: case 0x76: case 0x77:
  case 0x7C: case 0x7D: case 0x7E: case 0x7F:
    return false;
  default:
    return true;
  }
}

bool IsBlockRepeat(uint8_t op)
{
  return (op >= 0xB0 && op <= 0xB3) || (op >= 0xB8 && op <= 0xBB);
}

bool IsBlockIO(uint8_t op)
{
  return op >= 0xA0 && (op & 0x03) >= 2 && (op & 0x07) <= 3;
}

// The instruction at PC as this core will see it, after any chain of index prefixes.
struct SDecoded
{
  enum Page { Main, CB, ED, IndexCB } page = Main;
  uint8_t index = 0;     // last DD/FD prefix, 0 when none
  int prefixes = 0;
  uint16_t opAddr = 0;   // address of the opcode byte (CB/ED byte for those pages)
  uint8_t op = 0;        // opcode within its page
};

SDecoded Decode(const uint8_t* mem, uint16_t pc)
{
  SDecoded d;
  uint16_t pos = pc;
  while (IsPrefix(mem[pos]))
  {
    d.index = mem[pos];
    d.prefixes++;
    pos++;
  }
  uint8_t op = mem[pos];
  if (op == 0xCB && d.index)
  {
    d.page = SDecoded::IndexCB;
    d.opAddr = uint16_t(pos + 2);
  }
  else if (op == 0xCB)
  {
    d.page = SDecoded::CB;
    d.opAddr = uint16_t(pos + 1);
  }
  else if (op == 0xED)
  {
    d.page = SDecoded::ED;
    d.opAddr = uint16_t(pos + 1);
  }
  else
    d.opAddr = pos;
  d.op = mem[d.opAddr];
  return d;
}

class CLockstep
{
public:
  explicit CLockstep(uint32_t seed)
    : m_rng(seed)
  {
    m_ref = new SReference();
    m_z80ex = z80ex_create(RefRead, m_ref, RefWrite, m_ref, RefPortRead, m_ref, RefPortWrite, m_ref, RefIntRead,
                           m_ref);
    m_cpu.Init(&m_bus, OurIntAck);
    m_cpu.Reset();
    for (auto& b : m_bus.mem)
      b = uint8_t(m_rng());
    std::memcpy(m_ref->mem, m_bus.mem, sizeof m_bus.mem);
  }
  ~CLockstep()
  {
    z80ex_destroy(m_z80ex);
    delete m_ref;
  }

  void Randomize()
  {
    SZ80Registers r;
    r.af = Rand16(); r.bc = Rand16(); r.de = Rand16(); r.hl = Rand16();
    r.altAF = Rand16(); r.altBC = Rand16(); r.altDE = Rand16(); r.altHL = Rand16();
    r.ix = Rand16(); r.iy = Rand16(); r.sp = Rand16(); r.pc = Rand16();
    r.i = uint8_t(m_rng());
    r.r = 0;
    r.iff1 = r.iff2 = uint8_t(m_rng() & 1);
    r.im = uint8_t(m_rng() % 3);
    m_cpu.SetRegisters(r);
    const std::pair<Z80_REG_T, uint16_t> map[] = {
      {regAF, r.af}, {regBC, r.bc}, {regDE, r.de}, {regHL, r.hl}, {regAF_, r.altAF}, {regBC_, r.altBC},
      {regDE_, r.altDE}, {regHL_, r.altHL}, {regIX, r.ix}, {regIY, r.iy}, {regSP, r.sp}, {regPC, r.pc},
      {regI, r.i}, {regR, 0}, {regR7, 0}, {regIM, r.im}, {regIFF1, r.iff1}, {regIFF2, r.iff2}};
    for (auto& [reg, value] : map)
      z80ex_set_reg(m_z80ex, reg, value);
  }

  enum ERequest { kNone, kINT, kNMI };

  // One instruction on both, with an interrupt request raised before it; returns an
  // empty string when they agree.
  std::string StepAndCompare(ERequest request = kNone)
  {
    uint16_t pc = m_cpu.GetPC();
    SDecoded d = Steer(pc);
    SZ80Registers before = m_cpu.GetRegisters();
    // The reference accepts nothing between a prefix and its opcode nor directly after
    // EI; this core does (the prefix when it is dropped, EI by design).
    if (d.prefixes > 0 || (d.page == SDecoded::Main && d.op == 0xFB))
      request = kNone;
    if (request == kINT)
    {
      g_interruptData = before.im == 0 ? 0xFF : uint8_t(m_rng() & 0xFE);
      m_cpu.SetINT(1);
    }
    else if (request == kNMI)
      m_cpu.TriggerNMI();

    m_bus.writes.clear();
    m_bus.portWrites.clear();
    m_ref->writes.clear();
    m_ref->portWrites.clear();

    // The reference runs prefixes as steps of their own and block repeats one pass per
    // step; run it until it has finished the whole instruction.
    int refCycles = 0;
    bool repeat = d.page == SDecoded::ED && IsBlockRepeat(d.op);
    for (int guard = 0; guard < 70000; guard++)
    {
      refCycles += z80ex_step(m_z80ex);
      if (z80ex_last_op_type(m_z80ex) != 0)
        continue;
      if (repeat && z80ex_get_reg(m_z80ex, regPC) == uint16_t(d.opAddr - 1 - d.prefixes))
        continue;
      break;
    }
    if (request == kINT)
      z80ex_int(m_z80ex);
    else if (request == kNMI)
      z80ex_nmi(m_z80ex);
    uint16_t refPC = z80ex_get_reg(m_z80ex, regPC);
    int cycles = 0, steps = 0;
    do
    {
      cycles += m_cpu.Step();
      steps++;
    } while (m_cpu.GetPC() != refPC && steps < 8);
    // The reference's request lasts one look; so does ours.
    m_cpu.SetINT(0);

    SZ80Registers r = m_cpu.GetRegisters();
    uint8_t flagMask = 0xFF;
    if (d.page == SDecoded::CB && (d.op & 0xC7) == 0x46)
      flagMask = uint8_t(~0x28); // BIT n,(HL): bits 5 and 3 are cleared here
    if (d.page == SDecoded::IndexCB && (d.op & 0xC0) == 0x40)
      flagMask = uint8_t(~0x28);
    if (d.page == SDecoded::ED && IsBlockIO(d.op))
      flagMask = 0x40; // only Z is defined the same way
    if (d.page == SDecoded::ED && d.op == 0x57)
      flagMask = uint8_t(~0x28); // LD A,I keeps bits 5 and 3

    std::ostringstream err;
    auto check = [&](const char* name, unsigned ours, unsigned theirs, unsigned mask = 0xFFFF) {
      if ((ours & mask) != (theirs & mask))
        err << name << " ours " << std::hex << ours << " ref " << theirs << "; ";
    };
    check("AF", r.af, z80ex_get_reg(m_z80ex, regAF), 0xFF00u | flagMask);
    check("BC", r.bc, z80ex_get_reg(m_z80ex, regBC));
    check("DE", r.de, z80ex_get_reg(m_z80ex, regDE));
    check("HL", r.hl, z80ex_get_reg(m_z80ex, regHL));
    check("AF'", r.altAF, z80ex_get_reg(m_z80ex, regAF_));
    check("BC'", r.altBC, z80ex_get_reg(m_z80ex, regBC_));
    check("DE'", r.altDE, z80ex_get_reg(m_z80ex, regDE_));
    check("HL'", r.altHL, z80ex_get_reg(m_z80ex, regHL_));
    check("IX", r.ix, z80ex_get_reg(m_z80ex, regIX));
    check("IY", r.iy, z80ex_get_reg(m_z80ex, regIY));
    check("SP", r.sp, z80ex_get_reg(m_z80ex, regSP));
    check("PC", r.pc, refPC);
    check("I", r.i, z80ex_get_reg(m_z80ex, regI));
    check("IFF1", r.iff1, z80ex_get_reg(m_z80ex, regIFF1));
    if (request == kNMI)
    {
      // Here an NMI copies IFF1 into IFF2; the reference leaves IFF2 alone. They differ
      // only for an NMI inside an NMI handler; carry the reference's value forward.
      r.iff2 = uint8_t(z80ex_get_reg(m_z80ex, regIFF2));
      m_cpu.SetRegisters(r);
    }
    check("IFF2", r.iff2, z80ex_get_reg(m_z80ex, regIFF2));
    check("IM", r.im, z80ex_get_reg(m_z80ex, regIM));
    for (uint16_t a : m_bus.writes)
      check("mem", m_bus.mem[a], m_ref->mem[a]);
    for (uint16_t a : m_ref->writes)
      check("mem", m_bus.mem[a], m_ref->mem[a]);
    if (m_bus.portWrites != m_ref->portWrites)
      err << "port writes differ; ";
    if (ComparesCycles(d, steps, cycles))
      check("cycles", unsigned(cycles), unsigned(refCycles));

    if (flagMask != 0xFF)
    {
      // Carry the reference's view of the masked bits forward, so that the next
      // instruction starts from the same flags.
      r.af = z80ex_get_reg(m_z80ex, regAF);
      m_cpu.SetRegisters(r);
    }

    std::string text = err.str();
    uint16_t lastPC = m_lastPC;
    if (!text.empty())
    {
      std::ostringstream where;
      where << "at PC " << std::hex << pc << " bytes";
      for (int i = 0; i < 4; i++)
        where << ' ' << unsigned(m_bus.mem[uint16_t(pc + i)]);
      where << " previous bytes";
      for (int i = 0; i < 4; i++)
        where << ' ' << unsigned(m_bus.mem[uint16_t(lastPC + i)]);
      where << " (AF " << before.af << " BC " << before.bc << " HL " << before.hl << "; previous PC " << m_lastPC
            << "): " << text;
      text = where.str();
    }
    m_lastPC = pc;
    return text;
  }

private:
  uint16_t Rand16() { return uint16_t(m_rng()); }

  void Poke(uint16_t addr, uint8_t value)
  {
    m_bus.mem[addr] = value;
    m_ref->mem[addr] = value;
  }

  // Rewrites the instruction at PC (in both memories) away from the deliberate
  // differences that no mask can cover, and bounds block repeats.
  SDecoded Steer(uint16_t pc)
  {
    for (int pass = 0; pass < 4; pass++)
    {
      SDecoded d = Decode(m_bus.mem, pc);
      if (d.page == SDecoded::Main && d.op == 0x76)
        Poke(d.opAddr, 0x00); // HALT ends a run call here instead of waiting
      else if (d.page == SDecoded::IndexCB && (d.op & 7) != 6)
        Poke(d.opAddr, uint8_t((d.op & 0xF8) | 6));
      else if (d.page == SDecoded::ED && (!EDHandled(d.op) || d.op == 0x5F))
        Poke(d.opAddr, (m_rng() & 1) ? 0x44 : 0x4A); // NEG or ADC HL,BC
      else if (d.page == SDecoded::ED && IsBlockRepeat(d.op))
      {
        if (!BoundRepeat(d, pc))
          continue;
      }
      else
        return d;
    }
    return Decode(m_bus.mem, pc);
  }

  // Keeps a repeat short and away from its own code; false when it had to be replaced.
  bool BoundRepeat(const SDecoded& d, uint16_t pc)
  {
    SZ80Registers r = m_cpu.GetRegisters();
    bool io = (d.op & 3) >= 2;
    unsigned count;
    if (io)
    {
      r.bc = uint16_t((r.bc & 0x00FF) | (((r.bc >> 8) & 0x0F) + 1) << 8);
      count = r.bc >> 8;
    }
    else
    {
      r.bc = uint16_t((r.bc & 0x3F) + 1);
      count = r.bc;
    }
    bool down = d.op >= 0xB8;
    bool writes = (d.op & 3) == 0 || (d.op & 3) == 2;
    uint16_t target = (d.op & 3) == 0 ? r.de : r.hl;
    if (writes)
    {
      for (unsigned i = 0; i < count; i++)
      {
        uint16_t a = uint16_t(down ? target - i : target + i);
        if (uint16_t(a - pc) < 8)
        {
          Poke(uint16_t(d.opAddr - 1), 0x00);
          Poke(d.opAddr, 0x00);
          return false;
        }
      }
    }
    m_cpu.SetRegisters(r);
    z80ex_set_reg(m_z80ex, regBC, r.bc);
    return true;
  }

  // Cycle counts are compared where this core charges the published count.
  static bool ComparesCycles(const SDecoded& d, int steps, int cycles)
  {
    if (steps != 1 || d.prefixes > 1)
      return false;
    switch (d.page)
    {
    case SDecoded::CB:
    case SDecoded::IndexCB:
      return true;
    case SDecoded::ED:
      return !IsBlockRepeat(d.op) && d.op != 0x71 && EDHandled(d.op);
    case SDecoded::Main:
      if (d.prefixes == 1)
        return cycles != 9; // the IXH/IXL forms cost 9 here
      switch (d.op)
      {
      case 0x10: case 0x20: case 0x28: case 0x30: case 0x38:
        return false;
      default:
        return !((d.op & 0xC7) == 0xC0 || (d.op & 0xC7) == 0xC4);
      }
    }
    return false;
  }

  uint16_t m_lastPC = 0;
  std::mt19937 m_rng;
  CZ80TestBus m_bus;
  SReference* m_ref;
  Z80EX_CONTEXT* m_z80ex;
  CZ80Cpu m_cpu;
};
}

class Z80Lockstep : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(Z80Lockstep, RandomStreamsAgreeWithReference)
{
  CLockstep run(GetParam());
  int failures = 0;
  for (int block = 0; block < 4000 && failures < 1; block++)
  {
    run.Randomize();
    for (int i = 0; i < 64 && failures < 1; i++)
    {
      std::string diff = run.StepAndCompare();
      if (!diff.empty())
      {
        ADD_FAILURE() << diff;
        failures++;
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Z80Lockstep, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

TEST(Z80LockstepInterrupts, RequestsAreAcceptedAsByTheReference)
{
  for (uint32_t seed : {11u, 12u, 13u, 14u})
  {
    CLockstep run(seed);
    std::mt19937 pick(seed * 7919u);
    int failures = 0;
    for (int block = 0; block < 2000 && failures < 1; block++)
    {
      run.Randomize();
      for (int i = 0; i < 64 && failures < 1; i++)
      {
        unsigned roll = pick() % 32;
        CLockstep::ERequest request = roll < 4 ? CLockstep::kINT : roll == 4 ? CLockstep::kNMI : CLockstep::kNone;
        std::string diff = run.StepAndCompare(request);
        if (!diff.empty())
        {
          ADD_FAILURE() << "seed " << seed << ": " << diff;
          failures++;
        }
      }
    }
  }
}
