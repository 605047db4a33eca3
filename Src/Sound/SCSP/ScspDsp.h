#pragma once
// The effect DSP of one SCSP chip: a microprogram of up to 128 steps run once per output
// sample over the voices' sends, with a delay ring in the chip's sound RAM.

#include <cstdint>

// One program step with its fields taken apart, so that the per-sample run decodes nothing.
struct ScspDspOp
{
  uint8_t Tra, Twa, Ira, Iwa, Ewa, Coef, Masa, Ysel, Shft;
  uint8_t ShiftLeft; // SHFT 1 and 2 double the accumulator
  bool Twt, Xsel, Iwt, Ewt, Adrl, Frcl, Yrl, Negb, Zero, Bsel;
  bool Memory; // a read or a write that this step performs (odd steps only)
  bool Mrd, Mwt, Table, Nofl, Adreb, Nxadr;
};

struct ScspDsp
{
  uint16_t* RAM;    // the chip's sound RAM as 16-bit words
  uint32_t RBP;     // ring base, in units of 4096 words
  uint32_t RBL;     // ring length in words
  int16_t COEF[64];
  uint16_t MADRS[32];
  uint16_t MPRO[128 * 4];
  int32_t TEMP[128];
  int32_t MEMS[32];
  uint32_t DEC;
  int32_t MIXS[16];
  int16_t EXTS[2];
  int16_t EFREG[16];
  bool Stopped;
  int LastStep;

  // Not state: the program decoded again after any change to MPRO or the step count.
  ScspDspOp Ops[128];
  int RunSteps;      // steps before the first one whose input ends the run
  bool EndsEarly;    // such a step exists within the last step
  bool OpsStale;
};

void ScspDspInit(ScspDsp& dsp);
inline void ScspDspSetSample(ScspDsp& dsp, int32_t value, int index) { dsp.MIXS[index] += value; }
void ScspDspStart(ScspDsp& dsp);
// After MPRO or the last step changed behind the DSP's back (register writes, a loaded state).
inline void ScspDspProgramChanged(ScspDsp& dsp) { dsp.OpsStale = true; }
void ScspDspStep(ScspDsp& dsp);

// The 16-bit floating format of delay-ring words.
int32_t ScspDspUnpack(uint16_t word);
uint16_t ScspDspPack(int32_t value);
