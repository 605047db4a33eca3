// The main board's address decoder: which address reaches which memory or device at
// which width, the system registers, and the counted log lines of unmapped accesses.

#include "Vozar3/Vozar3.h"
#include "Core/Logger.h"
#include "Network/NetBoard.h"
#include "Vozar3/DriveBoard/DriveBoard.h"

#include <cstdio>
#include <cstring>

namespace
{
  // Byte-reverses values passed between the bus and the device calls below that take the other
  // byte order, such as the tile generator, Real3D and net board interfaces.
  inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
  inline uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }

  // Board memories hold each aligned guest word as one host word.
  inline uint32_t Word(const uint8_t* base, uint32_t offset)
  {
    // memcpy keeps reads at any host alignment legal; because each aligned guest word is stored as
    // one host word, an aligned 32-bit access returns it unchanged.
    uint32_t v;
    memcpy(&v, base + offset, 4);
    return v;
  }
  inline void SetWord(uint8_t* base, uint32_t offset, uint32_t v) { memcpy(base + offset, &v, 4); }
  inline uint16_t Half(const uint8_t* base, uint32_t offset)
  {
    uint16_t v;
    // XOR 2 swaps the halfword's place inside its stored word, so guest offset 0x100 reads host
    // bytes 0x102 and 0x103.
    memcpy(&v, base + (offset ^ 2), 2);
    return v;
  }
  inline void SetHalf(uint8_t* base, uint32_t offset, uint16_t v) { memcpy(base + (offset ^ 2), &v, 2); }
  // XOR 3 reverses the byte's place inside its word, so guest byte 0x101 is host byte 0x102.
  inline uint8_t Byte(const uint8_t* base, uint32_t offset) { return base[offset ^ 3]; }
  inline void SetByte(uint8_t* base, uint32_t offset, uint8_t v) { base[offset ^ 3] = v; }

  // 0xF1000000 up to here is the 0x120000 bytes reached as tile generator RAM; its registers at
  // 0xF1180000 are decoded separately.
  constexpr uint32_t kTileMemoryEnd = 0xF1120000;

  // A 32-bit access to four byte-wide registers: the first register in bits 31-24.
  template <typename ReadByte>
  uint32_t ReadFourBytes(ReadByte read)
  {
    // Register bytes 0x12, 0x34, 0x56 and 0x78 at reg to reg+3 give 0x12345678.
    return uint32_t(read(0)) << 24 | uint32_t(read(1)) << 16 | uint32_t(read(2)) << 8 | read(3);
  }

  // The inverse of ReadFourBytes, writing in ascending register order: 0x12345678 puts 0x12 in the
  // first register and 0x78 in the fourth.
  template <typename WriteByte>
  void WriteFourBytes(uint32_t data, WriteByte write)
  {
    for (unsigned i = 0; i < 4; i++)
      write(i, uint8_t(data >> (24 - 8 * i)));
  }
}

// Reads that reach nothing return all ones at their width, after the access is noted.
uint8_t CVozar3::Unmapped8(uint32_t addr)
{
  NoteAccess(CUnmappedAccessLog::Read8, addr);
  return 0xFF;
}

uint16_t CVozar3::Unmapped16(uint32_t addr)
{
  NoteAccess(CUnmappedAccessLog::Read16, addr);
  return 0xFFFF;
}

uint32_t CVozar3::Unmapped32(uint32_t addr)
{
  NoteAccess(CUnmappedAccessLog::Read32, addr);
  return 0xFFFFFFFF;
}

// The PowerPC's program counter at the time of the access is passed to the log with the address
// and data.
void CVozar3::NoteAccess(CUnmappedAccessLog::Line line, uint32_t addr, uint32_t data)
{
  m_unmappedLog.Note(line, PowerPCGetPC(), addr, data);
}

void CVozar3::EndUnmappedLogPeriod()
{
  m_unmappedLog.EndPeriod();
}

// The address is ignored: the whole 0xC0 range belongs to the net board only when one is attached
// and also mapped.
bool CVozar3::NetBoardRange(uint32_t) const
{
  return m_netBoardMapped && m_netBoard;
}

// Without a mapped net board, early steppings reach the 53C810 at 0xC0000000 when its
// PCI base says so.
#define SCSI_AT_C0 (m_stepping <= 0x15 && m_scsi.GetPCIBase() == 0xC0)

// RAM below 0x00800000 (kRAMSize) is decoded before the switch; every other address is chosen by
// bits 31-24.
uint8_t CVozar3::Read8(uint32_t addr)
{
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
    return Byte(m_ram, addr);
  switch (top)
  {
  case 0xC0:
    if (NetBoardRange(addr))
    {
      // Bits 17-16 pick the net board area: 0 is comm RAM, 1 its I/O registers, and 2 or 3 its
      // RAM.
      switch ((addr >> 16) & 3)
      {
      case 0: return m_netBoard->ReadCommRAM8((addr & 0xFFFF) ^ 2);
      case 1:
        // The register index is the address halved, so 0xC0010010 reaches register 8; past
        // 0xC00101FF the index wraps (0xC0010200 reaches register 0), and those accesses are still
        // forwarded but also noted.
        if (addr > 0xC00101FF)
          NoteAccess(CUnmappedAccessLog::NetRangeRead8, addr);
        return uint8_t(m_netBoard->ReadIORegister((addr >> 1) & 0xFF));
      // Net RAM sits at every other guest byte, and areas 2 and 3 together span it: 0xC0020004
      // reads index 2 and 0xC0030000 index 0x8000.
      default: return m_netRAM[(addr >> 1) & 0xFFFF];
      }
    }
    // Without a mapped net board, the 53C810 can answer here (see SCSI_AT_C0); otherwise the read
    // is open bus.
    if (SCSI_AT_C0)
      return m_scsi.ReadRegister(addr & 0xFF);
    return Unmapped8(addr);
  case 0xC1:
  case 0xF9:
    return m_scsi.ReadRegister(addr & 0xFF);
  case 0xC2:
    return m_real3D.ReadDMARegister8(addr & 0xFF);
  case 0xF0:
  case 0xFE:
    return ReadSystem8(addr);
  case 0xF1:
    if (addr < kTileMemoryEnd)
      return m_tileGen.ReadRAM8(addr & 0x1FFFFF);
    return Unmapped8(addr);
  // 0xFF800000 and up is the fixed CROM; below that, the window shows the bank chosen by
  // SetCROMBank.
  case 0xFF:
    if (addr < 0xFF800000)
      return Byte(m_cromBankWindow, addr & 0x7FFFFF);
    return Byte(m_crom, addr & 0x7FFFFF);
  default:
    // Every top byte that reaches here lies in these ranges except 0xF8, so 0xF8 reads get one log
    // entry and all others two, this one and Unmapped8's.
    if ((addr >= 0x00800000 && top <= 0xBF) || (top >= 0xC3 && top <= 0xEF) || (top >= 0xF2 && top <= 0xF7) ||
        (top >= 0xFA && top <= 0xFD))
      NoteAccess(CUnmappedAccessLog::UnknownRead8, addr);
    return Unmapped8(addr);
  }
}

uint16_t CVozar3::Read16(uint32_t addr)
{
  // Odd addresses split into two byte reads, the lower address in the high byte: Read16(0x101)
  // combines bytes 0x101 and 0x102.
  if (addr & 1)
    return uint16_t(Read8(addr) << 8 | Read8(addr + 1));
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
    return Half(m_ram, addr);
  switch (top)
  {
  case 0xC0:
    // Unlike the byte and word paths, this needs only an attached net board, mapped or not, and
    // answers only in area 0, the comm RAM.
    if ((addr & 0x30000) == 0 && m_netBoard)
      return Swap16(m_netBoard->ReadCommRAM16((addr ^ 2) & 0xFFFF));
    NoteAccess(CUnmappedAccessLog::UnknownRead16C0, addr);
    return Unmapped16(addr);
  case 0xF0:
  case 0xFE:
    return ReadSystem16(addr);
  case 0xF1:
    if (addr < kTileMemoryEnd)
      return Swap16(m_tileGen.ReadRAM16(addr & 0x1FFFFF));
    return Unmapped16(addr);
  case 0xFF:
    if (addr < 0xFF800000)
      return Half(m_cromBankWindow, addr & 0x7FFFFF);
    return Half(m_crom, addr & 0x7FFFFF);
  default:
    // Halfword accesses have no SCSI, Real3D or tile register paths, so those ranges end here too.
    NoteAccess(CUnmappedAccessLog::UnknownRead16, addr);
    return Unmapped16(addr);
  }
}

uint32_t CVozar3::Read32(uint32_t addr)
{
  // Misaligned words become two halfword reads, which split again when odd: Read32(0x102) reads
  // halves at 0x102 and 0x104.
  if (addr & 3)
    return uint32_t(Read16(addr)) << 16 | Read16(addr + 2);
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
    return Word(m_ram, addr);
  switch (top)
  {
  // The low six address bits select the Real3D register.
  case 0x84:
    return Swap32(m_real3D.ReadRegister(addr & 0x3F));
  case 0xC0:
    if (NetBoardRange(addr))
    {
      switch ((addr >> 16) & 3)
      {
      // Each 16-bit half is swapped on its own and the halves keep their order: a device value
      // 0xAABBCCDD reads as 0xBBAADDCC.
      case 0:
      {
        uint32_t v = m_netBoard->ReadCommRAM32(addr & 0xFFFF);
        return uint32_t(Swap16(uint16_t(v >> 16))) << 16 | Swap16(uint16_t(v));
      }
      case 1:
        if (addr > 0xC00101FF)
          NoteAccess(CUnmappedAccessLog::NetRangeRead32, addr);
        // The register value, swapped as 16 bits, fills bits 31-16; bits 15-0 read as zero.
        return uint32_t(Swap16(m_netBoard->ReadIORegister((addr >> 1) & 0xFF))) << 16;
      default:
      {
        uint16_t v;
        // The mask keeps the halfword aligned in the buffer: 0xC0020008 reads net RAM bytes 4 and
        // 5 into the upper half.
        memcpy(&v, m_netRAM + ((addr >> 1) & 0xFFFE), 2);
        return uint32_t(Swap16(v)) << 16;
      }
      }
    }
    if (SCSI_AT_C0)
    {
      uint32_t reg = addr & 0xFF;
      return ReadFourBytes([&](unsigned i) { return m_scsi.ReadRegister(reg + i); });
    }
    return Unmapped32(addr);
  case 0xC1:
  case 0xF9:
  {
    uint32_t reg = addr & 0xFF;
    return ReadFourBytes([&](unsigned i) { return m_scsi.ReadRegister(reg + i); });
  }
  case 0xC2:
    return Swap32(m_real3D.ReadDMARegister32(addr & 0xFF));
  case 0xF0:
  case 0xFE:
    return ReadSystem32(addr);
  case 0xF1:
    if (addr < kTileMemoryEnd)
      return Swap32(m_tileGen.ReadRAM32(addr & 0x1FFFFF));
    // The tile generator registers at 0xF1180000-0xF11800FF are reached by word accesses only.
    if (addr >= 0xF1180000 && addr <= 0xF11800FF)
      return Swap32(m_tileGen.ReadRegister(addr & 0xFF));
    return Unmapped32(addr);
  case 0xFF:
    if (addr < 0xFF800000)
      return Word(m_cromBankWindow, addr & 0x7FFFFF);
    return Word(m_crom, addr & 0x7FFFFF);
  default:
    // These ranges cover every top byte that reaches this default, so each such read is noted
    // twice.
    if ((addr >= 0x00800000 && top <= 0x83) || (top >= 0x85 && top <= 0xBF) || (top >= 0xC3 && top <= 0xEF) ||
        (top >= 0xF2 && top <= 0xF8) || (top >= 0xFA && top <= 0xFD))
      NoteAccess(CUnmappedAccessLog::UnknownRead32, addr);
    return Unmapped32(addr);
  }
}

// The word at the lower address forms the high half, as in a big-endian doubleword.
uint64_t CVozar3::Read64(uint32_t addr)
{
  return uint64_t(Read32(addr)) << 32 | Read32(addr + 4);
}

void CVozar3::Write8(uint32_t addr, uint8_t data)
{
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
  {
    SetByte(m_ram, addr, data);
    return;
  }
  switch (top)
  {
  case 0xC0:
    if (NetBoardRange(addr))
    {
      switch ((addr >> 16) & 3)
      {
      case 0: m_netBoard->WriteCommRAM8((addr ^ 2) & 0xFFFF, data); return;
      case 1:
        if (addr > 0xC00101FF)
          NoteAccess(CUnmappedAccessLog::NetRangeWrite8, addr);
        m_netBoard->WriteIORegister((addr >> 1) & 0xFF, data);
        return;
      default: m_netRAM[(addr >> 1) & 0xFFFF] = data; return;
      }
    }
    // Unclaimed 0xC0 byte writes return here and are not noted.
    if (SCSI_AT_C0)
      m_scsi.WriteRegister(addr & 0xFF, data);
    return;
  case 0xC1:
  case 0xF9:
    m_scsi.WriteRegister(addr & 0xFF, data);
    return;
  case 0xC2:
    m_real3D.WriteDMARegister8(addr & 0xFF, data);
    return;
  case 0xF0:
  case 0xFE:
    WriteSystem8(addr, data);
    return;
  case 0xF1:
    if (addr < kTileMemoryEnd)
    {
      m_tileGen.WriteRAM8(addr & 0x1FFFFF, data);
      return;
    }
    break;
  case 0xF8:
    // Only the MPC105 has its registers here; with the MPC106 the range is silent.
    if (m_bridge.GetModel() == 0x105)
      m_bridge.WriteRegister(addr & 0xFF, data);
    return;
  default:
    break;
  }
  // Reached by byte writes not returned above, such as 0xF1 addresses past tile RAM.
  NoteAccess(CUnmappedAccessLog::Write8, addr, data);
}

void CVozar3::Write16(uint32_t addr, uint16_t data)
{
  if (addr & 1)
  {
    Write8(addr, uint8_t(data >> 8));
    Write8(addr + 1, uint8_t(data));
    return;
  }
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
  {
    SetHalf(m_ram, addr, data);
    return;
  }
  switch (top)
  {
  case 0xC0:
    if ((addr & 0x30000) == 0 && m_netBoard)
      m_netBoard->WriteCommRAM16((addr ^ 2) & 0xFFFF, Swap16(data));
    return;
  case 0xF0:
  case 0xFE:
    WriteSystem16(addr, data);
    return;
  case 0xF1:
    if (addr < kTileMemoryEnd)
      m_tileGen.WriteRAM16(addr & 0x1FFFFF, Swap16(data));
    // This breaks instead of returning, so tile RAM halfword writes also reach the log call below.
    break;
  case 0xF8:
    if (m_bridge.GetModel() == 0x105)
    {
      // The high byte goes to the lower register number.
      m_bridge.WriteRegister(addr & 0xFF, uint8_t(data >> 8));
      m_bridge.WriteRegister((addr & 0xFF) + 1, uint8_t(data));
    }
    return;
  default:
    break;
  }
  NoteAccess(CUnmappedAccessLog::Write16, addr, data);
}

void CVozar3::Write32(uint32_t addr, uint32_t data)
{
  if (addr & 3)
  {
    Write16(addr, uint16_t(data >> 16));
    Write16(addr + 2, uint16_t(data));
    return;
  }
  uint32_t top = addr >> 24;
  if (addr < 0x00800000)
  {
    SetWord(m_ram, addr, data);
    return;
  }
  switch (top)
  {
  // Any word write to 0x88xxxxxx, whatever its address or data, calls Flush.
  case 0x88: m_real3D.Flush(); return;
  // Each Real3D area gets the swapped word and its own offset mask: 0x3FFFFF here, 0xFFFFF for
  // high culling RAM; the log register alone receives the full address.
  case 0x8C: m_real3D.WriteLowCullingRAM(addr & 0x3FFFFF, Swap32(data)); return;
  case 0x8E: m_real3D.WriteHighCullingRAM(addr & 0xFFFFF, Swap32(data)); return;
  case 0x90: m_real3D.WriteVROMTexturePort(addr & 0xFF, Swap32(data)); return;
  case 0x94: m_real3D.WriteTextureFIFO(Swap32(data)); return;
  case 0x98: m_real3D.WritePolygonRAM(addr & 0x3FFFFF, Swap32(data)); return;
  case 0x9C: m_real3D.WriteLogRegister(addr, Swap32(data)); return;
  case 0xC0:
    if (NetBoardRange(addr))
    {
      switch ((addr >> 16) & 3)
      {
      case 0:
        m_netBoard->WriteCommRAM32(addr & 0xFFFF,
                                   uint32_t(Swap16(uint16_t(data >> 16))) << 16 | Swap16(uint16_t(data)));
        return;
      case 1:
        if (addr > 0xC00101FF)
          NoteAccess(CUnmappedAccessLog::NetRangeWrite32, addr);
        // Only bits 31-16 of the data reach the I/O register; the lower half is dropped, as it is
        // for net RAM below.
        m_netBoard->WriteIORegister((addr >> 1) & 0xFF, Swap16(uint16_t(data >> 16)));
        return;
      default:
      {
        uint16_t v = Swap16(uint16_t(data >> 16));
        memcpy(m_netRAM + ((addr >> 1) & 0xFFFE), &v, 2);
        return;
      }
      }
    }
    if (SCSI_AT_C0)
    {
      uint32_t reg = addr & 0xFF;
      WriteFourBytes(data, [&](unsigned i, uint8_t byte) { m_scsi.WriteRegister(reg + i, byte); });
    }
    return;
  case 0xC1:
  case 0xF9:
  {
    uint32_t reg = addr & 0xFF;
    WriteFourBytes(data, [&](unsigned i, uint8_t byte) { m_scsi.WriteRegister(reg + i, byte); });
    return;
  }
  case 0xC2:
    m_real3D.WriteDMARegister32(addr & 0xFF, Swap32(data));
    return;
  case 0xF0:
  case 0xFE:
    WriteSystem32(addr, data);
    return;
  case 0xF1:
    if (addr < kTileMemoryEnd)
    {
      m_tileGen.WriteRAM32(addr & 0x1FFFFF, Swap32(data));
      return;
    }
    if (addr >= 0xF1180000 && addr <= 0xF11800FF)
    {
      m_tileGen.WriteRegister(addr & 0xFF, Swap32(data));
      // A write to tile register 0x0C is also passed, with the same swapped value, to the Real3D.
      if (addr == 0xF118000C)
        m_real3D.NotifyTileGenRegisterWrite(Swap32(data));
      return;
    }
    break;
  case 0xF8:
    if (m_bridge.GetModel() == 0x105)
    {
      uint32_t reg = addr & 0xFF;
      WriteFourBytes(data, [&](unsigned i, uint8_t byte) { m_bridge.WriteRegister(reg + i, byte); });
    }
    return;
  default:
    break;
  }
  // With a mapped net board, unclaimed word writes get an UnknownWrite32 entry as well as the
  // Write32 one.
  if (m_netBoardMapped)
    NoteAccess(CUnmappedAccessLog::UnknownWrite32, addr, data);
  NoteAccess(CUnmappedAccessLog::Write32, addr, data);
}

void CVozar3::Write64(uint32_t addr, uint64_t data)
{
  Write32(addr, uint32_t(data >> 32));
  Write32(addr + 4, uint32_t(data));
}

// System area: 0xF0xxxxxx and 0xFExxxxxx, decoded by the second address byte.

uint8_t CVozar3::ReadSystem8(uint32_t addr)
{
  // The second address byte picks the device and r keeps bits 5-0, so 0xF0100014 reaches system
  // register 0x14; 0xFE addresses decode the same cases, as only the PCI bridge windows check the
  // top byte.
  unsigned s = (addr >> 16) & 0xFF;
  unsigned r = addr & 0x3F;
  switch (s)
  {
  case 0x04: return ReadIOPort(r);
  // Offset 4 of the sound area reads a fixed 0x83 and every other offset 0; the MIDI byte and
  // control written there are not read back.
  case 0x08: return (addr & 0xF) == 4 ? 0x83 : 0;
  case 0x10: return ReadSystemRegister(r);
  case 0x14:
    // Only byte 0 of each word reaches the clock, its register from bits 5-2 (0xF0140008 reads
    // register 2); byte 1 reads 3 and bytes 2-3 read 0.
    if ((addr & 3) == 0)
      return m_rtc.ReadRegister((addr >> 2) & 0xF);
    return (addr & 3) == 1 ? 3 : 0;
  default: return Unmapped8(addr);
  }
}

uint16_t CVozar3::ReadSystem16(uint32_t addr)
{
  unsigned s = (addr >> 16) & 0xFF;
  // Backup RAM spans second bytes 0x0C and 0x0D, 0x20000 bytes, so 0xF00D0000 is offset 0x10000.
  if (s == 0x0C || s == 0x0D)
    return Half(m_backupRAM, addr & 0x1FFFF);
  // The PCI config data window is 0xF0C0xxxx for the MPC105 and 0xFEE0xxxx-0xFEEFxxxx for the
  // MPC106.
  if (s == 0xC0 && (addr >> 24) == 0xF0 && m_bridge.GetModel() == 0x105)
    return uint16_t(m_bridge.ReadConfigData(16, addr & 3));
  if (s >= 0xE0 && s <= 0xEF && (addr >> 24) == 0xFE && m_bridge.GetModel() == 0x106)
    return uint16_t(m_bridge.ReadConfigData(16, addr & 3));
  return Unmapped16(addr);
}

uint32_t CVozar3::ReadSystem32(uint32_t addr)
{
  unsigned s = (addr >> 16) & 0xFF;
  unsigned r = addr & 0x3F;
  switch (s)
  {
  case 0x04:
    return ReadFourBytes([&](unsigned i) { return ReadIOPort(r + i); });
  case 0x0C:
  case 0x0D:
    return Word(m_backupRAM, addr & 0x1FFFC);
  case 0x10:
    return ReadFourBytes([&](unsigned i) { return ReadSystemRegister(r + i); });
  case 0x14:
    // Packs the clock register in bits 31-24 and 3 in bits 23-16, matching the byte reads at
    // offsets 0 and 1.
    return uint32_t(m_rtc.ReadRegister((addr >> 2) & 0xF)) << 24 | 0x00030000;
  case 0x18:
  case 0x19:
    // Security RAM likewise spans second bytes 0x18 and 0x19.
    return Word(m_securityRAM, addr & 0x1FFFC);
  case 0x1A:
    return ReadSecurity(r);
  default:
    break;
  }
  if (s == 0xC0 && (addr >> 24) == 0xF0 && m_bridge.GetModel() == 0x105)
    return m_bridge.ReadConfigData(32, 0);
  if (s >= 0xE0 && s <= 0xEF && (addr >> 24) == 0xFE && m_bridge.GetModel() == 0x106)
    return m_bridge.ReadConfigData(32, 0);
  return Unmapped32(addr);
}

void CVozar3::WriteSystem8(uint32_t addr, uint8_t data)
{
  unsigned s = (addr >> 16) & 0xFF;
  unsigned r = addr & 0x3F;
  switch (s)
  {
  case 0x04:
    WriteIOPort(r, data);
    break;
  case 0x08:
    // Offset 0 sends a MIDI byte and deasserts the 0x40 interrupt; offset 4 stores the control
    // byte, and clearing its bit 0x20 also deasserts it.
    if ((addr & 0xF) == 0)
    {
      m_soundBoard.WriteMIDIPort(data);
      m_irq.Deassert(0x40);
    }
    else if ((addr & 0xF) == 4)
    {
      m_soundControl = data;
      if (!(data & 0x20))
        m_irq.Deassert(0x40);
    }
    break;
  case 0x0C:
  case 0x0D:
    SetByte(m_backupRAM, addr & 0x1FFFF, data);
    break;
  case 0x10:
    WriteSystemRegister(r, data);
    break;
  default:
    break;
  }
  // Every system byte write, handled above or not, is passed to NoteAccess.
  NoteAccess(CUnmappedAccessLog::Write8, addr, data);
}

void CVozar3::WriteSystem16(uint32_t addr, uint16_t data)
{
  unsigned s = (addr >> 16) & 0xFF;
  if (s == 0x0C || s == 0x0D)
    SetHalf(m_backupRAM, addr & 0x1FFFF, data);
  else if (s == 0xC0 && (addr >> 24) == 0xF0 && m_bridge.GetModel() == 0x105)
    m_bridge.WriteConfigData(16, addr & 2, data);
  NoteAccess(CUnmappedAccessLog::SystemWrite16, addr, data);
}

void CVozar3::WriteSystem32(uint32_t addr, uint32_t data)
{
  unsigned s = (addr >> 16) & 0xFF;
  unsigned r = addr & 0x3F;
  bool mpc105 = m_bridge.GetModel() == 0x105;
  bool mpc106 = m_bridge.GetModel() == 0x106;
  switch (s)
  {
  case 0x04:
    WriteFourBytes(data, [&](unsigned i, uint8_t byte) { WriteIOPort(r + i, byte); });
    break;
  case 0x0C:
  case 0x0D:
    SetWord(m_backupRAM, addr & 0x1FFFC, data);
    break;
  case 0x10:
    WriteFourBytes(data, [&](unsigned i, uint8_t byte) { WriteSystemRegister(r + i, byte); });
    break;
  case 0x18:
  case 0x19:
    SetWord(m_securityRAM, addr & 0x1FFFC, data);
    break;
  case 0x1A:
    WriteSecurity(r, data);
    break;
  case 0x80:
    if (mpc105 && (addr >> 24) == 0xF0)
      m_bridge.WriteConfigAddress(data);
    break;
  default:
    // The MPC105 data window is 0xF0C00CF8-0xF0C00CFF; the MPC106 takes its config address
    // anywhere in 0xFEC00000-0xFEDFFFFF and data in 0xFEE00000-0xFEEFFFFF.
    if (s == 0xC0 && mpc105 && addr >= 0xF0C00CF8 && addr <= 0xF0C00CFF)
      m_bridge.WriteConfigData(32, 0, data);
    else if (mpc106 && addr >= 0xFEC00000 && addr <= 0xFEDFFFFF)
      m_bridge.WriteConfigAddress(data);
    else if (mpc106 && addr >= 0xFEE00000 && addr <= 0xFEEFFFFF)
      m_bridge.WriteConfigData(32, 0, data);
    break;
  }
  NoteAccess(CUnmappedAccessLog::Write32, addr, data);
}

uint8_t CVozar3::ReadSystemRegister(unsigned reg)
{
  switch (reg)
  {
  // Returns the bank value as written, not the decoded bank number.
  case 0x08: return uint8_t(m_cromBank);
  case 0x0C: return 0xFF;
  // The JTAG TDO bit appears at bit 5.
  case 0x10: return uint8_t(m_jtag.ReadTDO() << 5);
  case 0x14: return m_irq.ReadEnable();
  case 0x18: return m_irq.ReadState();
  default: return 0xFF;
  }
}

void CVozar3::WriteSystemRegister(unsigned reg, uint8_t data)
{
  switch (reg)
  {
  case 0x08:
    SetCROMBank(data);
    break;
  case 0x0C:
    // Bits 6, 2, 5 and 7 of the data, in that order, become Clock's four arguments.
    m_jtag.Clock((data >> 6) & 1, (data >> 2) & 1, (data >> 5) & 1, (data >> 7) & 1);
    break;
  case 0x14:
    m_irq.WriteEnable(data);
    LogDebug("IRQ ENABLE=%02X\n", data);
    break;
  case 0x18:
    // Each bit set in the written mask is deasserted.
    m_irq.Deassert(data);
    LogDebug("IRQ ACK? %02X=%02X\n", reg, data);
    break;
  default:
    break;
  }
}

void CVozar3::SetCROMBank(uint32_t value)
{
  m_cromBank = value;
  // The bank is the low four bits inverted: 0x0F selects bank 0, 0x0E bank 1, and the initial 0xFF
  // bank 0; sixteen 0x800000-byte banks fill kBankedCROMSize.
  unsigned bank = (~value) & 15;
  m_cromBankWindow = m_bankedCROM ? m_bankedCROM + bank * 0x800000 : nullptr;
  // The fast-memory map holds the window pointer, so it is rebuilt after every bank change to
  // follow the new bank.
  UpdateFastMemoryMap();
  LogDebug("CROM bank setting: %d (%02X), PC=%08X, LR=%08X\n", bank, value, PowerPCGetPC(), PowerPCGetLR());
}

void CVozar3::UpdateFastMemoryMap()
{
  // Without RAM or CROM the CPU is handed a null map.
  if (!m_ram || !m_crom)
  {
    PowerPCSetFastMemory(nullptr);
    return;
  }
  // With no banked CROM, the last entry falls back to the fixed CROM.
  m_fastMemory = PowerPCFastMemory{ m_ram, m_ram, m_crom, m_cromBankWindow ? m_cromBankWindow : m_crom };
  PowerPCSetFastMemory(&m_fastMemory);
}

uint32_t CVozar3::ReadSecurity(unsigned reg)
{
  if (reg == 0)
    return 0;
  if (reg == 0x1C)
  {
    // The first read after WriteSecurity resets the address returns 0xFFFF0000 without touching
    // the decrypter; later reads put decrypted data in bits 31-16.
    if (m_securityFirstRead)
    {
      m_securityFirstRead = false;
      return 0xFFFF0000;
    }
    return uint32_t(m_security.ReadData()) << 16;
  }
  LogDebug("Security read: reg=%X\n", reg);
  return 0xFFFFFFFF;
}

void CVozar3::WriteSecurity(unsigned reg, uint32_t data)
{
  // Either register resets the decrypter address to zero and rearms the first-read value.
  if (reg == 0x10 || reg == 0x14)
  {
    m_security.SetAddressLow(0);
    m_security.SetAddressHigh(0);
    m_securityFirstRead = true;
    return;
  }
  if (reg == 0x18)
  {
    // The subkey is the upper halfword, byte-swapped.
    m_security.SetSubkey(Swap16(uint16_t(data >> 16)));
    return;
  }
  LogDebug("Security write: reg=%X, data=%08X (PC=%08X, LR=%08X)\n", reg, data, PowerPCGetPC(), PowerPCGetLR());
}

uint16_t CVozar3::ReadSecurityRamWord(uint32_t index) const
{
  // The index counts words: 0x8000 words of 4 bytes is kSecurityRAMSize; only bits 31-16 of each
  // are returned.
  if (index >= 0x8000)
    return 0;
  return uint16_t(Word(m_securityRAM, index * 4) >> 16);
}

uint32_t CVozar3::ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t)
{
  if (width == 8 || width == 16)
  {
    LogDebug("Vozar 3: %d-bit PCI read request for reg=%02X\n", int(width), reg);
    return 0;
  }
  // Device 16 register 0 returns a fixed word; every other 32-bit read returns 0.
  if (device == 16 && reg == 0)
    return 0x182711DB;
  LogDebug("Vozar 3: PCI %d-bit read request for device=%d, reg=%02X\n", int(width), device, reg);
  return 0;
}

void CVozar3::WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t, uint32_t data)
{
  LogDebug("Vozar 3: PCI %d-bit write request for device=%d, reg=%02X, data=%08X\n", int(width), device, reg, data);
}

// Known memories end at their real size; any other address runs to the end of its 16 MiB top-byte
// block, so 0xF0100014 gives 0xEFFFEC bytes, and the 64-bit end keeps 0xFF900000 from overflowing,
// giving 0x700000.
uint64_t CVozar3::BusRangeBytes(uint32_t addr) const
{
  uint64_t end;
  if (addr < kRAMSize)
    end = kRAMSize;
  else if (addr >= 0xF1000000 && addr < kTileMemoryEnd)
    end = kTileMemoryEnd;
  else if (addr >= 0xFF000000 && addr < 0xFF800000)
    end = 0xFF800000;
  else
    end = (uint64_t(addr) | 0xFFFFFF) + 1;
  return end - addr;
}
