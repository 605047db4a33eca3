// The translator's set-up, code cache, block tables and run loop.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCJitCodeCache.h"
#include "CPU/PowerPC/PowerPCJitCodeMap.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

PowerPCJitGlobals g_jit;
PowerPCJitStatistics g_jitStats;

namespace
{
  constexpr size_t kCacheSize = 0x4000000;

  int s_modeDefault = -1;
  CJitCodeCache s_cache;
  const uint8_t* s_lastRamRead = nullptr;
  PowerPCJitBlock s_ramBlocks[kJitRamSets * kJitWays];
  PowerPCJitBlock s_cromBlocks[kJitCromSets * kJitWays];
  uint8_t s_victims[kJitRamSets + kJitCromSets];
  // The slots filled since the tables were last emptied: emptying them, counting the runs
  // and the statistics touch only these, not every page of the tables.
  std::vector<PowerPCJitBlock*> s_filled;
  void (*s_enter)(void (*)()) = nullptr;
  void (*s_dispatch)() = nullptr;

  // The only calls from C++ into generated code.
  KESTREL_CALLS_GENERATED_CODE void EnterCode(void (*code)())
  {
    s_enter(code);
  }

  KESTREL_CALLS_GENERATED_CODE void RunDispatchStub()
  {
    s_dispatch();
  }

  // The run-loop stubs go first and stay when the cache is emptied.
  bool PlaceStubs()
  {
    alignas(16) static uint8_t buffer[4096];
    size_t size = PowerPCJitEmitEnter(buffer, sizeof(buffer));
    uint8_t* enter = size ? s_cache.Place(buffer, size) : nullptr;
    if (!enter)
      return false;
    s_enter = reinterpret_cast<void (*)(void (*)())>(enter);
    // Without the dispatch stub every block is run from C++.
    size = PowerPCJitEmitDispatch(buffer, sizeof(buffer));
    uint8_t* dispatch = size ? s_cache.Place(buffer, size) : nullptr;
    s_dispatch = reinterpret_cast<void (*)()>(dispatch);
    s_cache.KeepFront();
    return true;
  }

  // The hit path of the lookup, inlined into the run loop.
  inline PowerPCJitBlock* FindBlock(uint32_t pc)
  {
    PowerPCJitBlock* ways;
    uint32_t generation, pageWrites;
    if (pc < kJitRamSize)
    {
      ways = &s_ramBlocks[((pc >> 2) & (kJitRamSets - 1)) * kJitWays];
      generation = g_jit.ramGeneration;
      pageWrites = g_jit.pageWrites[pc >> 12];
    }
    else if (pc >= 0xFF800000)
    {
      ways = &s_cromBlocks[((pc >> 2) & (kJitCromSets - 1)) * kJitWays];
      generation = g_jit.cromGeneration;
      pageWrites = 0;
    }
    else
    {
      return nullptr;
    }
    for (int w = 0; w < kJitWays; w++)
    {
      PowerPCJitBlock& slot = ways[w];
      if (slot.address == pc && slot.generation == generation && slot.pageWrites == pageWrites && slot.code)
        return &slot;
    }
    return nullptr;
  }

  bool FirstIs(const char* name, char c)
  {
    const char* value = std::getenv(name);
    return value && value[0] == c;
  }

  bool Live(const PowerPCJitBlock& slot, uint32_t generation, uint32_t pageWrites)
  {
    return slot.code && slot.generation == generation && slot.pageWrites == pageWrites;
  }

  bool InRegion(uint32_t address, uint32_t first, uint32_t last)
  {
    return address - first <= last - first;
  }
}

bool PowerPCJitInit()
{
  if (g_jit.initialised)
    return g_jit.setUp;
  g_jit.initialised = true;
  if (FirstIs("TSLR_PPC_JIT", '0'))
    g_jit.enabled = false;
  else if (FirstIs("TSLR_PPC_JIT", '1'))
    g_jit.enabled = true;
  else
    g_jit.enabled = s_modeDefault != 0;
  g_jit.verify = FirstIs("TSLR_PPC_JIT_VERIFY", '1');
  if (FirstIs("TSLR_IDLE_SKIP", '0'))
    g_ppcIdleSkip = false;
  if (!g_jit.enabled)
  {
    LogInfo("PPC: x64 hybrid JIT disabled (C interpreter selected).");
    return false;
  }
  if (!s_cache.Create(kCacheSize) || !PlaceStubs())
  {
    LogError("PPC: x64 hybrid JIT could not allocate %u MB of code cache; using the interpreter.", unsigned(kCacheSize >> 20));
    return false;
  }
  g_jit.ramGeneration = g_jit.cromGeneration = 1;
  g_jit.epoch = 1;
  // Links patch placed code, which needs a cache that stays writable; their request path
  // reaches the globals through the state's register.
  int64_t distance = reinterpret_cast<intptr_t>(&g_jit.linkRequest) - reinterpret_cast<intptr_t>(&g_ppc);
  g_jit.linking = s_cache.IsRwx() && distance >= INT32_MIN && distance <= INT32_MAX && !FirstIs("TSLR_PPC_JIT_LINK", '0');
  PowerPCJitClearCodeMaps();
  g_jit.setUp = true;
  PowerPCJitSetFastMemory(nullptr);
  LogInfo("PPC: x64 hybrid JIT enabled (%u MB %s code cache%s).", unsigned(kCacheSize >> 20), s_cache.IsRwx() ? "RWX" : "W^X",
          g_jit.verify ? ", lockstep verification on" : "");
  return true;
}

bool PowerPCJitIsSetUp() { return g_jit.initialised; }
bool PowerPCJitHasCodeCache() { return g_jit.setUp; }
bool PowerPCJitIsOn() { return g_jit.enabled; }
void PowerPCJitSetDefaultMode(bool on) { s_modeDefault = on ? 1 : 0; }
void PowerPCJitSetCurrentMode(bool on) { g_jit.enabled = on; }
size_t PowerPCJitCacheUsed() { return s_cache.Used(); }
size_t PowerPCJitCacheSize() { return kCacheSize; }

uint64_t PowerPCJitExecutedBlocks()
{
  uint64_t executed = g_jitStats.executed;
  for (const PowerPCJitBlock* slot : s_filled)
    executed += slot->executions;
  return executed;
}

const PowerPCJitBlock* const* PowerPCJitFilledSlots(size_t& count)
{
  count = s_filled.size();
  return s_filled.data();
}

const PowerPCJitBlock* PowerPCJitBlockTable(bool crom, int& slots)
{
  slots = (crom ? kJitCromSets : kJitRamSets) * kJitWays;
  return crom ? s_cromBlocks : s_ramBlocks;
}

void PowerPCJitSetFastMemory(const PowerPCFastMemory* memory)
{
  g_jit.fastMemory = memory ? *memory : PowerPCFastMemory {};
  if (!g_jit.initialised || g_jit.fastMemory.ramRead == s_lastRamRead)
    return;
  s_lastRamRead = g_jit.fastMemory.ramRead;
  if (g_jit.setUp)
    PowerPCJitResetCache();
}

void PowerPCJitResetCache()
{
  if (!s_filled.empty())
  {
    g_jitStats.executed = PowerPCJitExecutedBlocks();
    // An empty slot's hint still points at a slot: the dispatch stub reads through the
    // hint of the block that ran last before it tests the key, and that block may be one
    // that a call from it has just dropped.
    const PowerPCJitBlock empty { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &g_jitNoBlock, 0, 0 };
    for (PowerPCJitBlock* slot : s_filled)
      *slot = empty;
    s_filled.clear();
    PowerPCJitClearCodeMaps();
    std::memset(s_victims, 0, sizeof(s_victims));
  }
  PowerPCJitForgetLinks();
  g_jit.ramGeneration++;
  g_jit.cromGeneration++;
  g_jit.epoch++;
  s_cache.Clear();
  g_jit.flushRequest = 0;
}

const uint32_t* PowerPCJitFetchCode(uint32_t address, uint32_t& last)
{
  if (g_ppc.regionHost && InRegion(address, g_ppc.regionFirst, g_ppc.regionLast))
  {
    last = g_ppc.regionLast;
    return g_ppc.regionHost + (address - g_ppc.regionFirst) / 4;
  }
  if (const PowerPCFetchRegion* region = g_ppc.fetchRegions)
  {
    for (; region->host; region++)
    {
      if (InRegion(address, region->first, region->last))
      {
        last = region->last;
        return region->host + (address - region->first) / 4;
      }
    }
  }
  return nullptr;
}

bool PowerPCJitEndsBlock(uint32_t word)
{
  uint32_t primary = word >> 26, xo = (word >> 1) & 0x3FF;
  switch (primary)
  {
  case 3:
  case 16:
  case 17:
  case 18: return true;
  case 19: return xo == 16 || xo == 50 || xo == 150 || xo == 528;
  case 31: return xo == 4 || xo == 146 || xo == 467 || xo == 982;
  default: return false;
  }
}

void PowerPCJitCountUntranslatable(uint32_t address)
{
  g_jitStats.untranslatable++;
  g_jitStats.lastUntranslatable = address;
}

PowerPCJitBlock* PowerPCJitLookupBlock(uint32_t pc)
{
  bool ram = pc < kJitRamSize;
  if (!ram && pc < 0xFF800000)
  {
    PowerPCJitCountUntranslatable(pc);
    return nullptr;
  }
  uint32_t set = ram ? (pc >> 2) & (kJitRamSets - 1) : (pc >> 2) & (kJitCromSets - 1);
  PowerPCJitBlock* ways = ram ? &s_ramBlocks[set * kJitWays] : &s_cromBlocks[set * kJitWays];
  uint32_t generation = ram ? g_jit.ramGeneration : g_jit.cromGeneration;
  uint32_t pageWrites = ram ? g_jit.pageWrites[pc >> 12] : 0;
  for (int w = 0; w < kJitWays; w++)
  {
    if (ways[w].address == pc && Live(ways[w], generation, pageWrites))
      return &ways[w];
  }

  uint32_t last = 0;
  const uint32_t* host = PowerPCJitFetchCode(pc, last);
  if (!host || pc >= last)
  {
    PowerPCJitCountUntranslatable(pc);
    return nullptr;
  }
  uint32_t words[kJitMaxInstructions], addresses[kJitMaxInstructions];
  int count = 0;
  // A block stops at the end of its fetch region (never wrapping past 0xFFFFFFFC), at a
  // RAM page boundary, after a block-ending instruction or after 64 instructions.
  // The words are taken once, here: a store into a later word of the block while it runs
  // drops the block for the next lookup, but this run goes on with the instruction it was
  // made from, where the interpreter would run the new one. The architecture leaves which
  // one runs open until icbi and isync (which end blocks), qemu does as this does, and
  // verification takes such a store as a known difference and goes on from the
  // translated run.
  for (uint32_t a = pc; count < kJitMaxInstructions; a += 4)
  {
    if (a > last || a < pc || (ram && (a >> 12) != (pc >> 12)))
      break;
    uint32_t word = host[count];
    words[count] = word;
    addresses[count] = a;
    count++;
    if (PowerPCJitEndsBlock(word) || a > last - 4 || a == 0xFFFFFFFC)
      break;
  }
  if (count == 0)
    return nullptr;

  PowerPCJitBlock* slot = nullptr;
  for (int w = 0; w < kJitWays && !slot; w++)
  {
    if (!Live(ways[w], generation, ram ? g_jit.pageWrites[ways[w].address >> 12 & (kJitPages - 1)] : 0))
      slot = &ways[w];
  }
  if (!slot)
  {
    uint8_t& victim = s_victims[ram ? set : kJitRamSets + set];
    slot = &ways[victim & 3];
    victim = static_cast<uint8_t>((victim + 1) & 3);
  }
  if (!PowerPCJitCompileBlock(*slot, pc, words, addresses, count))
  {
    PowerPCJitCountUntranslatable(pc);
    return nullptr;
  }
  if (ram)
    PowerPCJitMarkCode(pc, count);
  return slot;
}

bool PowerPCJitCompileBlock(PowerPCJitBlock& slot, uint32_t pc, const uint32_t words[], const uint32_t addresses[], int count)
{
  PowerPCJitTranslation result {};
  const uint8_t* code = nullptr;
  size_t size = PowerPCJitTranslateBlock(pc, words, addresses, count, result, code, &slot.executions);
  if (!size)
    return false;
  if (!s_cache.Fits(size))
  {
    PowerPCJitResetCache();
    if (!s_cache.Fits(size))
      return false;
  }
  uint8_t* dest = s_cache.Place(code, size);
  if (!dest)
    return false;
  // The block that held the slot goes: no link may lead into it any longer.
  PowerPCJitUnlinkSlot(slot);
  if (g_jit.linking)
    PowerPCJitAddLinkExits(result.links, result.linkCount, dest);
  if (!slot.code)
    s_filled.push_back(&slot);
  bool ram = pc < kJitRamSize;
  slot.address = pc;
  slot.generation = ram ? g_jit.ramGeneration : g_jit.cromGeneration;
  slot.pageWrites = ram ? g_jit.pageWrites[pc >> 12] : 0;
  slot.flags = result.flags;
  slot.loopBranch = result.loopBranch;
  g_jitStats.executed += slot.executions;
  slot.executions = 0;
  slot.count = static_cast<uint16_t>(count);
  slot.native = static_cast<uint16_t>(result.native);
  slot.helper = static_cast<uint16_t>(result.helper);
  size -= result.entry;
  slot.codeSize = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  slot.code = reinterpret_cast<void (*)()>(dest + result.entry);
  slot.cycles = count;
  slot.next = &g_jitNoBlock;
  slot.nextKey = 0;
  g_jit.epoch++;
  g_jitStats.translated++;
  return true;
}

void PowerPCJitCallBlock(const PowerPCJitBlock& block)
{
  EnterCode(block.code);
}

void PowerPCJitRunOneBlock(const PowerPCJitBlock& block)
{
  if (!s_dispatch)
  {
    PowerPCJitCallBlock(block);
    return;
  }
  // The block fits the budget, so the stub runs it and finds no cycles left for another.
  g_jit.stopAt = g_ppc.remainingCycles - block.cycles;
  RunDispatchStub();
  g_jit.stopAt = INT64_MIN;
}

void PowerPCJitApplyFlushRequest()
{
  g_jitStats.icbiFlushes++;
  g_jitStats.smcFlushes++;
  PowerPCJitUnlinkRam();
  g_jit.ramGeneration++;
  g_jit.epoch++;
  PowerPCJitClearCodeMaps();
  g_jit.flushRequest = 0;
}

void PowerPCJitSetFetchForNPC()
{
  uint32_t npc = g_ppc.NPC;
  if (g_ppc.regionHost && InRegion(npc, g_ppc.regionFirst, g_ppc.regionLast))
    g_ppc.fetch = g_ppc.regionHost + (npc - g_ppc.regionFirst) / 4;
  else
    PowerPCChangePC(npc);
}

void PowerPCJitRun()
{
  // The wait-loop tracker is the slice's (PowerPCRun), shared with the interpreter: the
  // interpreted stretches and single steps below consult it at the same branches as
  // translated loops do.
  if (g_ppc.remainingCycles <= 0)
    return;
  const bool verify = g_jit.verify;
  // Verification runs its blocks one at a time, through the same stub.
  const bool dispatch = !verify && s_dispatch;
  // The fetch pointer is brought up to NPC only where the interpreter takes over and when
  // the slice ends; translated blocks never read it.
  for (;;)
  {
    if (g_ppc.halted)
      return;
    if (!g_jit.fastMemory.ramRead)
    {
      PowerPCJitSetFetchForNPC();
      if (!g_ppc.halted)
        PowerPCInterpret();
      return;
    }
    if (dispatch)
    {
      RunDispatchStub();
      if (g_ppc.halted)
        return;
      if (g_ppc.remainingCycles <= 0)
      {
        PowerPCJitSetFetchForNPC();
        return;
      }
      if (!g_jit.fastMemory.ramRead)
        continue;
    }
    uint32_t pc = g_ppc.NPC;
    PowerPCJitBlock* block = FindBlock(pc);
    if (!block)
      block = PowerPCJitLookupBlock(pc);
    if (!block)
    {
      PowerPCJitSetFetchForNPC();
      if (!g_ppc.halted)
        PowerPCInterpret();
      return;
    }
    int32_t remaining = g_ppc.remainingCycles, threshold = g_ppc.decThreshold;
    // A threshold below 0 lies behind the slice: only the cycles left bound it.
    int32_t budget = threshold >= 0 && remaining > threshold ? remaining - threshold - 1 : remaining;
    if (block->count > budget) [[unlikely]]
    {
      PowerPCJitSetFetchForNPC();
      if (g_ppc.halted)
        return;
      if (remaining <= threshold)
      {
        PowerPCInterpret();
        return;
      }
      // Step up to the decrementer threshold so that the step reaching it takes the
      // interrupt (a step may skip a wait up to just before it).
      while (g_ppc.remainingCycles > g_ppc.decThreshold && g_ppc.remainingCycles > 0)
      {
        PowerPCStep();
        if (g_ppc.halted)
          return;
      }
    }
    else
    {
      g_ppc.PC = pc;
      if (verify) [[unlikely]]
      {
        uint32_t words[kJitMaxInstructions];
        uint32_t last = 0;
        int n = 0;
        const uint32_t* host = PowerPCJitFetchCode(pc, last);
        for (; host && n < block->count && pc + 4u * uint32_t(n) <= last; n++)
          words[n] = host[n];
        PowerPCJitVerifyBlock(*block, words, n);
      }
      else
      {
        // Loop candidates keep the wait-loop tracker in their own exits.
        PowerPCJitCallBlock(*block);
      }
      if (g_jit.linkRequest)
        PowerPCJitMakeRequestedLink();
      if (g_ppc.halted)
        return;
      if (g_jit.flushRequest) [[unlikely]]
        PowerPCJitApplyFlushRequest();
    }
    if (g_ppc.remainingCycles <= 0)
    {
      PowerPCJitSetFetchForNPC();
      return;
    }
  }
}
