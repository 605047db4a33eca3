// Per-board 68000 contexts, the bus binding and the 68000's part of a save state.

#include "CPU/68K/68K.h"

#include "CPU/Bus.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// Stands in while no board bus is attached, so that a stray access reads all ones
// instead of following a null pointer.
class CNoBus : public IBus
{
};

CNoBus s_noBus;
Cpu68kIrqAckCallback s_currentAck = nullptr;

// One bracket at a time on the one live core. Recursive so that a bracket opened from
// inside another on the same thread does not deadlock.
std::recursive_mutex s_bracketLock;

struct COuterBracket
{
  Core68kContext Core;
  IBus* Bus;
  Cpu68kIrqAckCallback Ack;
  int32_t Remaining;
  int32_t Initial;
};

thread_local int t_bracketDepth = 0;
thread_local std::vector<COuterBracket> t_outerBrackets;

void PutWord(uint8_t* out, uint32_t value)
{
  out[0] = uint8_t(value);
  out[1] = uint8_t(value >> 8);
  out[2] = uint8_t(value >> 16);
  out[3] = uint8_t(value >> 24);
}

uint32_t GetWord(const uint8_t* in)
{
  return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}

} // namespace

extern int32_t g_core68kRemainingCycles;
extern int32_t g_core68kInitialCycles;

IBus* g_cpu68kCurrentBus = &s_noBus;

Cpu68kContext::Cpu68kContext() : Core(), Bus(nullptr), IrqAckCallback(nullptr) { std::memset(&Core, 0, sizeof(Core)); }

Cpu68kContext::~Cpu68kContext()
{
  Bus = nullptr;
  IrqAckCallback = nullptr;
}

int Cpu68kInit()
{
  Core68kInit();
  Core68kSetCpuType(1);
  Core68kSetIntAckCallback(Cpu68kIRQAckTrampoline);
  g_cpu68kCurrentBus = &s_noBus;
  LogDebug("Initialized 68K\n");
  return 0;
}

void Cpu68kAttachBus(IBus* bus)
{
  g_cpu68kCurrentBus = bus ? bus : &s_noBus;
  LogDebug("Attached bus to 68K\n");
}

void Cpu68kSetIRQAckCallback(Cpu68kIrqAckCallback callback) { s_currentAck = callback; }

void Cpu68kSetContext(const Cpu68kContext& context)
{
  s_bracketLock.lock();
  if (t_bracketDepth > 0)
  {
    COuterBracket outer;
    Core68kGetContext(&outer.Core);
    outer.Bus = g_cpu68kCurrentBus;
    outer.Ack = s_currentAck;
    outer.Remaining = g_core68kRemainingCycles;
    outer.Initial = g_core68kInitialCycles;
    t_outerBrackets.push_back(outer);
  }
  ++t_bracketDepth;
  s_currentAck = context.IrqAckCallback;
  g_cpu68kCurrentBus = context.Bus ? context.Bus : &s_noBus;
  Core68kSetContext(&context.Core);
}

void Cpu68kGetContext(Cpu68kContext& context)
{
  context.IrqAckCallback = s_currentAck;
  context.Bus = g_cpu68kCurrentBus == &s_noBus ? nullptr : g_cpu68kCurrentBus;
  Core68kGetContext(&context.Core);
  if (t_bracketDepth == 0)
    return; // a look at the live context outside any bracket
  --t_bracketDepth;
  if (!t_outerBrackets.empty() && t_bracketDepth > 0)
  {
    const COuterBracket& outer = t_outerBrackets.back();
    Core68kSetContext(&outer.Core);
    g_cpu68kCurrentBus = outer.Bus;
    s_currentAck = outer.Ack;
    g_core68kRemainingCycles = outer.Remaining;
    g_core68kInitialCycles = outer.Initial;
    t_outerBrackets.pop_back();
  }
  s_bracketLock.unlock();
}

void Cpu68kReset()
{
  Core68kPulseReset();
  LogDebug("68K reset\n");
}

int Cpu68kRun(int cycles) { return Core68kExecute(cycles); }

void Cpu68kSetIRQ(int level) { Core68kSetIRQ(level); }

uint32_t Cpu68kGetPC() { return Core68kGetRegister(nullptr, Core68kRegPC); }

int Cpu68kIRQAckTrampoline(int level)
{
  if (s_currentAck)
    return s_currentAck(level);
  Core68kSetIRQ(0);
  return -1;
}

void Cpu68kBuildSaveRecord(uint8_t (&record)[Cpu68kSaveRecordSize])
{
  Core68kContext live;
  Core68kGetContext(&live);
  PutWord(record + 0, live.IntLevel);
  PutWord(record + 4, live.InterruptCycles);
  PutWord(record + 8, live.Stopped);
  for (int i = 0; i <= 30; ++i)
    PutWord(record + 12 + 4 * i, Core68kGetRegister(&live, i));
}

void Cpu68kApplySaveRecord(const uint8_t (&record)[Cpu68kSaveRecordSize])
{
  Core68kContext live;
  Core68kGetContext(&live);
  // A request level outside 0-7 would select a vector beyond the table; a save state
  // is outside input, so only the level's own bits are taken.
  live.IntLevel = GetWord(record + 0) & 0x700;
  live.InterruptCycles = GetWord(record + 4);
  live.Stopped = GetWord(record + 8);
  Core68kSetContext(&live);
  for (int i = 0; i <= 30; ++i)
    Core68kSetRegister(i, GetWord(record + 12 + 4 * i));
}

void Cpu68kSaveState(CNamedBlockFile* file, const std::string& name)
{
  uint8_t record[Cpu68kSaveRecordSize];
  Cpu68kBuildSaveRecord(record);
  file->StartBlock(name, "Src/CPU/68K/68K");
  file->WriteBytes(record, Cpu68kSaveRecordSize);
}

void Cpu68kLoadState(CNamedBlockFile* file, const std::string& name)
{
  uint8_t record[Cpu68kSaveRecordSize];
  // A block cut short is treated like a missing one: nothing half-loaded.
  if (file->SeekBlock(name) != 0 || file->ReadBytes(record, Cpu68kSaveRecordSize) != Cpu68kSaveRecordSize)
  {
    LogError("Unable to load 68K state. Save state file is corrupt.");
    return;
  }
  Cpu68kApplySaveRecord(record);
}
