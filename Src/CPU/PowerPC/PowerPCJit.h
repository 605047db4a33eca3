#pragma once
// The x86-64 translator ("x64 hybrid JIT"): guest code in RAM and CROM runs as cached
// blocks of host code; whatever a block does not translate it hands to the interpreter's
// handlers. These are the core's hooks into it and the pieces its own files share.

#include "CPU/PowerPC/PowerPC.h"

#include <climits>
#include <cstddef>
#include <cstdint>

bool PowerPCJitInit();
void PowerPCJitResetCache();
void PowerPCJitSetFastMemory(const PowerPCFastMemory* memory);
void PowerPCJitRun();
bool PowerPCJitIsSetUp();
bool PowerPCJitHasCodeCache();
bool PowerPCJitIsOn();
void PowerPCJitSetDefaultMode(bool on);
void PowerPCJitSetCurrentMode(bool on);

struct PowerPCJitBlock
{
  uint32_t address;
  uint32_t generation;
  uint32_t pageWrites;
  uint32_t flags;
  uint32_t loopBranch;
  uint64_t executions;
  uint16_t count;
  uint16_t native;
  uint16_t helper;
  uint16_t codeSize;
  void (*code)();
  // The slot that was looked up after this block the last time, with the key of that
  // lookup (validity epoch << 32 | address): the dispatch stub runs it without a lookup
  // while no block has been dropped since. Key 0 matches nothing.
  PowerPCJitBlock* next;
  uint64_t nextKey;
  int64_t cycles; // the instruction count, compared whole with the cycles left
};
// The slot of no block: the dispatch stub's start and the hint of every new or emptied slot.
extern PowerPCJitBlock g_jitNoBlock __attribute__((visibility("hidden")));

constexpr uint32_t kJitFlagLoop = 1;        // ends in a bc to itself or backwards
constexpr uint32_t kJitFlagHelperStore = 2; // a handler of the block may store
constexpr uint32_t kJitFlagTracksLoop = 4;  // ends in a wait-loop branch, whose taken exit consults the tracker
constexpr int kJitMaxInstructions = 64;
constexpr uint32_t kJitRamSize = 0x800000;
constexpr int kJitRamSets = 8192;
constexpr int kJitCromSets = 2048;
constexpr int kJitWays = 4;
constexpr int kJitPages = 2048;

// An exit of a block whose next address is a constant: a jump that starts out leading to
// a request for a link and is patched to lead straight into the successor's code once
// that is translated. Offsets are from the start of the block's code.
struct PowerPCJitLinkExit
{
  uint32_t jumpField;  // the 32-bit displacement of the jump that a link patches
  uint32_t requestImm; // the site number that the request path hands to the run loop
  uint32_t target;     // the guest address the exit leads to
};
constexpr int kJitMaxLinkExits = 8;
// The bytes of a block's link entry (cmp r11, count; jl rel32), which precede the code the
// dispatch stub calls; a link leads there.
constexpr uint32_t kJitLinkEntry = 10;

// What the translation of one block tells the cache besides its code.
struct PowerPCJitTranslation
{
  uint32_t flags;
  uint32_t loopBranch;
  int native;
  int helper;
  uint32_t entry; // where the code called by the dispatch stub starts
  PowerPCJitLinkExit links[kJitMaxLinkExits];
  int linkCount;
};

// Process-wide translator state shared by its files.
struct PowerPCJitGlobals
{
  PowerPCFastMemory fastMemory; // read by generated code at every block entry
  bool initialised;
  bool setUp;
  bool enabled;
  bool verify;
  uint32_t ramGeneration;
  uint32_t cromGeneration;
  uint32_t flushRequest;
  uint32_t mmioFlag;
  // Raised whenever blocks may stop being live (a generation or a page's write count moves)
  // and when a slot is filled, so that a successor hint recorded before is no longer trusted.
  uint64_t epoch;
  // The cycles that translated code must leave unspent so that no block crosses the
  // decrementer threshold: r11 holds the cycles left minus this while blocks run.
  int64_t reserve;
  // Taken from r11 after every call that translated code makes, so that the dispatch stub's
  // fit test fails and it looks again at what a call may change (halt, flush request,
  // decrementer threshold, fast-memory record). Its low half is 0: the cycles left stay
  // in r11d.
  int64_t callMark = int64_t(1) << 40;
  // The compare results that a cmov takes straight from memory.
  int32_t crLess = 8;
  int32_t crEqual = 2;
  // The cycles left at which the dispatch stub stops in any case (the lowest reserve it
  // keeps): verification runs one block at a time through the stub with it.
  int64_t stopAt = INT64_MIN;
  // Whether blocks get exits that can be linked (the cache is writable while it runs and
  // the globals lie near the state), and the exit that last asked for a link (its site
  // number + 1; 0: none). The run loop makes the link the next time it gets control.
  bool linking;
  uint32_t linkRequest;
  uint32_t pageWrites[kJitPages];
};

extern PowerPCJitGlobals g_jit __attribute__((visibility("hidden")));

// executed counts the runs of blocks that have left the tables; the slots count their own.
struct PowerPCJitStatistics
{
  uint64_t translated, executed, helperCalls, smcFlushes, storeFlushes, icbiFlushes, idleSkips;
  uint64_t checked, failed, untranslatable;
  uint64_t linksMade, linksUnpatched;
  uint32_t lastUntranslatable;
  uint32_t pageStores[kJitPages];
  uint32_t smcMessages;
  uint32_t countMismatches;
};
extern PowerPCJitStatistics g_jitStats __attribute__((visibility("hidden")));
// Every block run so far.
uint64_t PowerPCJitExecutedBlocks();

PowerPCJitBlock* PowerPCJitLookupBlock(uint32_t pc);
const uint32_t* PowerPCJitFetchCode(uint32_t address, uint32_t& last);
bool PowerPCJitEndsBlock(uint32_t word);
bool PowerPCJitCompileBlock(PowerPCJitBlock& slot, uint32_t pc, const uint32_t words[], const uint32_t addresses[], int count);
// Produces a block's code in the scratch buffer; returns its length, 0 on failure.
size_t PowerPCJitTranslateBlock(uint32_t pc, const uint32_t words[], const uint32_t addresses[], int count,
                                PowerPCJitTranslation& result, const uint8_t*& code, uint64_t* executions = nullptr);
void PowerPCJitCountUntranslatable(uint32_t address);

// The run-loop stubs (PowerPCJitDispatch.cpp): code produced into a buffer, 0 on failure.
size_t PowerPCJitEmitEnter(uint8_t* buffer, size_t capacity);
size_t PowerPCJitEmitDispatch(uint8_t* buffer, size_t capacity);
// Runs one block from C++.
void PowerPCJitCallBlock(const PowerPCJitBlock& block);
// The drop of every RAM block that an executed icbi asks for.
void PowerPCJitApplyFlushRequest();
// The wait-loop skip proper, called by a loop candidate's exit when the quick checks
// cannot decide.
extern "C" void PowerPCJitDispatchIdle();
void PowerPCJitSetFetchForNPC();

// Runs the block of NPC, which fits the cycle budget, and nothing after it, through the
// same dispatch stub as every other run (verification).
void PowerPCJitRunOneBlock(const PowerPCJitBlock& block);

// Direct links between blocks (PowerPCJitLink.cpp). A link leads from a block's exit
// straight into the code of a live block; whatever makes that block stop being live
// unpatches it first, so translated code never jumps into a dropped block.
// The links of the block that an exit asks for, made from the run loop (no block running).
extern "C" void PowerPCJitMakeRequestedLink();
// Records the link exits of a block just placed at code (in a writable cache) and writes
// their site numbers into its request paths.
void PowerPCJitAddLinkExits(const PowerPCJitLinkExit exits[], int count, uint8_t* code);
void PowerPCJitUnlinkSlot(const PowerPCJitBlock& slot);
void PowerPCJitUnlinkPage(uint32_t page);
void PowerPCJitUnlinkRam();
// Every block is gone with the code cache: no link remains to unpatch.
void PowerPCJitForgetLinks();

// Code maps in PowerPCJitCodeMap.h, verification in PowerPCJitVerify.h, statistics and block dumps in PowerPCJitReport.h.
const PowerPCJitBlock* PowerPCJitBlockTable(bool crom, int& slots);
// The slots filled since the tables were last emptied (every slot that holds a block).
const PowerPCJitBlock* const* PowerPCJitFilledSlots(size_t& count);
size_t PowerPCJitCacheUsed();
size_t PowerPCJitCacheSize();
