/*
 * Emulates the chip's register file and a SCRIPTS engine that knows only Move Memory and INT. A
 * write to DSP's top byte (when DMODE bit 0 is clear) or to DCNTL calls StartRun, which marks a
 * run pending and calls Continue. Continue fetches each instruction at DSP through the bus,
 * dispatches on DCMD through m_handlers, and copies a move's bytes in budgeted pieces through
 * ContinueMove. RunSlice resumes a run that ran out of budget. The shared fields m_pending,
 * m_moving, m_singleStep and m_instructionsLeft carry a run across calls and are saved in an
 * optional "53C810 Run" block.
 */
#include "Vozar3/Devices/53C810.h"
#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/SaveBlock.h"

#include <algorithm>
#include <cstdio>

namespace
{
  // Must match SaveState's main block: 0x60 register bytes, four U32 fields (16 bytes) and six U8
  // fields.
  constexpr size_t kMainBlockSize = 0x60 + 16 + 6;
  // The PCI base byte and the halt flag.
  constexpr size_t kPCIBlockSize = 2;
  // Three flag bytes and the U32 instruction count.
  constexpr size_t kRunBlockSize = 3 + 4;
  // A start may begin this many instructions before the run ends even without an INT; LoadState
  // also caps a restored count at this.
  constexpr int kInstructionsPerRun = 100;
  constexpr uint32_t kPCIIdentifier = 0x00100100;

  uint32_t ByteReversed(uint32_t value)
  {
    // Swaps the byte order of an instruction word read through the bus: 0x12345678 becomes
    // 0x78563412.
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
  }

  uint8_t ByteOf(uint32_t value, uint32_t index)
  {
    // Index 0 is the least significant byte: index 2 of 0x00ABCDEF gives 0xAB.
    return uint8_t(value >> (8 * index));
  }

  void SetByteOf(uint32_t& value, uint32_t index, uint8_t byte)
  {
    // Clears the byte, then ORs in the new one: value 0x11223344, index 1 and byte 0xAA give
    // 0x1122AA44.
    value = (value & ~(0xFFu << (8 * index))) | (uint32_t(byte) << (8 * index));
  }
}

C53C810::C53C810()
{
  // The table is indexed by the DCMD byte: 0xC0–0xDF go to MoveMemory, 0x98–0x9F to Interrupt, and
  // every other value to UnknownInstruction, which ends the run.
  for (unsigned op = 0; op < m_handlers.size(); op++)
  {
    if (op >= 0xC0 && op <= 0xDF)
      m_handlers[op] = &C53C810::MoveMemory;
    else if (op >= 0x98 && op <= 0x9F)
      m_handlers[op] = &C53C810::Interrupt;
    else
      m_handlers[op] = &C53C810::UnknownInstruction;
  }
  LogDebug("Built 53C810\n");
}

C53C810::~C53C810()
{
  // The bus and IRQ controller are not deleted here; they are only forgotten.
  m_bus = nullptr;
  m_irq = nullptr;
  LogDebug("Destroyed 53C810\n");
}

// Before Init, a fetch reads zeros, so DCMD is 0 and the run ends in UnknownInstruction.
void C53C810::Init(IBus* bus, CIRQController* irq, uint32_t irqBit)
{
  m_bus = bus;
  m_irq = irq;
  m_irqBit = irqBit;
}

void C53C810::SetCPUTrace(CPUTraceFn getPC, CPUTraceFn getLR)
{
  m_getPC = getPC;
  m_getLR = getLR;
}

void C53C810::AssertIRQ()
{
  // Without a controller, the status bits are still set but no line is raised.
  if (m_irq)
    m_irq->Assert(m_irqBit);
}

uint8_t C53C810::ReadRegister(uint32_t reg)
{
  // Valid registers are 0x00–0x5F, matching the 0x60 entries of m_regs.
  if (reg > 0x5F)
  {
    LogError("Read from invalid 53C810 register (%02X).", reg);
    return 0;
  }
  LogDebug("53C810 read: %02X (PC=%08X, LR=%08X)\n", reg, PC(), LR());
  switch (reg)
  {
  // A DSTAT read returns the value as it was before the read. It clears only the single-step bits
  // (ISTAT bit 0, DSTAT 0x08) and drops the IRQ line, so DSTAT 0x04 set by INT stays set.
  case 0x0C:
  {
    uint8_t status = m_dstat;
    m_istat &= uint8_t(~0x01);
    m_dstat &= uint8_t(~0x08);
    if (m_irq)
      m_irq->Deassert(m_irqBit);
    return status;
  }
  case 0x14: return m_istat;
  // Multi-byte registers are little-endian in the register space: 0x1C is TEMP's lowest byte.
  case 0x1C: case 0x1D: case 0x1E: case 0x1F: return ByteOf(m_temp, reg - 0x1C);
  case 0x24: case 0x25: case 0x26: return ByteOf(m_dbc, reg - 0x24);
  case 0x27: return m_dcmd;
  case 0x2C: case 0x2D: case 0x2E: case 0x2F: return ByteOf(m_dsp, reg - 0x2C);
  case 0x30: case 0x31: case 0x32: case 0x33: return ByteOf(m_dsps, reg - 0x30);
  case 0x38: return m_dmode;
  case 0x39: return m_dien;
  case 0x3B: return m_dcntl;
  // Registers without their own field read back the last write or the value Reset gave them.
  default: return m_regs[reg];
  }
}

void C53C810::WriteRegister(uint32_t reg, uint8_t value)
{
  if (reg > 0x5F)
  {
    LogError("Write to invalid 53C810 register (%02X).", reg);
    return;
  }
  LogDebug("53C810 write: %02X=%02X (PC=%08X, LR=%08X)\n", reg, value, PC(), LR());
  // Every write lands in m_regs first, so registers without special handling read back through the
  // default case.
  m_regs[reg] = value;
  switch (reg)
  {
  case 0x14:
    m_istat = value;
    LogDebug("ISTAT=%02X\n", value);
    break;
  case 0x1C: case 0x1D: case 0x1E: case 0x1F: SetByteOf(m_temp, reg - 0x1C, value); break;
  case 0x24: case 0x25: case 0x26: SetByteOf(m_dbc, reg - 0x24, value); break;
  case 0x27: m_dcmd = value; break;
  // 0x2F is handled separately below because writing it also starts a run.
  case 0x2C: case 0x2D: case 0x2E: SetByteOf(m_dsp, reg - 0x2C, value); break;
  case 0x30: case 0x31: case 0x32: case 0x33: SetByteOf(m_dsps, reg - 0x30, value); break;
  case 0x38: m_dmode = value; break;
  case 0x39: m_dien = value; break;
  // Writing DSP's top byte completes the address and clears the halt flag. A program writes the
  // three lower bytes first, so the run starts at the full address.
  case 0x2F:
    SetByteOf(m_dsp, 3, value);
    m_halt = false;
    if (!(m_dmode & 0x01))
    {
      LogDebug("53C810: Automatically starting (PC=%08X, LR=%08X, single step=%d)\n", PC(), LR(), (m_dcntl >> 4) & 1);
      Run();
    }
    break;
  case 0x3B:
    m_dcntl = value;
    // Both bits 0x10 and 0x04 give a single step, 0x04 alone gives a full run, and 0x10 alone does
    // nothing: 0x14 single-steps and 0x04 runs.
    if ((value & 0x14) == 0x14)
    {
      LogDebug("53C810: single step: %08X, (halt=%d)\n", m_dsp, m_halt ? 1 : 0);
      SingleStep();
    }
    else if (value & 0x04)
    {
      LogDebug("53C810: Manually starting\n");
      Run();
    }
    break;
  default:
    break;
  }
}

void C53C810::FetchAndExecute(int* result)
{
  // The first word holds DCMD in its top byte and the 24-bit DBC; the second becomes DSPS. DSP is
  // not advanced here; only a finished move steps it past its 12 bytes.
  uint32_t w0 = m_bus ? ByteReversed(m_bus->Read32(m_dsp)) : 0;
  uint32_t w1 = m_bus ? ByteReversed(m_bus->Read32(m_dsp + 4)) : 0;
  m_dcmd = uint8_t(w0 >> 24);
  m_dbc = w0 & 0xFFFFFF;
  m_dsps = w1;
  *result = (this->*m_handlers[m_dcmd])();
}

bool C53C810::StartRun(int instructions, bool singleStep)
{
  // A refused start is dropped, not queued, so a start written while a run is pending or executing
  // has no effect.
  if (m_running || m_pending)
  {
    LogDebug("53C810: start request while SCRIPTS are running ignored (DSP=%08X)\n", m_dsp);
    return false;
  }
  m_pending = true;
  m_moving = false;
  m_singleStep = singleStep;
  m_instructionsLeft = instructions;
  Continue();
  return true;
}

void C53C810::Run()
{
  StartRun(kInstructionsPerRun, false);
}

void C53C810::SingleStep()
{
  StartRun(1, true);
}

void C53C810::RunSlice()
{
  if (m_pending && !m_running)
    Continue();
}

void C53C810::Continue()
{
  m_running = true;
  // Instruction fetches cost no budget; only copied bytes do.
  uint32_t budget = kMoveBytesPerSlice;
  // A 20000-byte move copies 8192 bytes here, 8192 in the first RunSlice and 3616 in the second,
  // which then goes on to the next instruction.
  while (m_pending)
  {
    if (m_moving)
    {
      // Budget spent mid-move: the run stays pending for the next RunSlice.
      if (!ContinueMove(budget))
        break;
      continue;
    }
    // A single step executes its instruction whatever the halt flag says.
    if (m_instructionsLeft <= 0 || (m_halt && !m_singleStep))
    {
      m_pending = false;
      break;
    }
    m_instructionsLeft--;
    int result = 0;
    FetchAndExecute(&result);
    // A nonzero result (unknown opcode or INTFLY) zeroes the count, so the next pass clears
    // m_pending.
    if (result != 0)
      m_instructionsLeft = 0;
  }
  m_running = false;
  // A single step finishes only once the run has ended, not while its move is paused between
  // slices.
  if (!m_pending && m_singleStep)
  {
    m_singleStep = false;
    FinishSingleStep();
  }
}

void C53C810::FinishSingleStep()
{
  m_istat |= 0x01;
  m_dstat |= 0x08;
  // The single-step status is always set, but the IRQ is raised only when DIEN bit 0x08 enables
  // it.
  if (m_dien & 0x08)
  {
    AssertIRQ();
    LogDebug("53C810: Asserted IRQ\n");
  }
}

int C53C810::MoveMemory()
{
  uint32_t source = m_dsps;
  uint32_t count = m_dbc;
  // The destination is the instruction's third word, so a Move Memory instruction is 12 bytes
  // long.
  uint32_t destination = m_bus ? ByteReversed(m_bus->Read32(m_dsp + 8)) : 0;
  m_temp = destination;
  LogDebug("53C810: Move Memory %08X -> %08X, %X\n", source, destination, count);

  // A move ends at the top of the address space instead of wrapping round to address 0.
  uint64_t room = 0x100000000ull - (source > destination ? source : destination);
  // Source 0xFFFFF000 with count 0x2000 gives room 0x1000, so only 0x1000 bytes are copied.
  if (count > room)
    count = uint32_t(room);
  // The copy itself runs in the run's loop, as far as each slice's budget goes.
  m_dbc = m_bus ? count : 0;
  m_dsps = source;
  m_temp = destination;
  m_moving = true;
  return 0;
}

bool C53C810::ContinueMove(uint32_t& budget)
{
  if (!m_bus)
    m_dbc = 0;
  // The copy is taken in whole words within the budget. DBC 10 with budget 8192 copies 2 words
  // (DBC 2, budget 8184), then the two tail bytes below, and DSP advances 12. DBC 9000 copies 2048
  // words, leaves 808 bytes and returns false.
  uint32_t words = std::min(m_dbc / 4, budget / 4);
  budget -= words * 4;
  m_dbc -= words * 4;
  for (; words > 0; words--)
  {
    m_bus->Write32(m_temp, m_bus->Read32(m_dsps));
    // Every store is reported to PowerPCJitOnStore with its address and length.
    PowerPCJitOnStore(m_temp, 4);
    m_dsps += 4;
    m_temp += 4;
  }
  // The move is unfinished while whole words remain or the tail bytes exceed what is left of the
  // budget.
  if (m_dbc >= 4 || budget < m_dbc)
    return false;
  budget -= m_dbc;
  for (; m_dbc > 0; m_dbc--)
  {
    m_bus->Write8(m_temp, m_bus->Read8(m_dsps));
    PowerPCJitOnStore(m_temp, 1);
    m_dsps += 1;
    m_temp += 1;
  }
  m_dsp += 12;
  m_moving = false;
  return true;
}

int C53C810::Interrupt()
{
  // INT sets ISTAT bit 0 and DSTAT 0x04 and halts the engine, so Continue ends the run; DSP stays
  // on the INT instruction. The IRQ is raised only when DIEN bit 0x04 is set.
  m_istat |= 0x01;
  m_dstat |= 0x04;
  m_halt = true;
  if (m_dien & 0x04)
    AssertIRQ();
  // DBC bit 20 set ends the run through the nonzero result.
  if (m_dbc & 0x100000)
  {
    LogError("53C810 INTFLY instruction not emulated!");
    return 1;
  }
  return 0;
}

int C53C810::UnknownInstruction()
{
  // DSP is left at the unrecognized instruction.
  LogDebug("53C810 encountered an unrecognized instruction (%02X%06X, DSP=%08X)\n!", m_dcmd, m_dbc, m_dsp);
  return 1;
}

void C53C810::Reset()
{
  // Reset does not touch the bus, IRQ wiring, PCI base or m_running. DSTAT's field is given the
  // same 0x80 as its register byte.
  m_regs.fill(0);
  m_regs[0x00] = 0xC0;
  m_regs[0x0C] = 0x80;
  m_regs[0x0F] = 0x02;
  m_regs[0x18] = 0xFF;
  m_regs[0x19] = 0xF0;
  m_regs[0x1A] = 0x01;
  m_regs[0x46] = 0x60;
  m_regs[0x47] = 0x0F;
  m_regs[0x4C] = 0x03;
  m_temp = m_dsp = m_dsps = m_dbc = 0;
  m_dcmd = m_dcntl = m_dmode = 0;
  m_dstat = 0x80;
  m_dien = m_istat = 0;
  m_halt = false;
  m_pending = m_moving = m_singleStep = false;
  m_instructionsLeft = 0;
  LogDebug("53C810 reset\n");
}

uint32_t C53C810::ReadPCIConfig(int, uint32_t reg, uint32_t width, uint32_t offset)
{
  // Only register 0 answers, and only to 16- and 32-bit reads; everything else reads 0.
  if (width == 8)
  {
    LogDebug("53C810 %d-bit PCI read request for reg=%02X\n", int(width), reg);
    return 0;
  }
  if (reg != 0)
  {
    LogDebug("53C810 PCI read request for reg=%02X (%d-bit)\n", reg, int(width));
    return 0;
  }
  // Offset 0 gives 0x0010 (shift 16), and offset 2 gives 0x0100 (shift 0).
  if (width == 16)
  {
    // Halfword 0 or 2 of the identifier word; odd offsets never reach a 16-bit read.
    return (kPCIIdentifier >> (16 - 8 * (offset & 2))) & 0xFFFF;
  }
  return kPCIIdentifier;
}

void C53C810::WritePCIConfig(int, uint32_t reg, uint32_t width, uint32_t, uint32_t data)
{
  LogDebug("53C810 PCI %d-bit write request for reg=%02X, data=%08X\n", int(width), reg, data);
  // Only register 4 is stored, as the low byte of the written data, which GetPCIBase returns.
  if (reg == 4)
    m_pciBase = uint8_t(data);
}

std::string C53C810::GetDebugStatus() const
{
  char text[160];
  // snprintf truncates to the 159 characters that fit.
  snprintf(text, sizeof(text), "scsi halt=%d DSP=%08x DSPS=%08x DBC=%06x DCMD=%02x DSTAT=%02x DIEN=%02x ISTAT=%02x",
           m_halt ? 1 : 0, m_dsp, m_dsps, m_dbc, m_dcmd, m_dstat, m_dien, m_istat);
  return text;
}

void C53C810::SaveState(CNamedBlockFile* file) const
{
  // The field order must match LoadState and kMainBlockSize. m_running is never saved.
  CSaveBlockWriter main;
  main.Bytes(m_regs.data(), m_regs.size());
  main.U32(m_temp);
  main.U32(m_dsp);
  main.U32(m_dsps);
  main.U32(m_dbc);
  main.U8(m_dcmd);
  main.U8(m_dcntl);
  main.U8(m_dmode);
  main.U8(m_dstat);
  main.U8(m_dien);
  main.U8(m_istat);
  main.WriteBlock(file, "53C810", "Src\\Vozar3\\53C810");

  CSaveBlockWriter pci;
  pci.U8(m_pciBase);
  pci.U8(m_halt ? 1 : 0);
  pci.WriteBlock(file, "53C810 PCI", "Src\\Vozar3\\53C810");

  // Only a state saved while a run is under way has this block.
  if (m_pending)
  {
    CSaveBlockWriter run;
    run.U8(1);
    run.U8(m_moving ? 1 : 0);
    run.U8(m_singleStep ? 1 : 0);
    run.U32(uint32_t(m_instructionsLeft));
    run.WriteBlock(file, "53C810 Run", "Src\\Vozar3\\53C810");
  }
}

void C53C810::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader main;
  // A missing or short main block leaves the whole state as it was.
  if (!main.Load(file, "53C810", kMainBlockSize))
  {
    LogError("Unable to load 53C810 state. Save state file is corrupt.");
    return;
  }
  main.Bytes(m_regs.data(), m_regs.size());
  m_temp = main.U32();
  m_dsp = main.U32();
  m_dsps = main.U32();
  // DBC is kept to its 24 bits.
  m_dbc = main.U32() & 0xFFFFFF;
  m_dcmd = main.U8();
  m_dcntl = main.U8();
  m_dmode = main.U8();
  m_dstat = main.U8();
  m_dien = main.U8();
  m_istat = main.U8();

  CSaveBlockReader pci;
  if (pci.Load(file, "53C810 PCI", kPCIBlockSize))
  {
    m_pciBase = pci.U8();
    m_halt = pci.U8() != 0;
  }
  else if (m_pciBase == 0)
  {
    // Saves from before the block existed ran with the controller at 0xC0000000.
    m_pciBase = 0xC0;
  }

  CSaveBlockReader run;
  // Clearing first means a file without a run block, or with a zero flag, leaves no run pending.
  m_pending = m_moving = m_singleStep = false;
  m_instructionsLeft = 0;
  if (run.Load(file, "53C810 Run", kRunBlockSize) && run.U8() != 0)
  {
    m_pending = true;
    m_moving = run.U8() != 0;
    m_singleStep = run.U8() != 0;
    // Whatever the file says, a run starts no more instructions than a fresh one.
    m_instructionsLeft = int(std::min<uint32_t>(run.U32(), kInstructionsPerRun));
  }
}
