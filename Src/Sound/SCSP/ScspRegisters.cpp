// The register side of both chips: the address map the sound 68000 sees, key-on and the
// other write side effects, the timers, the interrupt level and the MIDI FIFOs.

#include "Sound/SCSP/ScspState.h"
#include "Core/Thread.h"

#include <algorithm>
#include <cstring>

namespace
{
  // Created by ScspCreateMidiMutex. While it is null, or the module runs single-threaded, the MIDI
  // lock and unlock calls do nothing.
  std::unique_ptr<CSyncMutex> s_midiMutex;

  // Common register words (byte offset / 2).
  enum : int
  {
    kRing = 0x01,
    kMidiIn = 0x02,
    kMidiOut = 0x03,
    kMonitor = 0x04,
    // Timers A, B and C occupy three consecutive words, so kTimerA + i addresses timer i and
    // pending bit 0x40 << i belongs to it.
    kTimerA = 0x0C,
    kSCIEB = 0x0F,
    kSCIPD = 0x10,
    kSCIRE = 0x11,
    kSCILV0 = 0x12,
    kMCIEB = 0x15,
    kMCIPD = 0x16,
    kMCIRE = 0x17
  };

  // Holds the MIDI lock for the guard's lifetime and releases it on every exit from the enclosing
  // block.
  struct MidiGuard
  {
    MidiGuard() { ScspMidiLock(); }
    ~MidiGuard() { ScspMidiUnlock(); }
  };

  // Every access entry point goes through here, so CurrentChip always names the chip last
  // addressed, and the slot write side effects use that index. Only bit 0 of the chip number
  // counts, so chip 2 selects chip 0.
  ScspChip& Select(int chip)
  {
    g_scsp.CurrentChip = chip & 1;
    return g_scsp.Chips[chip & 1];
  }

  // Callers XOR the byte offset with 1, so the 68000's big-endian byte addresses reach the right
  // half of these 16-bit words.
  inline uint8_t* Bytes(uint16_t* words) { return reinterpret_cast<uint8_t*>(words); }

  ScspChip& Master() { return g_scsp.Chips[0]; }

  // Key-on covers all 32 slots of the chip, not only the written one. Bit 0x0800 of each slot's
  // first word decides whether that slot starts or is moved to release.
  void KeyOnExecute(int chipIndex)
  {
    ScspChip& chip = g_scsp.Chips[chipIndex];
    for (int i = 0; i < 32; i++)
    {
      ScspSlot& slot = chip.Slots[i];
      // A slot starts only from release, so every key-on follows a key-off.
      if ((slot.Regs[0] & 0x0800) && slot.State == ScspRelease)
        ScspSlotKeyOn(chipIndex, i);
      // A slot whose bit is clear goes to release whatever its state. A slot with the bit set that
      // is already past release keeps playing untouched.
      if (!(slot.Regs[0] & 0x0800))
        slot.State = ScspRelease;
    }
  }

  // offset is the byte offset inside the slot's 32-byte block. Each register is listed under both
  // of its byte offsets, so 8-bit and 16-bit writes reach the same side effect.
  void WriteSlotRegister(int chipIndex, int slotIndex, uint32_t offset)
  {
    ScspSlot& slot = g_scsp.Chips[chipIndex].Slots[slotIndex];
    switch (offset)
    {
    case 0x00:
    case 0x01:
      // Bit 0x1000 in word 0 runs key-on for the whole chip and is cleared at once. It therefore
      // reads back as 0, and a later write of word 0 without it does nothing.
      if (slot.Regs[0] & 0x1000)
      {
        KeyOnExecute(chipIndex);
        slot.Regs[0] &= ~0x1000;
      }
      break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
      ScspSlotUpdateRates(slot);
      break;
    case 0x10:
    case 0x11:
      // Word 8 changes both the phase step and the envelope rates, and both are recomputed from
      // the register just stored.
      slot.Step = ScspSlotPhaseStep(slot);
      ScspSlotUpdateRates(slot);
      break;
    case 0x0C:
    case 0x0D:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
      ScspSlotUpdateLevels(slot);
      break;
    case 0x12:
    case 0x13:
      ScspSlotSetupLFO(slot);
      // Bit 0x8000 of word 9 resets both LFO phases after the new waveform and depth have been set
      // up.
      if (slot.Regs[9] & 0x8000)
        slot.PitchLfo.Phase = slot.AmpLfo.Phase = 0;
      break;
    default:
      break;
    }
  }

  // The written low byte with bit 0 dropped becomes the counter's high byte, and bits 8-10 give a
  // prescale of 1 to 128. Example: word 0x0340 gives counter 0x4000 and prescale 8.
  void WriteTimer(int timer)
  {
    const uint16_t word = Master().Common[kTimerA + timer];
    g_scsp.TimerCounter[timer] = int32_t(word & 0xFE) << 8;
    g_scsp.TimerPrescale[timer] = 1 << ((word >> 8) & 7);
  }

  // Each interrupt level is 3 bits spread across SCILV0, SCILV1 and SCILV2: bit n of SCILVk is bit
  // k of a level. Example: bit 6 set in SCILV0 and SCILV2 only gives LevelA = 5.
  void WriteLevels()
  {
    const uint16_t* lv = Master().Common + kSCILV0;
    auto level = [lv](int bit) { return ((lv[2] >> bit) & 1) << 2 | ((lv[1] >> bit) & 1) << 1 | ((lv[0] >> bit) & 1); };
    g_scsp.LevelA = level(6);
    g_scsp.LevelBC = level(7);
    g_scsp.LevelMIDI = level(3);
  }

  // offset is a byte offset into the common block. As with slots, both byte offsets of a word are
  // listed.
  void WriteCommonRegister(ScspChip& chip, uint32_t offset)
  {
    switch (offset)
    {
    // Bits 7-8 of the ring word select 0x2000 << n words of delay ring, and bits 0-6 select the
    // base. Example: 0x0105 gives RBL 0x8000 and RBP 5.
    case 0x00:
    case 0x02:
    case 0x03:
      chip.Dsp.RBL = 0x2000u << ((chip.Common[kRing] >> 7) & 3);
      chip.Dsp.RBP = chip.Common[kRing] & 0x7F;
      break;
    case 0x06:
    case 0x07:
    {
      // Each write of the MIDI output word appends its low byte under the MIDI lock.
      MidiGuard guard;
      g_scsp.MidiOutCount++;
      // The output area holds 16 bytes while its index counts to 32.
      g_scsp.MidiOut[g_scsp.MidiOutWrite & 15] = uint8_t(chip.Common[kMidiOut]);
      g_scsp.MidiOutWrite = (g_scsp.MidiOutWrite + 1) & 31;
      break;
    }
    case 0x08:
    case 0x09:
      // A write keeps only the slot number in bits 11-15. A later read of this word fills the low
      // bits from that slot.
      chip.Common[kMonitor] &= 0xF800;
      break;
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
      // Only the master chip drives the shared counters. Offsets 0x18-0x1D map to timer (offset -
      // 0x18) / 2, so 0x1A is timer B.
      if (chip.Master)
        WriteTimer(int(offset - 0x18) / 2);
      break;
    case 0x22:
    case 0x23:
      if (chip.Master)
      {
        // Each set SCIRE bit clears its pending bit. A timer still pinned at 0xFFFF then sets its
        // bit again, so an expired timer stays pending until it is reloaded.
        chip.Common[kSCIPD] &= ~chip.Common[kSCIRE];
        for (int i = 0; i < 3; i++)
          if (g_scsp.TimerCounter[i] == 0xFFFF)
            chip.Common[kSCIPD] |= uint16_t(0x40 << i);
        ScspUpdateIRQ();
      }
      break;
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29:
      if (chip.Master)
        WriteLevels();
      break;
    case 0x2A:
    case 0x2B:
      // The main CPU's enable and pending bits live in g_scsp, so both chips share them. Reads at
      // 0x2A and 0x2C copy them back into the chip's words.
      g_scsp.MainEnable = chip.Common[kMCIEB];
      break;
    case 0x2E:
    case 0x2F:
      // Each set MCIRE bit acknowledges the matching main-CPU pending bit.
      g_scsp.MainPending &= ~chip.Common[kMCIRE];
      break;
    default:
      break;
    }
  }

  // Read side effects store into the chip's words before the caller returns that word, so the
  // caller returns what was just computed.
  void ReadCommonRegister(ScspChip& chip, uint32_t offset)
  {
    switch (offset & ~1u)
    {
    case 0x04:
    {
      uint8_t data;
      {
        MidiGuard guard;
        // The read index moves only while it differs from the write index. An empty FIFO returns
        // the byte at the read index without advancing. Both 8-bit indices wrap at 256, the size
        // of MidiIn.
        const uint8_t read = g_scsp.MidiInRead.load(std::memory_order_relaxed);
        data = g_scsp.MidiIn[read];
        if (read != g_scsp.MidiInWrite.load(std::memory_order_acquire))
          g_scsp.MidiInRead.store(uint8_t(read + 1), std::memory_order_release);
        g_scsp.MidiInCount.fetch_sub(1, std::memory_order_relaxed);
      }
      chip.Common[kMidiIn] = uint16_t((chip.Common[kMidiIn] & 0xFF00) | data);
      ScspUpdateIRQ();
      break;
    }
    case 0x08:
    {
      // Reports on the slot chosen by bits 11-15. Bits 12-15 of Current go to bits 7-10, the
      // envelope state to bits 5-6, and 31 minus the top bits of Volume to bits 0-4. Example:
      // Volume 0 gives 31 there.
      const ScspSlot& slot = chip.Slots[chip.Common[kMonitor] >> 11];
      const uint32_t ca = (slot.Current >> 12) & 0xF, sgc = uint32_t(slot.State) & 3,
                     eg = uint32_t(31 - (slot.Volume >> 21)) & 0x1F;
      chip.Common[kMonitor] = uint16_t(ca << 7 | sgc << 5 | eg);
      break;
    }
    case 0x2A:
      chip.Common[kMCIEB] = g_scsp.MainEnable;
      break;
    case 0x2C:
      chip.Common[kMCIPD] = g_scsp.MainPending;
      break;
    default:
      break;
    }
  }

  enum class Region
  {
    Slots,
    Common,
    Ring,
    Coef,
    Madrs,
    Mpro,
    Temp,
    Mems,
    Mixs,
    Efreg,
    Exts,
    None
  };

  // 0x000-0x3FF holds 32 slots of 0x20 bytes and 0x400-0x42F the 24 common words; the DSP arrays
  // follow. Addresses in the gaps give None, so reads return 0 and writes are dropped.
  Region RegionOf(uint32_t address)
  {
    if (address < 0x400)
      return Region::Slots;
    if (address < 0x430)
      return Region::Common;
    if (address >= 0x600 && address < 0x680)
      return Region::Ring;
    if (address >= 0x700 && address < 0x780)
      return Region::Coef;
    if (address >= 0x780 && address < 0x7C0)
      return Region::Madrs;
    if (address >= 0x800 && address < 0xC00)
      return Region::Mpro;
    if (address >= 0xC00 && address < 0xE00)
      return Region::Temp;
    if (address >= 0xE00 && address < 0xE80)
      return Region::Mems;
    if (address >= 0xE80 && address < 0xEC0)
      return Region::Mixs;
    if (address >= 0xEC0 && address < 0xEE0)
      return Region::Efreg;
    if (address >= 0xEE0 && address < 0xEE4)
      return Region::Exts;
    return Region::None;
  }

  // The 68000-writable DSP word arrays.
  uint16_t* DspWords(ScspChip& chip, Region region, uint32_t address)
  {
    switch (region)
    {
    // COEF holds int16_t values but is read and written here as raw 16-bit words.
    case Region::Coef: return reinterpret_cast<uint16_t*>(chip.Dsp.COEF) + (address - 0x700) / 2;
    case Region::Madrs: return chip.Dsp.MADRS + (address - 0x780) / 2;
    case Region::Mpro: return chip.Dsp.MPRO + (address - 0x800) / 2;
    default: return nullptr;
    }
  }

  // TEMP, MEMS and MIXS entries span 4 bytes. The lower address reads the high half and address
  // bit 1 selects the low half. Example: 0x00123456 reads 0x0012 at 0xC00 and 0x3456 at 0xC02.
  uint16_t HalfOf(int32_t entry, uint32_t address) { return uint16_t(address & 2 ? entry : entry >> 16); }
}

// Bit 0 of the address is cleared, so an odd address reads the word that contains it.
uint16_t ScspRead16(int chipIndex, uint32_t address)
{
  ScspChip& chip = Select(chipIndex);
  address &= 0xFFFE;
  switch (RegionOf(address))
  {
  // address >> 5 is the slot number, and the low 5 bits are the byte offset inside its 32 bytes.
  case Region::Slots: return chip.Slots[address >> 5].Regs[(address & 0x1F) >> 1];
  case Region::Common:
    ReadCommonRegister(chip, address - 0x400);
    return chip.Common[(address - 0x400) >> 1];
  case Region::Ring: return uint16_t(chip.Ring[(address - 0x600) >> 1]);
  case Region::Coef:
  case Region::Madrs:
  case Region::Mpro: return *DspWords(chip, RegionOf(address), address);
  case Region::Temp: return HalfOf(chip.Dsp.TEMP[(address - 0xC00) >> 2], address);
  case Region::Mems: return HalfOf(chip.Dsp.MEMS[(address - 0xE00) >> 2], address);
  case Region::Mixs: return HalfOf(chip.Dsp.MIXS[(address - 0xE80) >> 2], address);
  case Region::Efreg: return uint16_t(chip.Dsp.EFREG[(address - 0xEC0) >> 1]);
  case Region::Exts: return uint16_t(chip.Dsp.EXTS[(address - 0xEE0) >> 1]);
  default: return 0;
  }
}

// Only slot and common registers can be read bytewise; every other region reads 0.
uint8_t ScspRead8(int chipIndex, uint32_t address)
{
  ScspChip& chip = Select(chipIndex);
  address &= 0xFFFF;
  switch (RegionOf(address))
  {
  case Region::Slots: return Bytes(chip.Slots[address >> 5].Regs)[(address & 0x1F) ^ 1];
  case Region::Common:
  {
    const uint32_t offset = (address - 0x400) ^ 1;
    ReadCommonRegister(chip, offset);
    return Bytes(chip.Common)[offset];
  }
  default: return 0;
  }
}

// Whatever the address, the result is all ones; the only effect is selecting the chip.
uint32_t ScspRead32(int chipIndex, uint32_t)
{
  Select(chipIndex);
  return 0xFFFFFFFF;
}

void ScspWrite16(int chipIndex, uint32_t address, uint16_t value)
{
  ScspChip& chip = Select(chipIndex);
  address &= 0xFFFE;
  const Region region = RegionOf(address);
  switch (region)
  {
  case Region::Slots:
  {
    const uint32_t offset = address & 0x1F;
    chip.Slots[address >> 5].Regs[offset >> 1] = value;
    // CurrentChip was set to this chip by Select just above.
    WriteSlotRegister(g_scsp.CurrentChip, int(address >> 5), offset);
    break;
  }
  case Region::Common:
    chip.Common[(address - 0x400) >> 1] = value;
    WriteCommonRegister(chip, address - 0x400);
    break;
  case Region::Ring: chip.Ring[(address - 0x600) >> 1] = int16_t(value); break;
  case Region::Coef:
  case Region::Madrs:
  case Region::Mpro:
    *DspWords(chip, region, address) = value;
    if (region == Region::Mpro)
      ScspDspProgramChanged(chip.Dsp);
    break;
  default: break;
  }
  // 0xBF0 lies inside MPRO. Writing it also starts the DSP, after the word has been stored.
  if (address == 0xBF0)
    ScspDspStart(chip.Dsp);
}

void ScspWrite8(int chipIndex, uint32_t address, uint8_t value)
{
  ScspChip& chip = Select(chipIndex);
  address &= 0xFFFF;
  const Region region = RegionOf(address);
  switch (region)
  {
  case Region::Slots:
  {
    const uint32_t offset = (address & 0x1F) ^ 1;
    Bytes(chip.Slots[address >> 5].Regs)[offset] = value;
    WriteSlotRegister(g_scsp.CurrentChip, int(address >> 5), offset);
    break;
  }
  case Region::Common:
  {
    const uint32_t offset = (address - 0x400) ^ 1;
    Bytes(chip.Common)[offset] = value;
    WriteCommonRegister(chip, offset);
    break;
  }
  case Region::Ring: chip.Ring[(address - 0x600) >> 1] = int16_t(value); break;
  case Region::Coef:
  case Region::Madrs:
  case Region::Mpro:
  {
    uint16_t* word = DspWords(chip, region, address & ~1u);
    Bytes(word)[(address & 1) ^ 1] = value;
    if (region == Region::Mpro)
      ScspDspProgramChanged(chip.Dsp);
    break;
  }
  default: break;
  }
  if (address == 0xBF0)
    ScspDspStart(chip.Dsp);
}

// The high half goes to the addressed word and the low half to the next one. Side effects run in
// that order.
void ScspWrite32(int chipIndex, uint32_t address, uint32_t value)
{
  ScspChip& chip = Select(chipIndex);
  address &= 0xFFFE;
  const uint16_t high = uint16_t(value >> 16), low = uint16_t(value);
  const Region region = RegionOf(address);
  switch (region)
  {
  case Region::Slots:
  {
    ScspSlot& slot = chip.Slots[address >> 5];
    const uint32_t offset = address & 0x1F;
    slot.Regs[offset >> 1] = high;
    // The slot's register file ends at 0x1E.
    if (offset != 0x1E)
      slot.Regs[(offset >> 1) + 1] = low;
    WriteSlotRegister(g_scsp.CurrentChip, int(address >> 5), offset);
    if (offset != 0x1E)
      WriteSlotRegister(g_scsp.CurrentChip, int(address >> 5), offset + 2);
    break;
  }
  case Region::Common:
    chip.Common[(address - 0x400) >> 1] = high;
    WriteCommonRegister(chip, address - 0x400);
    // The low half is stored only while the next word is still in the common block, so a write at
    // 0x42E stores one word.
    if (address + 2 < 0x430)
    {
      chip.Common[(address + 2 - 0x400) >> 1] = low;
      WriteCommonRegister(chip, address + 2 - 0x400);
    }
    break;
  case Region::Coef:
  case Region::Madrs:
  case Region::Mpro:
    *DspWords(chip, region, address) = high;
    // The low half is dropped when the next word belongs to another region, so a write to a
    // region's last word never spills over.
    if (RegionOf(address + 2) == region)
      *DspWords(chip, region, address + 2) = low;
    if (region == Region::Mpro)
      ScspDspProgramChanged(chip.Dsp);
    break;
  default: break;
  }
  if (address == 0xBF0)
    ScspDspStart(chip.Dsp);
}

// A counter above 0xFF00 has expired and stays put until reloaded. Otherwise it gains 256 >>
// prescale bits: step 256 at setting 0, 2 at setting 7. On crossing 0xFF00 it is pinned at 0xFFFF
// and raises its pending bit. The register's low byte mirrors the counter's high byte.
void ScspAdvanceTimers()
{
  ScspChip& master = Master();
  for (int i = 0; i < 3; i++)
  {
    int32_t& counter = g_scsp.TimerCounter[i];
    if (counter > 0xFF00)
      continue;
    counter += 1 << (8 - ((master.Common[kTimerA + i] >> 8) & 7));
    if (counter > 0xFF00)
    {
      counter = 0xFFFF;
      master.Common[kSCIPD] |= uint16_t(0x40 << i);
    }
    master.Common[kTimerA + i] = uint16_t((master.Common[kTimerA + i] & 0xFF00) | ((counter >> 8) & 0xFF));
  }
}

void ScspUpdateIRQ()
{
  ScspChip& master = Master();
  // Atomic loads: this runs every sample and takes no lock.
  if (g_scsp.MidiInRead.load(std::memory_order_acquire) != g_scsp.MidiInWrite.load(std::memory_order_acquire))
    master.Common[kSCIPD] |= 0x08;
  // The level is the highest among enabled pending sources: timer A at LevelA, timers B and C at
  // LevelBC, MIDI input at LevelMIDI; with none it is 0. The MIDI bit is set from the FIFO on each
  // call and cleared once counted, so it stands only while bytes wait.
  const uint16_t e = master.Common[kSCIEB] & master.Common[kSCIPD];
  int32_t level = (e & 0x40) ? g_scsp.LevelA : 0;
  if (e & 0x180)
    level = std::max(level, g_scsp.LevelBC);
  if (e & 0x08)
  {
    level = std::max(level, g_scsp.LevelMIDI);
    master.Common[kSCIPD] &= ~0x08;
  }
  if (g_scsp.SetIrq)
    g_scsp.SetIrq(level);
}

// Looks at both chips' words and leaves the FIFO and every pending bit alone. Returns without work
// when no callback is set.
void ScspRecomputeIRQ()
{
  if (!g_scsp.SetIrq)
    return;
  int32_t level = 0;
  for (const ScspChip& chip : g_scsp.Chips)
  {
    const uint16_t e = chip.Common[kSCIEB] & chip.Common[kSCIPD];
    if (e & 0x40)
      level = std::max(level, g_scsp.LevelA);
    if (e & 0x180)
      level = std::max(level, g_scsp.LevelBC);
    if (e & 0x08)
      level = std::max(level, g_scsp.LevelMIDI);
  }
  g_scsp.SetIrq(level);
}

// The byte is stored before the write index is published with release. The acquire loads elsewhere
// therefore never see the index ahead of its byte.
void ScspMidiIn(uint8_t data)
{
  MidiGuard guard;
  g_scsp.MidiInCount.fetch_add(1, std::memory_order_relaxed);
  const uint8_t write = g_scsp.MidiInWrite.load(std::memory_order_relaxed);
  g_scsp.MidiIn[write] = data;
  g_scsp.MidiInWrite.store(uint8_t(write + 1), std::memory_order_release);
}

// Clears both FIFOs and every index and count without taking the MIDI lock.
void ScspResetMidi()
{
  std::memset(g_scsp.MidiIn, 0, sizeof(g_scsp.MidiIn));
  std::memset(g_scsp.MidiOut, 0, sizeof(g_scsp.MidiOut));
  g_scsp.MidiInWrite = 0;
  g_scsp.MidiInRead = 0;
  g_scsp.MidiInCount = 0;
  g_scsp.MidiOutWrite = g_scsp.MidiOutRead = g_scsp.MidiOutCount = 0;
}

// Skipped when running single-threaded or when the mutex was never created.
void ScspMidiLock()
{
  if (g_scsp.MultiThreaded && s_midiMutex)
    s_midiMutex->Acquire();
}

void ScspMidiUnlock()
{
  if (g_scsp.MultiThreaded && s_midiMutex)
    s_midiMutex->Release();
}

// Calling it again keeps the existing mutex. It returns false only when no mutex could be made.
bool ScspCreateMidiMutex()
{
  if (!s_midiMutex)
    s_midiMutex = CSyncMutex::Create();
  return s_midiMutex != nullptr;
}

void ScspDestroyMidiMutex() { s_midiMutex.reset(); }
