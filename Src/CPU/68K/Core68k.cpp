// The live context, the run loop, reset, interrupts and exception processing.

#include "CPU/68K/Core68k.h"
#include "CPU/68K/Core68kState.h"

#include <cstring>

// Defined with the jump and cycle tables; Core68kInit calls it only the first time.
void Core68kBuildOpcodeTable();

// The live context: every handler and helper works on this object, and the wrapper copies a
// board's context in and out of it.
Core68kContext g_core68k;
int32_t g_core68kRemainingCycles;
int32_t g_core68kInitialCycles;

namespace
{

// The tables are process-wide, so later Core68kInit calls skip the rebuild.
bool s_tablesBuilt = false;

// Cost of taking the exception with this vector: 24 to 31, which TakeInterrupt uses for
// interrupts, cost 44; 6, raised by CHK, costs 40; anything above 47 costs 4.
constexpr uint8_t MakeExceptionCycle(int vector)
{
  if (vector == 0) return 40;
  if (vector == 1) return 4;
  if (vector == 2 || vector == 3) return 50;
  if (vector == 4) return 34;
  if (vector == 5) return 38;
  if (vector == 6) return 40;
  if (vector >= 7 && vector <= 11) return 34;
  if (vector >= 12 && vector <= 14) return 4;
  if (vector == 15) return 44;
  if (vector >= 16 && vector <= 23) return 4;
  if (vector >= 24 && vector <= 31) return 44;
  if (vector >= 32 && vector <= 47) return 34;
  return 4;
}

struct ExceptionCycles
{
  uint8_t Table[256];
  constexpr ExceptionCycles() : Table()
  {
    for (int i = 0; i < 256; ++i)
      Table[i] = MakeExceptionCycle(i);
  }
};

constexpr ExceptionCycles s_exceptionCycles68000;

// FlagS is 0 or 4 and FlagM 0 or 2, giving slot 0 in user mode whatever M is, 4 in supervisor with
// M clear and 6 with M set (4 | 2).
inline unsigned BankSlot(uint32_t flagS, uint32_t flagM) { return flagS | ((flagS >> 1) & flagM); }

// Moves A7 into the bank of the current mode and loads it from the bank of the new one.
void SwitchStackBank(uint32_t newS, uint32_t newM)
{
  Core68kContext& c = g_core68k;
  // The old slot must come from the flags before they change, or A7 would be saved into the wrong
  // bank.
  unsigned oldSlot = BankSlot(c.FlagS, c.FlagM);
  unsigned newSlot = BankSlot(newS, newM);
  c.SPBank[oldSlot] = c.Registers[15];
  c.Registers[15] = c.SPBank[newSlot];
  c.FlagS = newS;
  c.FlagM = newM;
}

void UnpackSRFlags(uint32_t value)
{
  Core68kContext& c = g_core68k;
  c.FlagT1 = value & 0x8000;
  c.FlagT0 = value & 0x4000;
  c.IntMask = value & 0x700;
  M68k::UnpackCCR(value);
}

// Interrupt acceptance shared by Core68kServiceInterrupt and Core68kSetSR.
void TakeInterrupt(int level)
{
  Core68kContext& c = g_core68k;
  level &= 7;
  // An acceptance attempt clears bit 0 of Stopped; if another bit stays set the processor stays
  // stopped and the request is not taken.
  c.Stopped &= ~1u;
  if (c.Stopped != 0)
    return;
  // Answer -1 autovectors to 24 + level (level 3 gives 27), -2 picks 24, and 0 to 255 is the
  // vector itself.
  int answer = c.IntAckCallback(level);
  uint32_t vector;
  if (answer == -1)
    vector = 24 + uint32_t(level);
  else if (answer == -2)
    vector = 24;
  else if (answer >= 0 && answer <= 255)
    vector = uint32_t(answer);
  else
    return; // any other answer, negative ones included, means the interrupt is not taken
  uint32_t sr = Core68kBeginException();
  c.IntMask = uint32_t(level) << 8;
  // With VBR 0 and vector 27 the handler address is read from 0x6C; a zero entry falls back to the
  // one at VBR + 60.
  uint32_t newPC = Cpu68kBusRead32((c.VBR + 4 * vector) & c.AddressMask);
  if (newPC == 0)
    newPC = Cpu68kBusRead32((c.VBR + 60) & c.AddressMask);
  Core68kPushExceptionFrame(c.PC, sr, vector);
  c.PC = newPC;
  // Charged through InterruptCycles: Core68kExecute takes it off the next slice, or off the end of
  // the run it was taken in.
  c.InterruptCycles += c.ExceptionCycleTable[vector];
}

// The frame holds PPC, the faulting instruction's own address.
void InstructionError(uint32_t vector)
{
  Core68kContext& c = g_core68k;
  uint32_t sr = Core68kBeginException();
  Core68kPushExceptionFrame(c.PPC, sr, vector);
  c.PC = Cpu68kBusRead32((c.VBR + 4 * vector) & c.AddressMask);
  // The run loop still subtracts the opcode's table cost after the handler returns, so adding it
  // back leaves only the exception cost: a 4-cycle entry gives +4 - 34, then -4, a net 34.
  g_core68kRemainingCycles += int32_t(c.CycleTable[c.IR & 0xFFFF]) - int32_t(c.ExceptionCycleTable[vector]);
}

} // namespace

namespace M68k
{

// X and C move from bit 8 to CCR bits 4 and 0, N and V from bit 7 to bits 3 and 1, so FlagX and
// FlagC of 0x100 give 0x11.
uint32_t PackCCR()
{
  const Core68kContext& c = g_core68k;
  return ((c.FlagX >> 4) & 0x10) | ((c.FlagN >> 4) & 0x08) | (c.FlagNotZ == 0 ? 0x04 : 0) | ((c.FlagV >> 6) & 0x02) |
         ((c.FlagC >> 8) & 0x01);
}

uint32_t PackSR()
{
  const Core68kContext& c = g_core68k;
  return c.FlagT1 | c.FlagT0 | ((c.FlagS | c.FlagM) << 11) | c.IntMask | PackCCR();
}

void UnpackCCR(uint32_t value)
{
  Core68kContext& c = g_core68k;
  c.FlagX = (value & 0x10) << 4;
  c.FlagN = (value & 0x08) << 4;
  c.FlagNotZ = (value & 0x04) ? 0 : 1;
  c.FlagV = (value & 0x02) << 6;
  c.FlagC = (value & 0x01) << 8;
}

bool TestConditionCode(unsigned cc)
{
  switch (cc & 15)
  {
  case 0: return TestCondition<0>();
  case 1: return TestCondition<1>();
  case 2: return TestCondition<2>();
  case 3: return TestCondition<3>();
  case 4: return TestCondition<4>();
  case 5: return TestCondition<5>();
  case 6: return TestCondition<6>();
  case 7: return TestCondition<7>();
  case 8: return TestCondition<8>();
  case 9: return TestCondition<9>();
  case 10: return TestCondition<10>();
  case 11: return TestCondition<11>();
  case 12: return TestCondition<12>();
  case 13: return TestCondition<13>();
  case 14: return TestCondition<14>();
  default: return TestCondition<15>();
  }
}

} // namespace M68k

int Core68kDefaultIntAck(int)
{
  g_core68k.IntLevel = 0;
  return -1;
}

void Core68kInit()
{
  if (!s_tablesBuilt)
  {
    Core68kBuildOpcodeTable();
    s_tablesBuilt = true;
  }
  // Each call puts the default acknowledge back over any installed callback; the address mask and
  // cycle tables come only from Core68kSetCpuType.
  g_core68k.IntAckCallback = Core68kDefaultIntAck;
}

bool Core68kSetCpuType(uint32_t model)
{
  if (model != 1)
    return false;
  Core68kContext& c = g_core68k;
  c.CpuType = 1;
  c.AddressMask = 0xFFFFFF;
  // SR writes keep T1, S, the mask and the condition codes and drop T0 and M, so SR writes leave
  // FlagM at 0.
  c.SRMask = 0xA71F;
  c.CyclesBccNotTakenByte = -2;
  c.CyclesBccNotTakenWord = 2;
  c.CyclesDbccFalseNoExpire = -2;
  c.CyclesDbccFalseExpire = 2;
  c.CyclesSccTrueRegister = 2;
  c.CyclesMovemWord = 2;
  c.CyclesMovemLong = 3;
  c.CyclesShift = 1;
  c.CyclesReset = 132;
  c.CycleTable = Core68kCycleTable;
  c.ExceptionCycleTable = s_exceptionCycles68000.Table;
  return true;
}

void Core68kPulseReset()
{
  Core68kContext& c = g_core68k;
  c.Stopped = 0;
  c.FlagT1 = c.FlagT0 = 0;
  c.IntMask = 0x700;
  c.VBR = 0;
  c.SPBank[BankSlot(c.FlagS, c.FlagM)] = c.Registers[15];
  c.Registers[15] = c.SPBank[4];
  c.FlagS = 4;
  c.FlagM = 0;
  g_core68kRemainingCycles = 0;
  // The supervisor stack comes from address 0 and the PC from address 4, so a bus and the address
  // mask must be set first.
  c.Registers[15] = Cpu68kBusRead32(0);
  c.PC = Cpu68kBusRead32(4 & c.AddressMask);
}

int32_t Core68kExecute(int32_t cycles)
{
  Core68kContext& c = g_core68k;
  // A stopped processor consumes the whole slice without running, and owed interrupt cycles are
  // dropped.
  if (c.Stopped != 0)
  {
    g_core68kRemainingCycles = 0;
    c.InterruptCycles = 0;
    return cycles;
  }
  g_core68kInitialCycles = cycles;
  g_core68kRemainingCycles = cycles - int32_t(c.InterruptCycles);
  c.InterruptCycles = 0;
  do
  {
    uint32_t pc = c.PC;
    c.PPC = pc;
    // PC moves past the opcode before the handler runs, so extension fetches read from PC while
    // PPC keeps the instruction's address.
    c.PC = pc + 2;
    c.IR = Cpu68kBusRead16(pc & c.AddressMask) & 0xFFFF;
    Core68kJumpTable[c.IR]();
    g_core68kRemainingCycles -= Core68kCycleTable[c.IR & 0xFFFF];
  } while (g_core68kRemainingCycles > 0);
  g_core68kRemainingCycles -= int32_t(c.InterruptCycles);
  c.PPC = c.PC;
  c.InterruptCycles = 0;
  // The result can exceed the request: 100 asked with 10 owed starts at 90; ending at -3 and then
  // paying a 44-cycle interrupt leaves -47, so 147 is returned.
  return g_core68kInitialCycles - g_core68kRemainingCycles;
}

void Core68kSetIRQ(int level)
{
  Core68kContext& c = g_core68k;
  uint32_t old = c.IntLevel;
  c.IntLevel = uint32_t(level & 7) << 8;
  // Level 7 is taken on a change to 7 even under mask 7, not while it is held; other levels only
  // above the mask, so mask 0x300 takes 4 but not 3.
  if (old != 0x700 && c.IntLevel == 0x700)
    Core68kServiceInterrupt(7);
  else if (c.IntLevel > c.IntMask)
    Core68kServiceInterrupt(level & 7);
}

void Core68kServiceInterrupt(int level) { TakeInterrupt(level); }

void Core68kSetIntAckCallback(Core68kIntAckCallback callback)
{
  g_core68k.IntAckCallback = callback ? callback : Core68kDefaultIntAck;
}

uint32_t Core68kGetContext(Core68kContext* destination)
{
  if (destination)
    std::memcpy(destination, &g_core68k, sizeof(Core68kContext));
  return sizeof(Core68kContext);
}

void Core68kSetContext(const Core68kContext* source)
{
  if (source)
    std::memcpy(&g_core68k, source, sizeof(Core68kContext));
}

uint32_t Core68kGetRegister(const Core68kContext* context, int index)
{
  const Core68kContext& c = context ? *context : g_core68k;
  if (index >= 0 && index < 16)
    return c.Registers[index];
  switch (index)
  {
  case Core68kRegPC: return c.PC;
  case Core68kRegSR:
    return c.FlagT1 | c.FlagT0 | ((c.FlagS | c.FlagM) << 11) | c.IntMask | ((c.FlagX >> 4) & 0x10) |
           ((c.FlagN >> 4) & 0x08) | (c.FlagNotZ == 0 ? 0x04 : 0) | ((c.FlagV >> 6) & 0x02) | ((c.FlagC >> 8) & 0x01);
  case Core68kRegSP: return c.Registers[15];
  case Core68kRegUSP: return c.FlagS ? c.SPBank[0] : c.Registers[15];
  case Core68kRegISP: return (c.FlagS && !c.FlagM) ? c.Registers[15] : c.SPBank[4];
  case Core68kRegMSP: return (c.FlagS && c.FlagM) ? c.Registers[15] : c.SPBank[6];
  case Core68kRegSFC: return c.SFC;
  case Core68kRegDFC: return c.DFC;
  case Core68kRegVBR: return c.VBR;
  case Core68kRegCACR: return c.CACR;
  case Core68kRegCAAR: return c.CAAR;
  case Core68kRegPrefetchAddress: return c.PrefetchAddress;
  case Core68kRegPrefetchData: return c.PrefetchData;
  case Core68kRegPPC: return c.PPC;
  case Core68kRegIR: return c.IR;
  case Core68kRegCpuType: return c.CpuType;
  default: return 0;
  }
}

void Core68kSetRegister(int index, uint32_t value)
{
  Core68kContext& c = g_core68k;
  if (index >= 0 && index < 16)
  {
    c.Registers[index] = value;
    return;
  }
  switch (index)
  {
  case Core68kRegPC: c.PC = value; break;
  case Core68kRegSR:
    // S and M are stored directly here: A7 is not swapped with a bank slot and no pending
    // interrupt is checked.
    value &= c.SRMask;
    UnpackSRFlags(value);
    c.FlagS = (value >> 11) & 4;
    c.FlagM = (value >> 11) & 2;
    break;
  case Core68kRegSP: c.Registers[15] = value; break;
  case Core68kRegUSP:
    if (c.FlagS)
      c.SPBank[0] = value;
    else
      c.Registers[15] = value;
    break;
  case Core68kRegISP:
    if (c.FlagS && !c.FlagM)
      c.Registers[15] = value;
    else
      c.SPBank[4] = value;
    break;
  case Core68kRegMSP:
    if (c.FlagS && c.FlagM)
      c.Registers[15] = value;
    else
      c.SPBank[6] = value;
    break;
  case Core68kRegSFC: c.SFC = value & 7; break;
  case Core68kRegDFC: c.DFC = value & 7; break;
  case Core68kRegVBR: c.VBR = value; break;
  case Core68kRegCACR: c.CACR = value; break;
  case Core68kRegCAAR: c.CAAR = value; break;
  case Core68kRegPrefetchAddress: c.PrefetchAddress = value; break;
  case Core68kRegPrefetchData: break;
  case Core68kRegPPC: c.PPC = value; break;
  case Core68kRegIR: c.IR = value & 0xFFFF; break;
  case Core68kRegCpuType: Core68kSetCpuType(value); break;
  default: break;
  }
}

void Core68kSetSRNoInterrupt(uint32_t value)
{
  Core68kContext& c = g_core68k;
  value &= c.SRMask;
  UnpackSRFlags(value);
  uint32_t newS = (value >> 11) & 4;
  uint32_t newM = (value >> 11) & 2;
  if (newS != c.FlagS || newM != c.FlagM)
    SwitchStackBank(newS, newM);
}

void Core68kSetSR(uint32_t value)
{
  Core68kSetSRNoInterrupt(value);
  // A request above the new mask is taken at once: lowering the mask to 0x200 with level 5 pending
  // takes level 5.
  if (g_core68k.IntMask < g_core68k.IntLevel)
    TakeInterrupt(int(g_core68k.IntLevel >> 8));
}

uint32_t Core68kBeginException()
{
  Core68kContext& c = g_core68k;
  uint32_t sr = M68k::PackSR();
  c.FlagT1 = c.FlagT0 = 0;
  if (c.FlagS != 4)
    SwitchStackBank(4, c.FlagM);
  return sr;
}

void Core68kPushExceptionFrame(uint32_t pc, uint32_t sr, uint32_t)
{
  Core68kContext& c = g_core68k;
  // PC is pushed first at the higher address, then SR, leaving SR on top six bytes down; only the
  // bus addresses are masked, not A7 itself.
  c.Registers[15] -= 4;
  Cpu68kBusWrite32(c.Registers[15] & c.AddressMask, pc);
  c.Registers[15] -= 2;
  Cpu68kBusWrite16(c.Registers[15] & c.AddressMask, sr);
}

void Core68kExceptionIllegal() { InstructionError(4); }
void Core68kExceptionLineA() { InstructionError(10); }
void Core68kExceptionLineF() { InstructionError(11); }
void Core68kExceptionPrivilege() { InstructionError(8); }

// The frame holds PC, the address after the instruction, and the exception cost is added to the
// instruction's own table cost.
void Core68kExceptionTrap(uint32_t vector)
{
  Core68kContext& c = g_core68k;
  uint32_t sr = Core68kBeginException();
  Core68kPushExceptionFrame(c.PC, sr, vector);
  c.PC = Cpu68kBusRead32((c.VBR + 4 * vector) & c.AddressMask);
  g_core68kRemainingCycles -= c.ExceptionCycleTable[vector];
}

int32_t Core68kRemainingCycles() { return g_core68kRemainingCycles; }
