#pragma once
// The sound board's two SCSP chips: 32 voices each, their effect DSPs, the timers and
// interrupt levels shared by both and the MIDI input through which the main board sends
// commands. One chip set per process; the functions below act on it.

#include <cstdint>
#include <string>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;

// Runs the 68000 for the given cycles and returns how many it ran beyond them.
using ScspRun68kCallback = int (*)(int cycles);
using ScspSetIrqCallback = void (*)(int level);

int ScspInit(const Util::Config::Node& config, int chips);
void ScspShutdown();
void ScspSetBuffers(float* frontLeft, float* frontRight, float* rearLeft, float* rearRight, int capacity);
void ScspSetCallbacks(ScspRun68kCallback run68k, ScspSetIrqCallback setIrq);
void ScspSetSampleCount(int samples);
void ScspSetRAM(int chip, uint8_t* ram);
void ScspUpdate(int samples);
void ScspUpdateFrame();
void ScspSlotKeyOn(int chip, int slot);

// The register map of one chip as the sound 68000 sees it (16-bit addresses).
uint8_t ScspRead8(int chip, uint32_t address);
uint16_t ScspRead16(int chip, uint32_t address);
uint32_t ScspRead32(int chip, uint32_t address);
void ScspWrite8(int chip, uint32_t address, uint8_t value);
void ScspWrite16(int chip, uint32_t address, uint16_t value);
void ScspWrite32(int chip, uint32_t address, uint32_t value);

// Called from the main board's thread.
void ScspMidiIn(uint8_t data);

void ScspSaveState(CNamedBlockFile* file);
void ScspLoadState(CNamedBlockFile* file);
void ScspRecomputeIRQ();
std::string ScspGetDebugStatus();

constexpr uint32_t ScspSaveBlockSize = 10952;
