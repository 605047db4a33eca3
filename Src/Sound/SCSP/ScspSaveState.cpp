// The block "SCSP x 2" of a save state, and the chips' status text.

#include "Sound/SCSP/ScspState.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
  // Little-endian fields written in order into one buffer.
  class CWriter
  {
  public:
    // Fields are little-endian: U16 writes the low byte first and U32 the low half first, so
    // 0x12345678 becomes 78 56 34 12.
    explicit CWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void Bytes(const void* data, size_t count)
    {
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      m_out.insert(m_out.end(), bytes, bytes + count);
    }
    void U8(uint32_t value) { m_out.push_back(uint8_t(value)); }
    void U16(uint32_t value)
    {
      U8(value);
      U8(value >> 8);
    }
    void U32(uint32_t value)
    {
      U16(value);
      U16(value >> 16);
    }
    void U64(uint64_t value)
    {
      U32(uint32_t(value));
      U32(uint32_t(value >> 32));
    }
    // Each element is written as 16 or 32 bits by its size. A signed 16-bit -1 passes through
    // uint32_t, and U16 keeps its low bits, FF FF.
    template <typename T, size_t N>
    void Words(const T (&values)[N])
    {
      for (T value : values)
        (sizeof(T) == 2) ? U16(uint32_t(value)) : U32(uint32_t(value));
    }

  private:
    std::vector<uint8_t>& m_out;
  };

  // Reads the same fields back; the buffer was checked to hold the whole block.
  class CReader
  {
  public:
    // Makes no bounds checks. The block is read whole at its fixed size before a reader is built
    // on it.
    explicit CReader(const uint8_t* data) : m_data(data) {}
    void Bytes(void* out, size_t count)
    {
      std::memcpy(out, m_data, count);
      m_data += count;
    }
    uint32_t U8() { return *m_data++; }
    uint32_t U16()
    {
      uint32_t low = U8();
      // low is read in its own statement because the two U8 calls inside one | expression would
      // run in unspecified order.
      return low | U8() << 8;
    }
    uint32_t U32()
    {
      uint32_t low = U16();
      return low | U16() << 16;
    }
    uint64_t U64()
    {
      uint64_t low = U32();
      return low | uint64_t(U32()) << 32;
    }
    // A 16-bit element is narrowed from U16, so FF FF loaded into an int16_t gives -1 again.
    template <typename T, size_t N>
    void Words(T (&values)[N])
    {
      for (T& value : values)
        value = T(sizeof(T) == 2 ? U16() : U32());
    }

  private:
    const uint8_t* m_data;
  };

  // The field order must match LoadSlot exactly, since the block carries no tags.
  void SaveSlot(CWriter& w, const ScspSlot& slot)
  {
    for (uint16_t word : slot.Regs)
      w.U16(word);
    w.U8(slot.Active);
    w.U64(uint64_t(int64_t(slot.Base)));
    w.U32(slot.Current);
    w.U32(slot.Next);
    w.U32(slot.Step);
    w.U8(slot.Reverse);
    w.U32(uint32_t(slot.Index));
    w.U16(uint16_t(slot.Previous));
    w.U32(uint32_t(slot.Volume));
    w.U8(uint32_t(slot.State));
    w.U32(uint32_t(slot.SpareWord));
    for (int32_t value : { slot.AR, slot.D1R, slot.D2R, slot.RR, slot.DecayLevel })
      w.U32(uint32_t(value));
    w.U8(slot.EGHold);
    w.U8(slot.SpareByte);
    w.U16(slot.PitchLfo.Phase);
    w.U32(slot.PitchLfo.Step);
    w.U16(slot.AmpLfo.Phase);
    w.U32(slot.AmpLfo.Step);
  }

  // Values from the file that index tables or drive arithmetic are brought into range.
  void LoadSlot(CReader& r, ScspSlot& slot, int index)
  {
    for (uint16_t& word : slot.Regs)
      word = uint16_t(r.U16());
    slot.Active = r.U8() ? 1 : 0;
    slot.Base = uint32_t(r.U64()) & 0xFFFFF;
    slot.Current = r.U32();
    slot.Next = r.U32();
    slot.Step = r.U32();
    slot.Reverse = r.U8() ? 1 : 0;
    // The stored slot index is read and dropped; the slot's position in the array is used instead.
    r.U32();
    slot.Index = index;
    slot.Previous = int16_t(r.U16());
    // The ceiling 0x3FF0000 shifted right by 21 gives 31, the top of the monitor's 5-bit level.
    slot.Volume = std::clamp(int32_t(r.U32()), 0, 0x3FF0000);
    slot.State = int32_t(r.U8() & 3);
    slot.SpareWord = int32_t(r.U32());
    for (int32_t* rate : { &slot.AR, &slot.D1R, &slot.D2R, &slot.RR })
      *rate = std::clamp(int32_t(r.U32()), 0, 0x4000000);
    slot.DecayLevel = int32_t(r.U32());
    slot.EGHold = r.U8() ? 1 : 0;
    slot.SpareByte = uint8_t(r.U8());
    slot.PitchLfo.Phase = uint16_t(r.U16());
    slot.PitchLfo.Step = r.U32();
    slot.AmpLfo.Phase = uint16_t(r.U16());
    slot.AmpLfo.Step = r.U32();
    // The LFO scale rows and level entries are not in the block. They are rebuilt here from the
    // loaded registers.
    ScspSlotSetupLFO(slot);
    ScspSlotUpdateLevels(slot);
  }

  // The order must match LoadDsp. The decoded program is not saved.
  void SaveDsp(CWriter& w, const ScspDsp& dsp)
  {
    w.U32(dsp.RBP);
    w.U32(dsp.RBL);
    w.Words(dsp.COEF);
    w.Words(dsp.MADRS);
    w.Words(dsp.MPRO);
    w.Words(dsp.TEMP);
    w.Words(dsp.MEMS);
    w.U32(dsp.DEC);
    w.Words(dsp.MIXS);
    w.Words(dsp.EXTS);
    w.Words(dsp.EFREG);
    w.U8(dsp.Stopped);
    w.U32(uint32_t(dsp.LastStep));
  }

  void LoadDsp(CReader& r, ScspDsp& dsp)
  {
    dsp.RBP = r.U32() & 0x7F;
    const uint32_t rbl = r.U32();
    // Any ring length other than the four that the ring register can encode falls back to 0x2000.
    dsp.RBL = (rbl == 0x2000 || rbl == 0x4000 || rbl == 0x8000 || rbl == 0x10000) ? rbl : 0x2000;
    r.Words(dsp.COEF);
    r.Words(dsp.MADRS);
    r.Words(dsp.MPRO);
    r.Words(dsp.TEMP);
    r.Words(dsp.MEMS);
    dsp.DEC = r.U32();
    r.Words(dsp.MIXS);
    r.Words(dsp.EXTS);
    r.Words(dsp.EFREG);
    dsp.Stopped = r.U8() != 0;
    // Marking the program stale makes the decoded steps get rebuilt from the loaded MPRO before
    // the next run.
    dsp.LastStep = std::clamp(int32_t(r.U32()), 0, 128);
    ScspDspProgramChanged(dsp);
  }
}

// Layout: interrupt levels, MIDI FIFOs and timers, then for each chip its common words, ring
// position, master flag, 32 slots and DSP. reserve only avoids regrowth.
void ScspSaveState(CNamedBlockFile* file)
{
  std::vector<uint8_t> data;
  data.reserve(ScspSaveBlockSize);
  CWriter w(data);
  w.U32(uint32_t(g_scsp.LevelA));
  w.U32(uint32_t(g_scsp.LevelBC));
  w.U32(uint32_t(g_scsp.LevelMIDI));
  w.Bytes(g_scsp.MidiOut, sizeof(g_scsp.MidiOut));
  w.U8(g_scsp.MidiOutWrite);
  w.U8(g_scsp.MidiOutRead);
  w.Bytes(g_scsp.MidiIn, sizeof(g_scsp.MidiIn));
  w.U8(g_scsp.MidiOutCount);
  w.U8(g_scsp.MidiInCount.load());
  w.U8(g_scsp.MidiInWrite.load());
  w.U8(g_scsp.MidiInRead.load());
  w.Words(g_scsp.TimerPrescale);
  w.Words(g_scsp.TimerCounter);
  for (const ScspChip& chip : g_scsp.Chips)
  {
    w.Words(chip.Common);
    w.U8(chip.RingPos);
    w.U8(chip.Master);
    for (const ScspSlot& slot : chip.Slots)
      SaveSlot(w, slot);
    SaveDsp(w, chip.Dsp);
  }
  file->StartBlock("SCSP x 2", "Src\\Sound\\SCSP");
  file->WriteBytes(data.data(), data.size());
}

void ScspLoadState(CNamedBlockFile* file)
{
  // The block has a fixed size, and ReadBytes must fill the whole buffer.
  std::vector<uint8_t> data(ScspSaveBlockSize);
  // A missing or short block leaves every field as it was.
  if (file->SeekBlock("SCSP x 2") != 0 || file->ReadBytes(data.data(), data.size()) != data.size())
  {
    LogError("Unable to load SCSP state. Save state file is corrupt.");
    return;
  }
  CReader r(data.data());
  // Each level is masked to the 3 bits an interrupt level has.
  g_scsp.LevelA = int32_t(r.U32() & 7);
  g_scsp.LevelBC = int32_t(r.U32() & 7);
  g_scsp.LevelMIDI = int32_t(r.U32() & 7);
  r.Bytes(g_scsp.MidiOut, sizeof(g_scsp.MidiOut));
  g_scsp.MidiOutWrite = uint8_t(r.U8());
  g_scsp.MidiOutRead = uint8_t(r.U8());
  {
    // The main board may be pushing a byte at this moment.
    ScspMidiLock();
    r.Bytes(g_scsp.MidiIn, sizeof(g_scsp.MidiIn));
    g_scsp.MidiOutCount = uint8_t(r.U8());
    g_scsp.MidiInCount = uint8_t(r.U8());
    g_scsp.MidiInWrite = uint8_t(r.U8());
    g_scsp.MidiInRead = uint8_t(r.U8());
    ScspMidiUnlock();
  }
  r.Words(g_scsp.TimerPrescale);
  r.Words(g_scsp.TimerCounter);
  for (ScspChip& chip : g_scsp.Chips)
  {
    r.Words(chip.Common);
    // Masking to 63 keeps RingPos inside the 64-entry Ring.
    chip.RingPos = r.U8() & 63;
    chip.Master = r.U8() != 0;
    for (int i = 0; i < 32; i++)
      LoadSlot(r, chip.Slots[i], i);
    LoadDsp(r, chip.Dsp);
  }
  // Only the first chip may drive the timers and the interrupt level.
  g_scsp.Chips[0].Master = true;
  g_scsp.Chips[1].Master = false;
  g_scsp.CurrentChip = 0;
}

// Each chip gets one line with its pending and enable words (common words 0x10 and 0x0F, 12 bits
// each) and its count of active slots. The MIDI input counters are shared, so both lines show the
// same values.
std::string ScspGetDebugStatus()
{
  std::string text;
  for (int c = 0; c < 2; c++)
  {
    const ScspChip& chip = g_scsp.Chips[c];
    int active = 0;
    for (const ScspSlot& slot : chip.Slots)
      active += slot.Active ? 1 : 0;
    char line[160];
    snprintf(line, sizeof(line), " scsp%d pend=%X en=%X slots=%d midiIn=%u midiW=%u midiR=%u", c,
             chip.Common[0x10] & 0xFFF, chip.Common[0x0F] & 0xFFF, active, unsigned(g_scsp.MidiInCount.load()),
             unsigned(g_scsp.MidiInWrite.load()), unsigned(g_scsp.MidiInRead.load()));
    text += line;
  }
  return text;
}
