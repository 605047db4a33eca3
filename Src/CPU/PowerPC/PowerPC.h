#pragma once
// The board's PowerPC 603e. There is one processor per process, driven through the free
// functions below; the board configures it, attaches its bus and fetch regions, and runs
// it in cycle slices.

#include <cstdint>

class IBus;
class CNamedBlockFile;

struct PowerPCConfig
{
  uint32_t processorVersion;  // copied into PVR: 0x71202 or 0x60103 on the board
  uint32_t busMultiplierCode; // bits 4-7 whole number, bits 0-3 tenths of the core-to-bus ratio
  uint32_t busFrequencyIndex; // 0-8: 16, 20, 25, 33, 40, 50, 60, 66, 75 MHz
};

// One entry of the instruction-fetch table; the table ends with a null host pointer.
// Guest code is held as 32-bit words in host byte order.
struct PowerPCFetchRegion
{
  uint32_t first;
  uint32_t last; // inclusive
  const uint32_t* host;
};

struct PowerPCFastMemory
{
  uint8_t* ramRead;
  uint8_t* ramWrite;
  uint8_t* crom;
  uint8_t* cromBank;
};

using PowerPCHandler = void (*)(uint32_t word);

void PowerPCInit(const PowerPCConfig& config);
void PowerPCAttachBus(IBus* bus);
void PowerPCSetFetchRegions(const PowerPCFetchRegion* regions);
void PowerPCSetFastMemory(const PowerPCFastMemory* memory);
void PowerPCReset();
int PowerPCRun(int cycles);
void PowerPCSetTimebaseDivisor(int cyclesPerTick);
int PowerPCGetBusMultiplier();
uint32_t PowerPCGetCoreFrequency();
void PowerPCSetIRQLine(int state);
uint32_t PowerPCGetPC();
uint32_t PowerPCGetLR();
void PowerPCSaveState(CNamedBlockFile* file);
void PowerPCLoadState(CNamedBlockFile* file);
void PowerPCReportStatistics();
void PowerPCSetJitMode(bool requested);
void PowerPCJitFlush();
// Drops translated code that a store of size bytes at address overwrites. The core calls
// it for its own stores into RAM; the board calls it for its devices' writes into RAM.
void PowerPCJitOnStore(uint32_t address, uint32_t size);
