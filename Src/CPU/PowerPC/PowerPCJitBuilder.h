#pragma once
// The working record of one block translation and the emitting steps that the
// translator's files share.

#include "CPU/PowerPC/PowerPCJit.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "CPU/PowerPC/X64Emitter.h"

#include <cstddef>
#include <cstdint>

// Positions of the processor state's fields, addressed through rbx in generated code.
namespace JitField
{
  constexpr int32_t GPR(uint32_t n) { return static_cast<int32_t>(offsetof(PowerPCState, GPR) + 4 * n); }
  constexpr int32_t CR(uint32_t f) { return static_cast<int32_t>(offsetof(PowerPCState, CR) + f); }
  constexpr int32_t FPR(uint32_t n) { return static_cast<int32_t>(offsetof(PowerPCState, FPR) + 8 * n); }
  constexpr int32_t FPRHigh(uint32_t n) { return FPR(n) + 4; }
  constexpr int32_t SPRG(uint32_t n) { return static_cast<int32_t>(offsetof(PowerPCState, SPRG) + 4 * n); }
  constexpr int32_t PC = offsetof(PowerPCState, PC);
  constexpr int32_t NPC = offsetof(PowerPCState, NPC);
  constexpr int32_t LR = offsetof(PowerPCState, LR);
  constexpr int32_t CTR = offsetof(PowerPCState, CTR);
  constexpr int32_t XER = offsetof(PowerPCState, XER);
  constexpr int32_t FPSCR = offsetof(PowerPCState, FPSCR);
  constexpr int32_t Halted = offsetof(PowerPCState, halted);
  constexpr int32_t Remaining = offsetof(PowerPCState, remainingCycles);
}

// The out-of-line part of one load or store (its CROM and bus paths), emitted after the
// block's exits so that the RAM path runs straight through.
struct PowerPCJitColdAccess
{
  uint64_t toSlow[4];
  int slowCount;
  uint64_t toCrom; // 0: a store, which has no CROM path
  uint64_t done;   // where the fast path completes the instruction
  uint64_t next;   // the next instruction
  uint32_t address;
  int kind;
  int32_t stubCycles;
  uint32_t tail; // how the instruction completes (PowerPCJitMemory.cpp)
  uint64_t toCode;   // a store into a granule that holds translated code (0: none)
  uint64_t codeBack; // where the store goes on after dropping that code
  uint64_t toPage;   // a store into a page that may hold code or is not RAM (0: none)
};

struct PowerPCJitBuilder
{
  static constexpr int kMaxFixups = 2048;
  static constexpr int kMaxExits = 72;
  static constexpr int kMaxStubs = 256;

  struct Fixup
  {
    uint64_t field;
    uint64_t target;
  };
  struct Stub
  {
    uint64_t field;
    int32_t cycles;
  };

  explicit PowerPCJitBuilder(uint8_t* buffer, uint64_t capacity) : e(buffer, capacity) {}

  // A jump whose 32-bit field must reach target; target may be set later with Bind.
  void AddFixup(uint64_t field, uint64_t target);
  uint64_t Here() const { return e.Length(); }
  void Bind(uint64_t field) { AddFixup(field, Here()); }
  // A jmp to the normal exit.
  void AddExit();
  // A jump (cc -1: jmp) to a stub that charges the instructions up to upTo and leaves.
  void AddExitStub(int upTo, int cc = -1);
  void AddExitStubCharging(int32_t cycles, int cc);

  CX64Emitter e;
  Fixup fixups[kMaxFixups];
  int fixupCount = 0;
  uint32_t blockAddress = 0;
  int count = 0;
  int index = 0;
  int charged = 0;
  int native = 0;
  int helper = 0;
  uint64_t exits[kMaxExits];
  int exitCount = 0;
  Stub stubs[kMaxStubs];
  int stubCount = 0;
  PowerPCJitColdAccess cold[kJitMaxInstructions];
  int coldCount = 0;
  bool ended = false;
  // The CR field whose compare left its result in the host flags at the end of the last
  // instruction (-1: none), and that of the instruction before the current one.
  int flagsField = -1;
  bool flagsSigned = false;
  int fusedField = -1;
  // Forwarding of the last result: eax holds GPR eaxGpr where the next instruction starts
  // (-1: nothing known). While an instruction has emitted nothing but loads into other
  // registers (up to pureEnd), a load of that GPR becomes a register move. storedGpr and
  // storedEnd: the GPR eax was last stored into and where that store ended.
  int eaxGpr = -1;
  int available = -1;
  uint64_t pureEnd = 0;
  int storedGpr = -1;
  uint64_t storedEnd = ~0ull;
  bool helperStore = false;
  // The block has already set the wait-loop pass's effect flag on the way here.
  bool effectNoted = false;
  // The block's last branch left through exits of its own (a loop candidate's two ways).
  bool ownExits = false;
  uint32_t flags = 0;
  uint32_t loopBranch = 0;
  // The run counter of the slot the block goes into (null: none), raised at the block's
  // start (however it is entered: from the dispatch stub, a link or its own loop).
  uint64_t* executions = nullptr;
  // The next address when the block's last instruction leaves for a constant one
  // (-1: unknown until run), and the exits that links may patch.
  int64_t exitTarget = -1;
  // Where the dispatch stub enters (after the link entry; 0: the block has none), and the
  // link entry's jump to its way back (0: none).
  uint64_t entry = 0;
  uint64_t bail = 0;
  PowerPCJitLinkExit links[kJitMaxLinkExits];
  int linkCount = 0;
};

// Blocks run on the stack of the stub that called them (entry rsp = 8 mod 16) and make a
// frame only around their calls: the save slots at rsp+0x20 and rsp+0x28, and rsp 16-byte
// aligned at the call.
constexpr int32_t kJitFrameSize = 0x38;

// Emitting steps (PowerPCJitBlock.cpp).
void PowerPCJitLoadGPR(PowerPCJitBuilder& b, int r, uint32_t n);
void PowerPCJitStoreGPR(PowerPCJitBuilder& b, uint32_t n, int r);
// Whether a load of GPR n would become a register move now.
inline bool PowerPCJitForwards(const PowerPCJitBuilder& b, uint32_t n)
{
  return b.Here() == b.pureEnd && static_cast<int>(n) == b.available;
}
// eax still holds the GPR it was last stored into, after code that leaves eax alone.
void PowerPCJitKeepStoredEax(PowerPCJitBuilder& b, uint64_t before);
void PowerPCJitEmitReloadFastMemory(PowerPCJitBuilder& b);
// A store or special-register write follows: the pass of a wait loop that runs it is not
// idle. Emitted once per block, at its first such instruction.
void PowerPCJitEmitNoteEffect(PowerPCJitBuilder& b);
// The translator's globals lie near the processor state in practice: true, with the
// displacement from rbx, when a 32-bit one reaches p.
inline bool PowerPCJitNearState(const void* p, int32_t& displacement)
{
  int64_t d = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(&g_ppc);
  displacement = static_cast<int32_t>(d);
  return d >= INT32_MIN && d <= INT32_MAX;
}
// A block that ends in a backward branch at address (NPC in r9d at its exit): a loop
// candidate of the wait-loop skip.
// A block ending in a branch back to address; tracks: the branch is a wait-loop branch
// (PowerPCIsWaitLoopBranch) whose taken exit consults the wait-loop tracker.
void PowerPCJitMarkLoop(PowerPCJitBuilder& b, uint32_t address, bool tracks);
// Blocks charge cycles to r11, which holds the state's remaining cycles less the reserve
// while translated code runs (marked after a call) and is written back around every call.
// A block leaves with PC in r8d and NPC in r9d; whoever called it writes them back to the
// state. Commit writes them back from inside the block; Read takes them from the state
// where a handler or a bus access set them.
void PowerPCJitEmitCharge(PowerPCJitBuilder& b, int32_t cycles);
void PowerPCJitEmitCommitExit(PowerPCJitBuilder& b);
void PowerPCJitEmitReadExit(PowerPCJitBuilder& b);
void PowerPCJitEmitFrameOpen(PowerPCJitBuilder& b);
void PowerPCJitEmitFrameClose(PowerPCJitBuilder& b);
// The handler of word called straight from the block, with PC and NPC those of address.
void PowerPCJitEmitDirectCall(PowerPCJitBuilder& b, uint32_t word, uint32_t address, PowerPCHandler handler);
void PowerPCJitEmitHelperCall(PowerPCJitBuilder& b, uint32_t word, uint32_t address, PowerPCHandler handler, bool ending, bool direct);
void PowerPCJitEmitFallback(PowerPCJitBuilder& b, uint32_t word, uint32_t address);
void PowerPCJitEmitBranch(PowerPCJitBuilder& b, uint32_t word, uint32_t address, int kind, uint32_t target);
void PowerPCJitEmitCall(PowerPCJitBuilder& b, const void* function);
bool PowerPCJitWritesMemory(uint32_t word);
bool PowerPCJitIsSprAccess(uint32_t word);
PowerPCHandler PowerPCJitHandlerOf(uint32_t word);

// Native translations (PowerPCJitNative.cpp) and loads and stores (PowerPCJitMemory.cpp).
void PowerPCJitTranslate(PowerPCJitBuilder& b, uint32_t word, uint32_t address);
// XER[SO] into r9d, before the host compare whose CR-field tail follows.
void PowerPCJitEmitLoadSO(PowerPCJitBuilder& b);
void PowerPCJitEmitCompareCR(PowerPCJitBuilder& b, uint32_t field, bool isSigned);
void PowerPCJitEmitRecordCR0(PowerPCJitBuilder& b);
// True when the word is floating-point arithmetic that was translated (PowerPCJitFloat.cpp).
bool PowerPCJitTranslateFloat(PowerPCJitBuilder& b, uint32_t word, uint32_t address);
// Emits the out-of-line paths of the block's loads and stores.
void PowerPCJitEmitColdAccesses(PowerPCJitBuilder& b);
// True when the word is a load or store that was translated.
bool PowerPCJitTranslateLoadStore(PowerPCJitBuilder& b, uint32_t word, uint32_t address);

// Called from generated code.
extern "C" int PowerPCJitInterpretOne(PowerPCHandler handler, uint64_t packed, int32_t cycles);
extern "C" int PowerPCJitInterpretIcbi(PowerPCHandler handler, uint64_t packed, int32_t cycles);
