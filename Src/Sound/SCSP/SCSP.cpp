// The voices of both chips: pitch, envelopes, LFOs, modulation, sample fetch and the mix
// of one output sample, with the sound 68000 run between samples.

#include "Sound/SCSP/ScspState.h"
#include "Core/Config.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The one chip set that every function below reads and writes: both chips, the output buffers, the
// callbacks, the timers and the per-chip modulation masks.
ScspModule g_scsp;

namespace
{
  // Indexed by bits 10 to 14 of slot register 9; ScspSlotSetupLFO turns the chosen entry into a
  // phase step at 44100 samples per second.
  constexpr float kLfoFrequencies[32] = { 0.17f, 0.19f, 0.23f, 0.27f, 0.34f, 0.39f, 0.45f, 0.55f,
                                          0.68f, 0.78f, 0.92f, 1.10f, 1.39f, 1.60f, 1.87f, 2.27f,
                                          2.87f, 3.31f, 3.92f, 4.79f, 6.15f, 7.18f, 8.60f, 10.8f,
                                          14.4f, 17.2f, 21.5f, 28.7f, 43.1f, 57.4f, 86.1f, 172.3f };
  // A chip addresses its 1 MB of RAM with 20 bits: every fetch path wraps there, so that a
  // sample plays the same memory whether it is interpolated, read linearly as a modulation
  // source or modulated itself.
  constexpr uint32_t kRAMMask = 0xFFFFF;

  // Bits 11 to 14 of register 8 as a signed 4-bit value: the left shift puts bit 14 at bit 31 and
  // the arithmetic right shift brings the field down with its sign, so a field of 0x7 gives 7 and
  // 0x8 gives -8.
  inline int Oct(const ScspSlot& slot) { return int32_t(uint32_t(slot.Regs[8]) << 17) >> 28; }
  inline bool Is8Bit(const ScspSlot& slot) { return slot.Regs[0] & 0x10; }
  inline uint32_t LoopMode(const ScspSlot& slot) { return (slot.Regs[0] >> 5) & 3; }
  inline uint32_t LSA(const ScspSlot& slot) { return slot.Regs[2]; }
  inline uint32_t LEA(const ScspSlot& slot) { return slot.Regs[3]; }
  inline bool LoopStartLink(const ScspSlot& slot) { return slot.Regs[5] & 0x4000; }
  // Bit 12 is left out because FetchModulated uses only the upper three bits of the level (mdl &
  // 0xE); nonzero source offsets alone still make a slot count as modulated.
  inline bool IsModulated(const ScspSlot& slot) { return slot.Regs[7] & 0xEFFF; }

  // The memset would erase the RAM pointer, so it is saved and restored and the DSP is pointed at
  // the same memory as 16-bit words. Slot levels are looked up in g_scspTables, so the tables must
  // be built first. Both LFO scales point at a valid table row even before any setup.
  void ClearChip(ScspChip& chip, bool master)
  {
    uint8_t* ram = chip.RAM;
    std::memset(&chip, 0, sizeof(chip));
    chip.RAM = ram;
    chip.Dsp.RAM = reinterpret_cast<uint16_t*>(ram);
    chip.Master = master;
    ScspDspInit(chip.Dsp);
    for (int i = 0; i < 32; i++)
    {
      ScspSlot& slot = chip.Slots[i];
      slot.Index = i;
      ScspSlotUpdateLevels(slot);
      slot.PitchLfo.Scale = g_scspTables.PitchLfo[0][0];
      slot.AmpLfo.Scale = g_scspTables.AmpLfo[0][0];
    }
  }

  // Scales an 8-bit sample to the 16-bit range: a byte of 0x80 reads as -128 and becomes -32768.
  inline int32_t Sample8(const uint8_t* ram, uint32_t address) { return int32_t(int8_t(ram[address])) * 256; }
  inline int32_t Sample16(const uint8_t* ram, uint32_t address)
  {
    int16_t word;
    // The copy reads the two bytes without assuming alignment or an aliasing-compatible type.
    std::memcpy(&word, ram + address, 2);
    return word;
  }
  // Byte offsets from the sample's start, wrapped to the chip's RAM. The RAM holds 16-bit
  // words in host order, so byte n of the 68000's view is host byte n XOR 1.
  inline int32_t Sample8At(const uint8_t* ram, uint32_t base, uint32_t offset)
  {
    return Sample8(ram, ((base + offset) & kRAMMask) ^ 1);
  }
  inline int32_t Sample16At(const uint8_t* ram, uint32_t base, uint32_t offset)
  {
    return Sample16(ram, (base + offset) & (kRAMMask & ~1u));
  }

  // A neighbour of the interpolation, kept inside the loop or the sample's ends.
  int32_t FetchSample(const ScspChip& chip, const ScspSlot& slot, int32_t i)
  {
    // Example of a forward loop with lsa 100 and lea 200: i = 205 becomes 100 + 105 % 100 = 105.
    // Any other case pins a negative index at 0 and an index at or past the end at lea - 1. A loop
    // end of 0 sets no upper limit.
    const int32_t lsa = int32_t(LSA(slot)), lea = int32_t(LEA(slot));
    const bool forward = LoopMode(slot) == 1 && lsa < lea;
    if (i < 0)
    {
      if (forward)
      {
        // The remainder keeps the sign of the dividend, so a negative one is moved up by the loop
        // length: i = -3 gives r = -103 % 100 = -3, and then i = 100 + 97 = 197.
        int32_t r = (i - lsa) % (lea - lsa);
        i = lsa + (r < 0 ? r + (lea - lsa) : r);
      }
      else
        i = 0;
    }
    if (lea != 0 && i >= lea)
      i = forward ? lsa + (i - lsa) % (lea - lsa) : lea - 1;
    if (Is8Bit(slot))
      return Sample8At(chip.RAM, slot.Base, uint32_t(i));
    return Sample16At(chip.RAM, slot.Base, 2 * uint32_t(i));
  }

  // Linear blend with a 12-bit fraction, using 64-bit products: a = 1000, b = 2000 and frac = 2048
  // give (1000 * 2048 + 2000 * 2048) >> 12 = 1500.
  int32_t Blend(int32_t a, int32_t b, uint32_t frac)
  {
    return int32_t((int64_t(a) * int32_t(4096 - frac) + int64_t(b) * int32_t(frac)) >> 12);
  }

  // Averages two ring entries picked by the slot's offsets from its own ring position. Then it
  // scales the average by the level into a signed sample offset, added to both blend positions.
  // With mdl & 0xE = 10 the net shift is 14 - 10 = 4 to the right, so an average of 1600 moves the
  // read by 100 samples. These reads wrap only at the RAM's end, not at the loop.
  int32_t FetchModulated(const ScspChip& chip, const ScspSlot& slot, uint32_t ringPos)
  {
    const uint32_t pos = slot.Current >> 12, npos = slot.Next >> 12, frac = slot.Current & 0xFFF;
    const uint32_t mdl = slot.Regs[7] >> 12, mdxsl = (slot.Regs[7] >> 6) & 0x3F, mdysl = slot.Regs[7] & 0x3F;
    const int32_t x = chip.Ring[(ringPos + mdxsl) & 63], y = chip.Ring[(ringPos + mdysl) & 63];
    int32_t m = int32_t(uint32_t((x + y) / 2) << 10) >> (24 - (mdl & 0xE));
    if (Is8Bit(slot))
      return Blend(Sample8At(chip.RAM, slot.Base, pos + uint32_t(m)), Sample8At(chip.RAM, slot.Base, npos + uint32_t(m)),
                   frac);
    // A 16-bit sample is two bytes, so the offset is doubled to bytes.
    m *= 2;
    return Blend(Sample16At(chip.RAM, slot.Base, 2 * pos + uint32_t(m)),
                 Sample16At(chip.RAM, slot.Base, 2 * npos + uint32_t(m)), frac);
  }

  // Current and Next are read as they stand; when the slot loops, RenderSlot has already wrapped
  // Next through ApplyLoop.
  int32_t FetchLinear(const ScspChip& chip, const ScspSlot& slot)
  {
    const uint32_t pos = slot.Current >> 12, npos = slot.Next >> 12, frac = slot.Current & 0xFFF;
    if (Is8Bit(slot))
      return Blend(Sample8At(chip.RAM, slot.Base, pos), Sample8At(chip.RAM, slot.Base, npos), frac);
    return Blend(Sample16At(chip.RAM, slot.Base, 2 * pos), Sample16At(chip.RAM, slot.Base, 2 * npos), frac);
  }

  // Rounds to the nearest integer, ties to even (the default rounding mode), as nearbyint
  // does, without a library call per sample.
  inline int32_t RoundToInt(float value)
  {
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    return int32_t(std::nearbyint(value));
#endif
  }

  // Catmull-Rom interpolation through four neighbours, with t taken from the 12-bit fraction of
  // Current. At t = 0 the value is p1, and at t = 1 the terms reduce to p2.
  int32_t FetchCubic(const ScspChip& chip, const ScspSlot& slot)
  {
    const int32_t pos = int32_t(slot.Current >> 12), npos = int32_t(slot.Next >> 12);
    const int32_t d = slot.Reverse ? -1 : 1;
    float p0, p1, p2, p3;
    // Most samples lie with all four neighbours inside the sample: no loop or end rule
    // applies, so they are read straight from RAM. The neighbours lie within one of the
    // two positions; a loop end of 0 sets no limit.
    const int32_t low = std::min(pos, npos) - 1, high = std::max(pos, npos) + 1;
    // When every neighbour lies in [0, lea), FetchSample would leave each index unchanged, so the
    // direct reads give the same values. With lea = 0 the subtraction wraps to the largest value
    // and the test always passes.
    if (low >= 0 && uint32_t(high) <= uint32_t(LEA(slot)) - 1u)
    {
      const uint8_t* ram = chip.RAM;
      const uint32_t base = slot.Base;
      if (Is8Bit(slot))
      {
        auto at = [ram, base](int32_t i) { return float(Sample8At(ram, base, uint32_t(i))); };
        p0 = at(pos - d), p1 = at(pos), p2 = at(npos), p3 = at(npos + d);
      }
      else
      {
        auto at = [ram, base](int32_t i) { return float(Sample16At(ram, base, 2 * uint32_t(i))); };
        p0 = at(pos - d), p1 = at(pos), p2 = at(npos), p3 = at(npos + d);
      }
    }
    else
    {
      p0 = float(FetchSample(chip, slot, pos - d));
      p1 = float(FetchSample(chip, slot, pos));
      p2 = float(FetchSample(chip, slot, npos));
      p3 = float(FetchSample(chip, slot, npos + d));
    }
    const float t = float(slot.Current & 0xFFF) / 4096.0f;
    const float value =
      p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
    // Clamping before rounding gives the same result: both limits are integers.
    return RoundToInt(std::clamp(value, -32768.0f, 32767.0f));
  }

  // Clearing Active makes MixSlots and UpdateModulationSources skip the slot.
  void EndSlot(ScspSlot& slot)
  {
    slot.Active = 0;
    slot.Regs[0] &= ~0x0800;
  }

  // Positions are fixed point with 12 fraction bits. Take lsa 100 and lea 200. In mode 1 a
  // position of 203 moves back by 100 to 103; the unsigned product wraps, so adding it subtracts.
  // In mode 2, reaching 100.0 mirrors to (300 - 100).0 = 200.0 and play runs backward. In mode 3 a
  // position of 201.0 reflects to 199.0 and 99.0 reflects to 101.0. The signed test catches a
  // position that has stepped below zero.
  [[gnu::always_inline]] inline void ApplyLoop(ScspSlot& slot, uint32_t& address)
  {
    const uint32_t position = address >> 12, lsa = LSA(slot), lea = LEA(slot);
    switch (LoopMode(slot))
    {
    case 0:
      if (position >= lsa && position >= lea)
        EndSlot(slot);
      break;
    case 1:
      if (position >= lea)
        address += (lsa - lea) * 4096;
      break;
    case 2:
      if (position >= lsa && !slot.Reverse)
      {
        address = (lea + lsa) * 4096 - address;
        slot.Reverse = 1;
      }
      else if (slot.Reverse && (position < lsa || int32_t(address) < 0))
        address += (lea - lsa) * 4096;
      break;
    default:
      if (position >= lea)
      {
        address = 2 * lea * 4096 - address;
        slot.Reverse = 1;
      }
      else if (slot.Reverse && (position < lsa || int32_t(address) < 0))
      {
        address = 2 * lsa * 4096 - address;
        slot.Reverse = 0;
      }
      break;
    }
  }

  // Volume's top is 0x3FF0000, and the return is Volume >> 14 with the low two bits cleared, so at
  // most 0xFFC. In attack the caller uses the return as a linear gain; in other states it indexes
  // t.Envelope through e >> 2. Volume >> 21 runs from 0 to 31 and is compared with DecayLevel. A
  // zero decay-2 rate holds the level without ending the slot; only release ends it.
  int32_t EnvelopeStep(ScspSlot& slot)
  {
    switch (slot.State)
    {
    case ScspAttack:
      slot.Volume += slot.AR;
      // With the loop-start link set, attack stays at full level until RenderSlot sees the
      // position reach LSA.
      if (slot.Volume > 0x3FEFFFF)
      {
        slot.Volume = 0x3FF0000;
        if (!LoopStartLink(slot))
          slot.State = ScspDecay1;
      }
      if (slot.EGHold)
        return 0xFFC;
      break;
    case ScspDecay1:
      slot.Volume = std::max(slot.Volume - slot.D1R, 0);
      if ((slot.Volume >> 21) <= slot.DecayLevel)
        slot.State = ScspDecay2;
      break;
    case ScspDecay2:
      if (slot.Regs[4] >> 11)
      {
        slot.Volume -= slot.D2R;
        if (slot.Volume <= 0)
        {
          slot.Volume = 0;
          return 0;
        }
      }
      break;
    default:
      slot.Volume -= slot.RR;
      if (slot.Volume <= 0)
      {
        slot.Volume = 0;
        EndSlot(slot);
        return 0;
      }
      break;
    }
    return (slot.Volume >> 14) & ~3;
  }

  // The order is pitch LFO, fetch at the current position, sign bits, advance and loop, amplitude
  // LFO and envelope, then the ring write. When bit 7 or 8 of register 0 is set, the slot returns
  // 0 and its position, LFOs and envelope stay frozen.
  int32_t RenderSlot(ScspChip& chip, ScspSlot& slot, bool linear, uint32_t ringPos)
  {
    const ScspTables& t = g_scspTables;
    if (slot.Regs[0] & 0x0180)
      return 0;

    uint32_t step = slot.Step;
    if (slot.Regs[9] & 0x00E0)
    {
      ScspLfo& lfo = slot.PitchLfo;
      lfo.Phase = uint16_t(lfo.Phase + lfo.Step);
      // The table entry over 4096 scales the step, so an entry of 4096 leaves the pitch unchanged.
      step = uint32_t((uint64_t(slot.Step) * uint64_t(lfo.Scale[lfo.Phase >> 8])) >> 12);
    }

    int32_t s;
    if (IsModulated(slot))
      s = FetchModulated(chip, slot, ringPos);
    else if (linear)
      s = FetchLinear(chip, slot);
    else
      s = FetchCubic(chip, slot);
    if (slot.Regs[0] & 0x0200)
      s ^= 0x7FFF;
    // Flips only the 16-bit sign bit: 0x1234 becomes 0x9234, read back as a negative int16.
    if (slot.Regs[0] & 0x0400)
      s = int16_t(uint16_t(s) ^ 0x8000);

    // A step of 4096 moves one sample per output sample.
    slot.Current = slot.Reverse ? slot.Current - step : slot.Current + step;
    slot.Next = slot.Current + 4096;
    if (slot.State == ScspAttack && LoopStartLink(slot) && !slot.Reverse && (slot.Current >> 12) >= LSA(slot))
      slot.State = ScspDecay1;
    ApplyLoop(slot, slot.Current);
    // A one-shot ends when its position passes the last sample, not when the blend's second
    // point does: that would cut the sample's last sample off.
    if (LoopMode(slot) != 0)
      ApplyLoop(slot, slot.Next);

    // With this bit set neither the amplitude LFO nor the envelope runs, so the envelope state
    // does not change and release cannot end the slot.
    const bool direct = slot.Regs[6] & 0x0100;
    if (!direct)
    {
      if (slot.Regs[9] & 0x0007)
      {
        ScspLfo& lfo = slot.AmpLfo;
        lfo.Phase = uint16_t(lfo.Phase + lfo.Step);
        s = int32_t((int64_t(s) * lfo.Scale[lfo.Phase >> 8]) >> 12);
      }
      // Read before EnvelopeStep, which may leave attack: the sample that ends attack is still
      // scaled linearly.
      const bool attack = slot.State == ScspAttack;
      const int32_t e = EnvelopeStep(slot);
      s = attack ? int32_t((int64_t(s) * e) >> 12) : int32_t((int64_t(s) * t.Envelope[e >> 2]) >> 12);
    }

    // The ring holds 64 entries and each output sample advances RingPos by 32. An offset of 32
    // from a slot's position therefore reads that slot's value from the previous sample.
    if (!(slot.Regs[6] & 0x0200))
      chip.Ring[ringPos] = int16_t((int64_t(s) * slot.RingLevel) >> 13);
    return s;
  }

  // Marks each slot that an active modulated slot reads as a source, adding its two offsets to its
  // index modulo 32. MixSlots renders the marked slots with linear rather than cubic fetch. The
  // mask is built once per ScspUpdate call.
  void UpdateModulationSources(int chipIndex)
  {
    const ScspChip& chip = g_scsp.Chips[chipIndex];
    uint32_t mask = 0;
    for (int j = 0; j < 32; j++)
    {
      const ScspSlot& slot = chip.Slots[j];
      if (!slot.Active || !IsModulated(slot))
        continue;
      mask |= 1u << ((j + ((slot.Regs[7] >> 6) & 0x3F)) & 31);
      mask |= 1u << ((j + (slot.Regs[7] & 0x3F)) & 31);
    }
    g_scsp.ModSources[chipIndex] = mask;
  }

  // One chip's left and right sums for one sample, before the effect return and the output clamp.
  struct ChipSums
  {
    int32_t Left, Right;
  };

  // The float-to-int conversion truncates toward zero.
  inline int32_t Scaled(int32_t value, float gain) { return int32_t(float(value) * gain); }

  // The chips share nothing while they render, so each renders its slots in turn, with the
  // ring position and the sums in registers.
  ChipSums MixSlots(ScspChip& chip, uint32_t linearSlots, float gain, bool unity)
  {
    ChipSums sums = {};
    uint32_t ringPos = chip.RingPos;
    int32_t* const mixs = chip.Dsp.MIXS;
    // ringPos advances for inactive slots too, so slot j always writes at RingPos + j.
    for (int j = 0; j < 32; j++, ringPos = (ringPos + 1) & 63)
    {
      ScspSlot& slot = chip.Slots[j];
      if (!slot.Active)
        continue;
      const int32_t s = RenderSlot(chip, slot, (linearSlots >> j) & 1, ringPos);
      // A gain of exactly 1 leaves every 16-bit sample as it is.
      const int32_t v = unity ? s : Scaled(s, gain);
      // Bits 3 to 6 of register 10 pick the DSP input; the send is shifted by 10 where the direct
      // outputs are shifted by 12.
      mixs[(slot.Regs[10] >> 3) & 0xF] += int32_t((int64_t(v) * slot.SendLevel) >> 10);
      sums.Left += int32_t((int64_t(v) * slot.DirectLeft) >> 12);
      sums.Right += int32_t((int64_t(v) * slot.DirectRight) >> 12);
    }
    // After 32 slots the stored position has moved by 32, so successive samples alternate between
    // the ring's two halves.
    chip.RingPos = ringPos;
    return sums;
  }

  void AddEffectReturn(const ScspChip& chip, float gain, bool unity, ChipSums& sums)
  {
    // An output that is off has levels of 0 and adds nothing, so every one is added without a
    // test; its levels are looked up when its registers change. The products stay well inside
    // a float's integers, so a gain of exactly 1 changes none of them.
    auto add = [&](int32_t x, const ScspSlot& slot) {
      const int32_t left = int32_t((int64_t(x) * slot.EffectLeft) >> 12);
      const int32_t right = int32_t((int64_t(x) * slot.EffectRight) >> 12);
      sums.Left += unity ? left : Scaled(left, gain);
      sums.Right += unity ? right : Scaled(right, gain);
    };
    // Effect output i uses slot i's effect levels, and the two external inputs use slots 16 and
    // 17.
    for (int i = 0; i < 16; i++)
      add(chip.Dsp.EFREG[i], chip.Slots[i]);
    for (int i = 0; i < 2; i++)
      add(chip.Dsp.EXTS[i], chip.Slots[16 + i]);
  }

  // With bit 8 of common register 0 set, the sum is clamped to 18 bits unshifted. Otherwise it is
  // divided by 4 and clamped to 16 bits, so 200000 becomes 50000 and then 32767.
  float Output(const ScspChip& chip, int32_t sum)
  {
    if (chip.Common[0] & 0x0100)
      return float(std::clamp(sum, -131072, 131071));
    return float(std::clamp(sum >> 2, -32768, 32767));
  }
}

// The 10-bit number with an implicit 0x400 is shifted by oct + 2: oct 0 and a field of 0 give
// 0x1000 = 4096, one sample per output. Oct -3 halves the number instead.
uint32_t ScspSlotPhaseStep(const ScspSlot& slot)
{
  const int oct = Oct(slot);
  const uint32_t f = 0x400 | (slot.Regs[8] & 0x3FF);
  return oct >= -2 ? f << (oct + 2) : f >> (-2 - oct);
}

// k is the key-rate offset, and a field of 0xF turns it off. Because Oct can be negative, each
// index is clamped to 0 to 63. Example: oct 1, field 2 and bit 9 set give k = 6, so an attack
// field of 10 reads Attack[26].
void ScspSlotUpdateRates(ScspSlot& slot)
{
  const ScspTables& t = g_scspTables;
  const int krs = (slot.Regs[5] >> 10) & 0xF;
  const int k = krs == 0xF ? 0 : Oct(slot) + 2 * krs + ((slot.Regs[8] >> 9) & 1);
  auto index = [k](int field) { return std::clamp(k + 2 * field, 0, 63); };
  slot.AR = t.Attack[index(slot.Regs[4] & 0x1F)];
  slot.D1R = t.Decay[index((slot.Regs[4] >> 6) & 0x1F)];
  slot.D2R = t.Decay[index(slot.Regs[4] >> 11)];
  slot.RR = t.Decay[index(slot.Regs[5] & 0x1F)];
  slot.DecayLevel = 31 - ((slot.Regs[5] >> 5) & 0x1F);
  slot.EGHold = (slot.Regs[4] >> 5) & 1;
}

// A full period is 65536 phase units, and RenderSlot uses phase >> 8 as the table index. The last
// entry, 172.3, gives 172.3 * 65536 / 44100, about 256, so one entry per sample. An LFO whose
// enable bits are clear keeps its previous settings, and the phase is not reset.
void ScspSlotSetupLFO(ScspSlot& slot)
{
  const uint16_t word = slot.Regs[9];
  const uint32_t step = uint32_t(kLfoFrequencies[(word >> 10) & 0x1F] * 256.0f / 44100.0f * 256.0f);
  if (word & 0x00E0)
  {
    slot.PitchLfo.Step = step;
    slot.PitchLfo.Wave = (word >> 8) & 3;
    slot.PitchLfo.Depth = (word >> 5) & 7;
    slot.PitchLfo.Scale = g_scspTables.PitchLfo[slot.PitchLfo.Wave][slot.PitchLfo.Depth];
  }
  if (word & 0x0007)
  {
    slot.AmpLfo.Step = step;
    slot.AmpLfo.Wave = (word >> 3) & 3;
    slot.AmpLfo.Depth = word & 7;
    slot.AmpLfo.Scale = g_scspTables.AmpLfo[slot.AmpLfo.Wave][slot.AmpLfo.Depth];
  }
}

// Each level is an index into Ltab or Rtab with one field in bits 13 to 15, one in bits 8 to 12
// and the total level in bits 0 to 7. The send uses register 10's low three bits with the middle
// field 0. With the direct bit set, the ring level ignores the total level. The effect levels are
// 0 when bits 5 to 7 of register 11 are clear.
void ScspSlotUpdateLevels(ScspSlot& slot)
{
  const ScspTables& t = g_scspTables;
  const uint32_t tl = slot.Regs[6] & 0xFF;
  const uint32_t direct = uint32_t(slot.Regs[11] >> 13) << 13 | uint32_t((slot.Regs[11] >> 8) & 0x1F) << 8 | tl;
  slot.DirectLeft = t.Ltab[direct];
  slot.DirectRight = t.Rtab[direct];
  slot.SendLevel = t.Ltab[uint32_t(slot.Regs[10] & 7) << 13 | tl];
  slot.RingLevel = (slot.Regs[6] & 0x0100) ? t.Ltab[0xE000] : t.Ltab[0xE000 | tl];
  const uint16_t effect = slot.Regs[11];
  const uint32_t index = uint32_t(effect >> 5 & 7) << 13 | uint32_t(effect & 0x1F) << 8;
  slot.EffectLeft = (effect & 0xE0) ? t.Ltab[index] : 0;
  slot.EffectRight = (effect & 0xE0) ? t.Rtab[index] : 0;
}

// The indices are masked, so any value maps to a valid chip and slot. Play restarts at the
// sample's first position with Next one sample ahead. The envelope starts attack from 0x17F0000,
// and the LFO phases are kept.
void ScspSlotKeyOn(int chipIndex, int slotIndex)
{
  ScspChip& chip = g_scsp.Chips[chipIndex & 1];
  ScspSlot& slot = chip.Slots[slotIndex & 31];
  slot.Active = 1;
  slot.Reverse = 0;
  slot.Current = 0;
  slot.Next = 4096;
  slot.Step = ScspSlotPhaseStep(slot);
  // The start address has 20 bits for either width; 16-bit samples start on a word.
  slot.Base = uint32_t(slot.Regs[0] & 0xF) << 16 | slot.Regs[1];
  if (!Is8Bit(slot))
    slot.Base &= ~1u;
  ScspSlotUpdateRates(slot);
  slot.Volume = 0x17F0000;
  slot.State = ScspAttack;
  slot.Previous = 0;
  ScspSlotSetupLFO(slot);
}

// ClearChip keeps the RAM pointers, so ScspSetRAM may come before this. Only a count of 2 or more
// enables the second chip. The result is 0, or LogError's result if the MIDI mutex cannot be made.
int ScspInit(const Util::Config::Node& config, int chips)
{
  g_scsp.Config = &config;
  g_scsp.MultiThreaded = config.At("MultiThreaded").ReadAsOr<bool>(false);
  g_scsp.SecondChip = chips >= 2;
  // The slots' level look-ups need the tables.
  ScspBuildTables();
  ClearChip(g_scsp.Chips[1], false);
  ClearChip(g_scsp.Chips[0], true);
  g_scsp.CurrentChip = 0;
  g_scsp.Overshoot = 0;
  g_scsp.ModSources[0] = g_scsp.ModSources[1] = 0;
  ScspResetMidi();
  g_scsp.LevelA = g_scsp.LevelBC = g_scsp.LevelMIDI = 0;
  for (int i = 0; i < 3; i++)
  {
    g_scsp.TimerCounter[i] = 0xFFFF;
    g_scsp.TimerPrescale[i] = 0;
  }
  g_scsp.MainEnable = g_scsp.MainPending = 0;
  if (!ScspCreateMidiMutex())
    return LogError("Unable to create MIDI mutex!");
  return 0;
}

void ScspShutdown() { ScspDestroyMidiMutex(); }

// The sample count starts at the full capacity, so ScspUpdateFrame fills the whole buffers until
// ScspSetSampleCount changes it.
void ScspSetBuffers(float* frontLeft, float* frontRight, float* rearLeft, float* rearRight, int capacity)
{
  g_scsp.Buffers[0] = frontLeft;
  g_scsp.Buffers[1] = frontRight;
  g_scsp.Buffers[2] = rearLeft;
  g_scsp.Buffers[3] = rearRight;
  g_scsp.SampleCount = capacity;
  g_scsp.Capacity = capacity;
}

void ScspSetCallbacks(ScspRun68kCallback run68k, ScspSetIrqCallback setIrq)
{
  g_scsp.Run68k = run68k;
  g_scsp.SetIrq = setIrq;
}

// Not checked here; ScspUpdate clamps the count to the capacity.
void ScspSetSampleCount(int samples) { g_scsp.SampleCount = samples; }

void ScspSetRAM(int chip, uint8_t* ram)
{
  g_scsp.Chips[chip & 1].RAM = ram;
  g_scsp.Chips[chip & 1].Dsp.RAM = reinterpret_cast<uint16_t*>(ram);
}

// For each sample, all chips mix their slots first, filling MIXS. Their DSPs then run, consuming
// and clearing MIXS, and only then is each effect return read. Balance is read on each call: a
// value of 50 gives chip 0 a gain of 1.5 and chip 1 a gain of 0.5.
void ScspUpdate(int samples)
{
  float balance = 0;
  if (g_scsp.Config)
    balance = g_scsp.Config->At("Balance").ReadAsOr<float>(0.0f);
  const float b = std::clamp(balance, -100.0f, 100.0f) / 100.0f;
  const float gains[2] = { 1.0f + b, 1.0f - b };
  const bool unity[2] = { gains[0] == 1.0f, gains[1] == 1.0f };
  const int chips = g_scsp.SecondChip ? 2 : 1;
  for (int c = 0; c < chips; c++)
    UpdateModulationSources(c);
  // A negative count renders nothing, and a count past the capacity is cut to it.
  samples = std::clamp(samples, 0, g_scsp.Capacity);

  for (int n = 0; n < samples; n++)
  {
    ChipSums sums[2] = {};
    for (int c = 0; c < chips; c++)
      sums[c] = MixSlots(g_scsp.Chips[c], g_scsp.ModSources[c], gains[c], unity[c]);
    for (int c = 0; c < chips; c++)
      ScspDspStep(g_scsp.Chips[c].Dsp);
    for (int c = 0; c < chips; c++)
      AddEffectReturn(g_scsp.Chips[c], gains[c], unity[c], sums[c]);

    float* const* out = g_scsp.Buffers;
    // Without buffers the samples are dropped, but timers, interrupts and the 68000 still run.
    if (out[0])
    {
      out[0][n] = Output(g_scsp.Chips[0], sums[0].Left);
      out[1][n] = Output(g_scsp.Chips[0], sums[0].Right);
      out[2][n] = g_scsp.SecondChip ? Output(g_scsp.Chips[1], sums[1].Left) : 0.0f;
      out[3][n] = g_scsp.SecondChip ? Output(g_scsp.Chips[1], sums[1].Right) : 0.0f;
    }

    ScspAdvanceTimers();
    ScspUpdateIRQ();
    if (g_scsp.Run68k)
      g_scsp.Overshoot = g_scsp.Run68k(256 - g_scsp.Overshoot);
  }
}

// Renders the count set by ScspSetSampleCount or ScspSetBuffers.
void ScspUpdateFrame() { ScspUpdate(g_scsp.SampleCount); }
