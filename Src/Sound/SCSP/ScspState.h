#pragma once
// The chip set's state, shared by the generator, the register side and the save state.
// Internal to the SCSP module and its tests.

#include "Sound/SCSP/SCSP.h"
#include "Sound/SCSP/ScspDsp.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CSyncMutex;

struct ScspLfo
{
  uint16_t Phase;
  uint32_t Step;
  int Wave;  // waveform, 0-3
  int Depth; // row of the scale table, 1-7
  // Not state: the scale row of this waveform and depth, one look-up per sample.
  const int32_t* Scale;
};

enum ScspEnvelopeState : int32_t
{
  ScspAttack = 0,
  ScspDecay1 = 1,
  ScspDecay2 = 2,
  ScspRelease = 3
};

struct ScspSlot
{
  uint16_t Regs[16];
  uint8_t Active;
  uint32_t Base; // start address in the chip's RAM, fixed at key-on
  uint32_t Current;
  uint32_t Next;
  uint32_t Step;
  uint8_t Reverse;
  int32_t Index;
  int16_t Previous;
  int32_t Volume;
  int32_t State;
  int32_t SpareWord;
  int32_t AR, D1R, D2R, RR;
  int32_t DecayLevel;
  uint8_t EGHold;
  uint8_t SpareByte;
  ScspLfo PitchLfo;
  ScspLfo AmpLfo;

  // Not state: the level-table entries of the slot's current registers (TL, SDIR, the
  // direct and DSP sends), looked up again whenever one of them is written. The effect
  // levels are those of the DSP output of the slot's number (EFSDL, EFPAN), 0 while off.
  int32_t DirectLeft, DirectRight, SendLevel, RingLevel;
  int32_t EffectLeft, EffectRight;
};

struct ScspChip
{
  uint16_t Common[24];
  ScspSlot Slots[32];
  int16_t Ring[64];
  uint32_t RingPos;
  uint8_t* RAM;
  bool Master;
  ScspDsp Dsp;
};

struct ScspTables
{
  int32_t Envelope[1024];
  int32_t Ltab[65536];
  int32_t Rtab[65536];
  int32_t Attack[64];
  int32_t Decay[64];
  int32_t PitchWave[4][256];
  int32_t AmpWave[4][256];
  int32_t PitchScale[8][256];
  int32_t AmpScale[8][256];
  // Scale entry (times 16) by waveform, depth and phase index: one look-up per sample.
  int32_t PitchLfo[4][8][256];
  int32_t AmpLfo[4][8][256];
};

struct ScspModule
{
  ScspChip Chips[2];
  bool SecondChip;
  int CurrentChip;
  float* Buffers[4];
  int SampleCount;
  int Capacity;
  ScspRun68kCallback Run68k;
  ScspSetIrqCallback SetIrq;
  int32_t Overshoot;
  uint32_t ModSources[2];
  const Util::Config::Node* Config;
  bool MultiThreaded;

  int32_t LevelA, LevelBC, LevelMIDI;
  int32_t TimerCounter[3];
  int32_t TimerPrescale[3];

  uint8_t MidiIn[256];
  // The main board pushes while the sound thread pops: the indices are atomic so that the
  // per-sample interrupt check reads them without the lock.
  std::atomic<uint8_t> MidiInWrite, MidiInRead, MidiInCount;
  uint8_t MidiOut[16];
  uint8_t MidiOutWrite, MidiOutRead, MidiOutCount;
  uint16_t MainEnable, MainPending;
};

extern ScspModule g_scsp;
extern ScspTables g_scspTables;

// Register bit fields and side effects shared between the module's files.
void ScspBuildTables();
uint32_t ScspSlotPhaseStep(const ScspSlot& slot);
void ScspSlotUpdateRates(ScspSlot& slot);
void ScspSlotSetupLFO(ScspSlot& slot);
void ScspSlotUpdateLevels(ScspSlot& slot);
void ScspAdvanceTimers();
void ScspUpdateIRQ();
void ScspResetMidi();
void ScspMidiLock();
void ScspMidiUnlock();
bool ScspCreateMidiMutex();
void ScspDestroyMidiMutex();
