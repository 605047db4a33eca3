/*
 * Holds one Z80's register file and moves it between the emulator and outside users. Init attaches
 * the bus and the acknowledge callback, and Reset clears the registers. GetRegisters and
 * SetRegisters translate between the two-bank arrays and a flat view. SerializeState and
 * DeserializeState write and read one fixed 38-byte little-endian record, which SaveState and
 * LoadState wrap in a named block of a CNamedBlockFile.
 */
#include "CPU/Z80/Z80.h"

#include "Core/BlockFile.h"
#include "Core/Logger.h"

namespace
{
// Little-endian writers and readers that advance the caller's pointer, so consecutive calls lay
// fields end to end; e.g. Put16 of 0x1234 stores 0x34, then 0x12.
void Put16(uint8_t*& p, uint16_t v)
{
  *p++ = uint8_t(v);
  *p++ = uint8_t(v >> 8);
}

void Put32(uint8_t*& p, int32_t value)
{
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; i++)
    *p++ = uint8_t(v >> (8 * i));
}

uint16_t Get16(const uint8_t*& p)
{
  uint16_t v = uint16_t(p[0] | (p[1] << 8));
  p += 2;
  return v;
}

int32_t Get32(const uint8_t*& p)
{
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  p += 4;
  return int32_t(v);
}
}

CZ80Cpu::~CZ80Cpu()
{
  m_bus = nullptr;
  m_callback = nullptr;
}

void CZ80Cpu::Init(IBus* bus, Z80IntAckCallback callback)
{
  // Must come before Run or Step, since every fetch, data access and port access goes through this
  // bus.
  m_bus = bus;
  m_callback = callback;
}

void CZ80Cpu::Reset()
{
  for (int i = 0; i < 2; i++)
  {
    m_bc[i] = m_de[i] = m_hl[i] = 0;
    m_af[i] = 0;
  }
  m_ir = 0;
  m_ix = m_iy = 0;
  m_sp = 0xF000;
  m_pc = 0;
  m_iff = 0;
  m_im = 0;
  m_regBank = 0;
  m_afBank = 0;
  m_nmiPending = 0;
  m_intLine = 0;
}

void CZ80Cpu::SerializeState(uint8_t out[kSaveStateSize]) const
{
  uint8_t* p = out;
  // Record layout: 12 bytes of BC/DE/HL (bank 0, then bank 1), 4 of AF, 10 of IR, IX, IY, SP and
  // PC, 2 of IFF and IM, 8 of the two selectors and 2 of NMI and INT, 38 in all.
  for (int bank = 0; bank < 2; bank++)
  {
    Put16(p, m_bc[bank]);
    Put16(p, m_de[bank]);
    Put16(p, m_hl[bank]);
  }
  Put16(p, m_af[0]);
  Put16(p, m_af[1]);
  Put16(p, m_ir);
  Put16(p, m_ix);
  Put16(p, m_iy);
  Put16(p, m_sp);
  Put16(p, m_pc);
  *p++ = m_iff;
  *p++ = m_im;
  Put32(p, m_regBank);
  Put32(p, m_afBank);
  *p++ = m_nmiPending;
  *p++ = m_intLine;
}

void CZ80Cpu::DeserializeState(const uint8_t in[kSaveStateSize])
{
  const uint8_t* p = in;
  for (int bank = 0; bank < 2; bank++)
  {
    m_bc[bank] = Get16(p);
    m_de[bank] = Get16(p);
    m_hl[bank] = Get16(p);
  }
  m_af[0] = Get16(p);
  m_af[1] = Get16(p);
  m_ir = Get16(p);
  m_ix = Get16(p);
  m_iy = Get16(p);
  m_sp = Get16(p);
  m_pc = Get16(p);
  m_iff = *p++;
  m_im = *p++;
  // A selector outside 0/1 would index past the register banks; only the low bit
  // carries meaning.
  m_regBank = Get32(p) & 1;
  m_afBank = Get32(p) & 1;
  m_nmiPending = *p++;
  m_intLine = *p++;
}

void CZ80Cpu::SaveState(CNamedBlockFile* file, const std::string& blockName) const
{
  uint8_t record[kSaveStateSize];
  SerializeState(record);
  file->StartBlock(blockName, "Src/CPU/Z80/Z80");
  file->WriteBytes(record, kSaveStateSize);
}

void CZ80Cpu::LoadState(CNamedBlockFile* file, const std::string& blockName)
{
  uint8_t record[kSaveStateSize];
  // A missing block or a short read logs the error and leaves the current state untouched.
  if (file->SeekBlock(blockName) != 0 || file->ReadBytes(record, kSaveStateSize) != kSaveStateSize)
  {
    LogError("Unable to load Z80 state. Save state file is corrupt.");
    return;
  }
  DeserializeState(record);
}

SZ80Registers CZ80Cpu::GetRegisters() const
{
  SZ80Registers r;
  // cur picks the bank the selector names and alt picks the other; e.g. m_regBank 1 reports
  // m_bc[1] as BC and m_bc[0] as the alternate BC.
  int cur = m_regBank & 1, alt = cur ^ 1;
  int curAF = m_afBank & 1, altAF = curAF ^ 1;
  r.af = m_af[curAF];
  r.bc = m_bc[cur];
  r.de = m_de[cur];
  r.hl = m_hl[cur];
  r.altAF = m_af[altAF];
  r.altBC = m_bc[alt];
  r.altDE = m_de[alt];
  r.altHL = m_hl[alt];
  r.ix = m_ix;
  r.iy = m_iy;
  r.sp = m_sp;
  r.pc = m_pc;
  r.i = uint8_t(m_ir >> 8);
  r.r = uint8_t(m_ir);
  r.iff1 = m_iff & 1;
  r.iff2 = (m_iff >> 1) & 1;
  r.im = m_im;
  return r;
}

void CZ80Cpu::SetRegisters(const SZ80Registers& r)
{
  int cur = m_regBank & 1, alt = cur ^ 1;
  int curAF = m_afBank & 1, altAF = curAF ^ 1;
  m_af[curAF] = r.af;
  m_bc[cur] = r.bc;
  m_de[cur] = r.de;
  m_hl[cur] = r.hl;
  m_af[altAF] = r.altAF;
  m_bc[alt] = r.altBC;
  m_de[alt] = r.altDE;
  m_hl[alt] = r.altHL;
  m_ix = r.ix;
  m_iy = r.iy;
  m_sp = r.sp;
  m_pc = r.pc;
  m_ir = uint16_t((r.i << 8) | r.r);
  m_iff = uint8_t((r.iff1 & 1) | ((r.iff2 & 1) << 1));
  m_im = r.im;
}
