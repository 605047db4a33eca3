#pragma once
// A board's 68000: its own context, swapped into the one live core around every use,
// and the binding of the core's memory accesses to that board's bus.
//
// Every use is bracketed by Cpu68kSetContext and Cpu68kGetContext. The bracket holds a
// process-wide lock, so boards on different threads take turns on the core; a bracket
// opened inside another one on the same thread (a board whose bus access drives a
// second board's 68000) keeps the outer context aside and puts it back when it closes.

#include "CPU/68K/Core68k.h"

#include <cstdint>
#include <string>

class IBus;
class CNamedBlockFile;

using Cpu68kIrqAckCallback = int (*)(int level);

struct Cpu68kContext
{
  Cpu68kContext();
  ~Cpu68kContext();
  Cpu68kContext(const Cpu68kContext&) = default;
  Cpu68kContext& operator=(const Cpu68kContext&) = default;

  Core68kContext Core;
  IBus* Bus;
  Cpu68kIrqAckCallback IrqAckCallback;
};

constexpr uint32_t Cpu68kSaveRecordSize = 136;

int Cpu68kInit();
void Cpu68kAttachBus(IBus* bus);
void Cpu68kSetIRQAckCallback(Cpu68kIrqAckCallback callback);
void Cpu68kSetContext(const Cpu68kContext& context);
void Cpu68kGetContext(Cpu68kContext& context);
void Cpu68kReset();
int Cpu68kRun(int cycles);
void Cpu68kSetIRQ(int level);
uint32_t Cpu68kGetPC();
void Cpu68kSaveState(CNamedBlockFile* file, const std::string& name);
void Cpu68kLoadState(CNamedBlockFile* file, const std::string& name);
int Cpu68kIRQAckTrampoline(int level);

// The save record of the live context, as written into the block (little-endian words).
void Cpu68kBuildSaveRecord(uint8_t (&record)[Cpu68kSaveRecordSize]);
void Cpu68kApplySaveRecord(const uint8_t (&record)[Cpu68kSaveRecordSize]);

// The bus the live context reaches memory through. It is never null: with no board bus
// attached, a bus that reads all ones and drops writes stands in.
extern IBus* g_cpu68kCurrentBus;

#include "CPU/Bus.h"

inline uint32_t Cpu68kBusRead8(uint32_t address) { return g_cpu68kCurrentBus->Read8(address); }
inline uint32_t Cpu68kBusRead16(uint32_t address) { return g_cpu68kCurrentBus->Read16(address); }
inline uint32_t Cpu68kBusRead32(uint32_t address) { return g_cpu68kCurrentBus->Read32(address); }
inline void Cpu68kBusWrite8(uint32_t address, uint32_t value) { g_cpu68kCurrentBus->Write8(address, uint8_t(value)); }
inline void Cpu68kBusWrite16(uint32_t address, uint32_t value) { g_cpu68kCurrentBus->Write16(address, uint16_t(value)); }
inline void Cpu68kBusWrite32(uint32_t address, uint32_t value) { g_cpu68kCurrentBus->Write32(address, value); }
