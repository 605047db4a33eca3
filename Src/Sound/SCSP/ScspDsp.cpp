#include "Sound/SCSP/ScspDsp.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
  inline int32_t SignExtend24(int32_t value) { return int32_t(uint32_t(value) << 8) >> 8; }
  inline int32_t SignExtend13(int32_t value) { return int32_t(uint32_t(value) << 19) >> 19; }

  inline int32_t Clamp24(int64_t value) { return int32_t(std::clamp<int64_t>(value, -0x800000, 0x7FFFFF)); }
}

void ScspDspInit(ScspDsp& dsp)
{
  uint16_t* ram = dsp.RAM;
  std::memset(&dsp, 0, sizeof(dsp));
  dsp.RAM = ram;
  dsp.RBL = 0x2000;
  dsp.Stopped = true;
  dsp.OpsStale = true;
}

void ScspDspStart(ScspDsp& dsp)
{
  dsp.Stopped = false;
  dsp.LastStep = 0;
  for (int step = 127; step >= 0; step--)
  {
    const uint16_t* words = dsp.MPRO + step * 4;
    if (words[0] | words[1] | words[2] | words[3])
    {
      dsp.LastStep = step + 1;
      break;
    }
  }
  dsp.OpsStale = true;
}

namespace
{
  // Both formats without a branch on the data: the value decides them sample by sample.
  inline int32_t Unpack(uint16_t word)
  {
    const int32_t sign = (word >> 15) & 1;
    const int32_t exponent = (word >> 11) & 0xF;
    const int32_t mantissa = word & 0x7FF;
    // Exponents past 11 repeat the sign into bit 22 and shift by 11.
    const int32_t normal = exponent <= 11;
    return SignExtend24(sign << 23 | (sign ^ normal) << 22 | mantissa << 11) >> std::min(exponent, 11);
  }

  inline uint16_t Pack(int32_t value)
  {
    const uint32_t sign = (uint32_t(value) >> 23) & 1;
    // The exponent counts the bits that repeat the sign below bit 23, up to 12: bit 19 set
    // below them stops the count there.
    const uint32_t k = (uint32_t(value) ^ (uint32_t(value) << 1)) & 0xFFFFFF;
    const int exponent = std::countl_zero((k << 8) | 0x80000u);
    const uint32_t shifted = ((uint32_t(value) << exponent) & 0x3FFFFF) >> 11 & 0x7FF;
    const uint32_t mantissa = exponent < 12 ? shifted : uint32_t(value) & 0x7FF;
    return uint16_t(sign << 15 | uint32_t(exponent) << 11 | mantissa);
  }

}

int32_t ScspDspUnpack(uint16_t word) { return Unpack(word); }
uint16_t ScspDspPack(int32_t value) { return Pack(value); }

namespace
{
  void Decode(ScspDsp& dsp)
  {
    const int steps = std::clamp(dsp.LastStep, 0, 128);
    dsp.RunSteps = steps;
    dsp.EndsEarly = false;
    for (int i = 0; i < steps; i++)
    {
      const uint16_t* w = dsp.MPRO + i * 4;
      ScspDspOp& op = dsp.Ops[i];
      op.Tra = uint8_t((w[0] >> 8) & 0x7F);
      op.Twt = (w[0] >> 7) & 1;
      op.Twa = uint8_t(w[0] & 0x7F);
      op.Xsel = (w[1] >> 15) & 1;
      op.Ysel = uint8_t((w[1] >> 13) & 3);
      op.Ira = uint8_t((w[1] >> 6) & 0x3F);
      op.Iwt = (w[1] >> 5) & 1;
      op.Iwa = uint8_t(w[1] & 0x1F);
      op.Table = (w[2] >> 15) & 1;
      op.Mwt = (w[2] >> 14) & 1;
      op.Mrd = (w[2] >> 13) & 1;
      op.Ewt = (w[2] >> 12) & 1;
      op.Ewa = uint8_t((w[2] >> 8) & 0xF);
      op.Adrl = (w[2] >> 7) & 1;
      op.Frcl = (w[2] >> 6) & 1;
      op.Shft = uint8_t((w[2] >> 4) & 3);
      op.ShiftLeft = uint8_t((op.Shft ^ (op.Shft >> 1)) & 1);
      op.Yrl = (w[2] >> 3) & 1;
      op.Negb = (w[2] >> 2) & 1;
      op.Zero = (w[2] >> 1) & 1;
      op.Bsel = w[2] & 1;
      op.Nofl = (w[3] >> 15) & 1;
      op.Coef = uint8_t((w[3] >> 9) & 0x3F);
      op.Masa = uint8_t((w[3] >> 2) & 0x1F);
      op.Adreb = (w[3] >> 1) & 1;
      op.Nxadr = w[3] & 1;
      // The memory is reached on odd steps only; even ones compute an address for nothing.
      op.Memory = (op.Mrd || op.Mwt) && (i & 1);
      if (op.Ira > 0x31)
      {
        dsp.RunSteps = i;
        dsp.EndsEarly = true;
        break;
      }
    }
    dsp.OpsStale = false;
  }
}

void ScspDspStep(ScspDsp& dsp)
{
  if (!dsp.Stopped)
  {
    if (dsp.OpsStale)
      Decode(dsp);
    std::memset(dsp.EFREG, 0, sizeof(dsp.EFREG));

    // The input sources by IRA: MEMS (kept up to date by IWT), then the sends and the
    // external inputs in their input scale.
    // Each already sign-extended from 24 bits, as every read of them is.
    int32_t sources[0x32];
    for (int i = 0; i < 32; i++)
      sources[i] = SignExtend24(dsp.MEMS[i]);
    for (int i = 0; i < 16; i++)
      sources[0x20 + i] = SignExtend24(int32_t(uint32_t(dsp.MIXS[i]) << 4));
    for (int i = 0; i < 2; i++)
      sources[0x30 + i] = SignExtend24(int32_t(uint32_t(dsp.EXTS[i]) << 8));

    int32_t acc = 0, shifted = 0, inputs = 0, memval = 0, frcReg = 0, yReg = 0, adrsReg = 0;
    // Locals, so that the stores into TEMP, MEMS and RAM do not make them read again.
    const uint32_t dec = dsp.DEC;
    const int steps = dsp.RunSteps;
    const uint32_t ringMask = dsp.RBL - 1, ringBase = dsp.RBP * 4096;
    uint16_t* const ram = dsp.RAM;
    for (int i = 0; i < steps; i++)
    {
      const ScspDspOp& op = dsp.Ops[i];
      inputs = sources[op.Ira];
      if (op.Iwt)
      {
        dsp.MEMS[op.Iwa] = memval;
        sources[op.Iwa] = SignExtend24(memval);
        if (op.Ira == op.Iwa)
          inputs = memval;
      }

      const int32_t temp = SignExtend24(dsp.TEMP[(op.Tra + dec) & 0x7F]);
      int32_t b = op.Bsel ? acc : temp;
      b = op.Zero ? 0 : b;
      b = op.Negb ? int32_t(0u - uint32_t(b)) : b;
      const int32_t x = op.Xsel ? inputs : temp;

      const int32_t y = (op.Ysel & 2) ? ((op.Ysel & 1) ? (yReg >> 4) & 0xFFF : yReg >> 11)
                                      : ((op.Ysel & 1) ? dsp.COEF[op.Coef] >> 3 : frcReg);
      yReg = op.Yrl ? inputs : yReg;

      const int64_t widened = int64_t(uint64_t(int64_t(acc)) << op.ShiftLeft);
      shifted = op.Shft < 2 ? Clamp24(widened) : SignExtend24(int32_t(widened));

      acc = int32_t(uint32_t((int64_t(SignExtend13(y)) * x) >> 12) + uint32_t(b));

      if (op.Twt)
        dsp.TEMP[(op.Twa + dec) & 0x7F] = shifted;
      if (op.Frcl)
        frcReg = op.Shft == 3 ? (shifted & 0xFFF) : ((shifted >> 11) & 0x1FFF);

      if (op.Memory)
      {
        uint32_t address = dsp.MADRS[op.Masa];
        if (!op.Table)
          address += dec;
        if (op.Adreb)
          address += uint32_t(adrsReg) & 0xFFF;
        if (op.Nxadr)
          address += 1;
        address &= op.Table ? 0xFFFF : ringMask;
        address += ringBase;
        if (address > 0x7FFFF)
          address = 0;
        if (op.Mrd)
          memval = op.Nofl ? int32_t(uint32_t(ram[address]) << 8) : Unpack(ram[address]);
        if (op.Mwt)
          ram[address] = op.Nofl ? uint16_t(shifted >> 8) : Pack(shifted);
      }

      if (op.Adrl)
        adrsReg = op.Shft == 3 ? ((shifted >> 12) & 0xFFF) : (inputs >> 16);
      if (op.Ewt)
        dsp.EFREG[op.Ewa] = int16_t(uint16_t(dsp.EFREG[op.Ewa]) + uint16_t(shifted >> 8));
    }
    // A step whose input lies past the external inputs ends the run before the counter moves.
    if (!dsp.EndsEarly)
      dsp.DEC--;
  }
  // The sends are taken once per sample whether or not the program used them, so that they
  // never pile up across samples.
  std::memset(dsp.MIXS, 0, sizeof(dsp.MIXS));
}
