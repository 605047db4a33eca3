/*
 * Runs the effect microprogram once per output sample. ScspDspInit clears the state and leaves it
 * stopped, ScspDspStart sets how many leading steps run, and each ScspDspStep call executes them
 * over the sends in MIXS and EXTS, summing results into EFREG. The accumulator, shifter and X, Y
 * and address registers pass from step to step within one sample. TEMP and the delay ring in RAM
 * are addressed relative to DEC, which drops by one per completed sample.
 */
#include "Sound/ScspDsp.h"

#include <algorithm>
#include <cstring>

namespace
{
  // Moves bit 23 into the sign: 0x800000 becomes -0x800000, while 0x7FFFFF stays positive.
  inline int32_t SignExtend24(int32_t value) { return int32_t(uint32_t(value) << 8) >> 8; }
  inline int32_t SignExtend13(int32_t value) { return int32_t(uint32_t(value) << 19) >> 19; }

  inline int32_t Clamp24(int64_t value) { return int32_t(std::clamp<int64_t>(value, -0x800000, 0x7FFFFF)); }
}

void ScspDspInit(ScspDsp& dsp)
{
  uint16_t* ram = dsp.RAM;
  // Everything but the RAM pointer is zeroed; the pointer is put back so the sound RAM stays
  // attached.
  std::memset(&dsp, 0, sizeof(dsp));
  dsp.RAM = ram;
  // The address mask RBL - 1 in ScspDspStep only wraps a ring correctly when RBL is a power of
  // two.
  dsp.RBL = 0x2000;
  dsp.Stopped = true;
}

void ScspDspStart(ScspDsp& dsp)
{
  dsp.Stopped = false;
  dsp.LastStep = 0;
  // Scans backwards for the last step with any nonzero word, so trailing empty steps are never
  // run; an all-zero program gives LastStep 0.
  for (int step = 127; step >= 0; step--)
  {
    const uint16_t* words = dsp.MPRO + step * 4;
    if (words[0] | words[1] | words[2] | words[3])
    {
      dsp.LastStep = step + 1;
      break;
    }
  }
}

int32_t ScspDspUnpack(uint16_t word)
{
  int32_t sign = (word >> 15) & 1;
  int32_t exponent = (word >> 11) & 0xF;
  int32_t mantissa = word & 0x7FF;
  int32_t value;
  if (exponent <= 11)
  {
    // Exponents 0 to 11 carry an implied bit at 22, the inverse of the sign, before the shift:
    // word 0x0400 gives 0x400000 | 0x200000 = 0x600000.
    value = sign << 23 | (sign ^ 1) << 22 | mantissa << 11;
    return SignExtend24(value) >> exponent;
  }
  value = sign << 23 | sign << 22 | mantissa << 11;
  return SignExtend24(value) >> 11;
}

uint16_t ScspDspPack(int32_t value)
{
  int32_t sign = (value >> 23) & 1;
  // Bits set in k mark where neighbouring bits differ, so the loop counts redundant sign bits, at
  // most 12; 0x600000 gives exponent 0 and mantissa 0x400, packing back to 0x0400.
  uint32_t k = (uint32_t(value) ^ (uint32_t(value) << 1)) & 0xFFFFFF;
  int exponent = 0;
  while (exponent < 12 && !(k & 0x800000))
  {
    k <<= 1;
    exponent++;
  }
  uint32_t mantissa;
  if (exponent < 12)
    mantissa = ((uint32_t(value) << exponent) & 0x3FFFFF) >> 11 & 0x7FF;
  else
    mantissa = uint32_t(value) & 0x7FF;
  return uint16_t(sign << 15 | exponent << 11 | mantissa);
}

void ScspDspStep(ScspDsp& dsp)
{
  if (!dsp.Stopped)
  {
    std::memset(dsp.EFREG, 0, sizeof(dsp.EFREG));
    int32_t acc = 0, shifted = 0, inputs = 0, memval = 0, frcReg = 0, yReg = 0, adrsReg = 0;
    bool finished = true;
    const int steps = std::min(dsp.LastStep, 128);
    for (int i = 0; i < steps; i++)
    {
      const uint16_t* w = dsp.MPRO + i * 4;
      const uint32_t tra = (w[0] >> 8) & 0x7F, twt = (w[0] >> 7) & 1, twa = w[0] & 0x7F;
      const uint32_t xsel = (w[1] >> 15) & 1, ysel = (w[1] >> 13) & 3, ira = (w[1] >> 6) & 0x3F,
                     iwt = (w[1] >> 5) & 1, iwa = w[1] & 0x1F;
      const uint32_t table = (w[2] >> 15) & 1, mwt = (w[2] >> 14) & 1, mrd = (w[2] >> 13) & 1, ewt = (w[2] >> 12) & 1,
                     ewa = (w[2] >> 8) & 0xF, adrl = (w[2] >> 7) & 1, frcl = (w[2] >> 6) & 1, shft = (w[2] >> 4) & 3,
                     yrl = (w[2] >> 3) & 1, negb = (w[2] >> 2) & 1, zero = (w[2] >> 1) & 1, bsel = w[2] & 1;
      const uint32_t nofl = (w[3] >> 15) & 1, coef = (w[3] >> 9) & 0x3F, masa = (w[3] >> 2) & 0x1F,
                     adreb = (w[3] >> 1) & 1, nxadr = w[3] & 1;
      auto temp = [&](uint32_t index) { return SignExtend24(dsp.TEMP[(index + dsp.DEC) & 0x7F]); };

      // MIXS sends are shifted up 4 bits and EXTS 8 bits into the 24-bit range; an index above
      // 0x31 ends the program and leaves DEC unchanged.
      if (ira <= 0x1F)
        inputs = SignExtend24(dsp.MEMS[ira]);
      else if (ira <= 0x2F)
        inputs = SignExtend24(int32_t(uint32_t(dsp.MIXS[ira - 0x20]) << 4));
      else if (ira <= 0x31)
        inputs = SignExtend24(int32_t(uint32_t(dsp.EXTS[ira - 0x30]) << 8));
      else
      {
        finished = false;
        break;
      }

      if (iwt)
      {
        // memval holds what an earlier odd step read from the ring; when ira names the same slot,
        // this step sees the new value.
        dsp.MEMS[iwa] = memval;
        if (ira == iwa)
          inputs = memval;
      }

      int32_t b = 0;
      if (!zero)
        b = bsel ? acc : temp(tra);
      if (negb)
        b = int32_t(0u - uint32_t(b));

      const int32_t x = xsel ? inputs : temp(tra);

      int32_t y;
      switch (ysel)
      {
      case 0: y = frcReg; break;
      case 1: y = dsp.COEF[coef] >> 3; break;
      case 2: y = yReg >> 11; break;
      default: y = (yReg >> 4) & 0xFFF; break;
      }
      // Loaded after y is chosen, so the new value only affects later steps.
      if (yrl)
        yReg = inputs;

      // shifted comes from the previous step's accumulator, before the multiply below replaces it:
      // shifts 0 and 1 saturate, 2 doubles and 3 keeps the value, both wrapping at 24 bits.
      switch (shft)
      {
      case 0: shifted = Clamp24(acc); break;
      case 1: shifted = Clamp24(int64_t(acc) * 2); break;
      case 2: shifted = int32_t(uint32_t(acc) << 9) >> 8; break;
      default: shifted = int32_t(uint32_t(acc) << 8) >> 8; break;
      }

      // y is a signed 13-bit factor with 12 fractional bits: y 0x800 and x 0x100000 give 0x80000,
      // half of x, before b is added with wrapping.
      acc = int32_t(uint32_t((int64_t(SignExtend13(y)) * x) >> 12) + uint32_t(b));

      if (twt)
        dsp.TEMP[(twa + dsp.DEC) & 0x7F] = shifted;

      if (frcl)
        frcReg = shft == 3 ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF);

      if (mrd || mwt)
      {
        uint32_t address = dsp.MADRS[masa];
        if (!table)
          address += dsp.DEC;
        if (adreb)
          address += uint32_t(adrsReg) & 0xFFF;
        if (nxadr)
          address += 1;
        // Table accesses wrap at 64K words without DEC; ring accesses wrap at RBL above RBP *
        // 4096; anything past 0x7FFFF falls back to word 0.
        address &= table ? 0xFFFF : dsp.RBL - 1;
        address += dsp.RBP * 4096;
        if (address > 0x7FFFF)
          address = 0;
        if (i & 1)
        {
          if (mrd)
            memval = nofl ? int32_t(uint32_t(dsp.RAM[address]) << 8) : ScspDspUnpack(dsp.RAM[address]);
          if (mwt)
            dsp.RAM[address] = nofl ? uint16_t(shifted >> 8) : ScspDspPack(shifted);
        }
      }

      if (adrl)
        adrsReg = shft == 3 ? ((shifted >> 12) & 0xFFF) : (inputs >> 16);

      if (ewt)
        dsp.EFREG[ewa] = int16_t(uint16_t(dsp.EFREG[ewa]) + uint16_t(shifted >> 8));
    }
    if (finished)
      dsp.DEC--;
  }
  // The sends are taken once per sample whether or not the program used them, so that they
  // never pile up across samples.
  std::memset(dsp.MIXS, 0, sizeof(dsp.MIXS));
}
