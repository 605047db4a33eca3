#pragma once
// The effect DSP of one SCSP chip: a microprogram of up to 128 steps run once per output
// sample over the voices' sends, with a delay ring in the chip's sound RAM.

#include <cstdint>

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
};

void ScspDspInit(ScspDsp& dsp);
inline void ScspDspSetSample(ScspDsp& dsp, int32_t value, int index) { dsp.MIXS[index] += value; }
void ScspDspStart(ScspDsp& dsp);
void ScspDspStep(ScspDsp& dsp);

// The 16-bit floating format of delay-ring words.
int32_t ScspDspUnpack(uint16_t word);
uint16_t ScspDspPack(int32_t value);
