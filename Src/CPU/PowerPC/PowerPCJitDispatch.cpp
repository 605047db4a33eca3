// The host-code half of the run loop. Blocks hold no prologue of their own: they expect
// the processor state in rbx and the fast-memory bases in r12-r15, and return to whoever
// called them. Two stubs, placed once at the front of the code cache, provide that: the
// entry stub calls one block from C++, and the dispatch stub runs block after block while
// each next block is already translated and fits the cycle budget, handing everything
// else (misses, the decrementer threshold, halts, verification) back to PowerPCJitRun.

#include "CPU/PowerPC/PowerPCJitBuilder.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"

#include <cstddef>

using namespace X64;

namespace
{
  template <typename T> int32_t Distance(const void* from, const T* to)
  {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from));
  }

  template <typename T> bool Near(const void* from, const T* to)
  {
    int64_t d = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
    return d >= INT32_MIN && d <= INT32_MAX;
  }

  void LoadFastMemory(CX64Emitter& e, int base, int32_t disp)
  {
    e.Load64(R12, base, disp + static_cast<int32_t>(offsetof(PowerPCFastMemory, ramRead)));
    e.Load64(R15, base, disp + static_cast<int32_t>(offsetof(PowerPCFastMemory, ramWrite)));
    e.Load64(R13, base, disp + static_cast<int32_t>(offsetof(PowerPCFastMemory, crom)));
    e.Load64(R14, base, disp + static_cast<int32_t>(offsetof(PowerPCFastMemory, cromBank)));
  }

  constexpr int kCopies = 16;

  struct Labels
  {
    static constexpr int kMax = 64 + 3 * kCopies;
    uint64_t field[kMax];
    int label[kMax];
    int count = 0;
    uint64_t at[16] = {};

    void Jump(CX64Emitter& e, int cc, int target)
    {
      uint64_t f = cc < 0 ? e.JmpPlaceholder() : e.JccPlaceholder(cc);
      if (count >= kMax)
      {
        e.Fail();
        return;
      }
      field[count] = f;
      label[count++] = target;
    }
    void Resolve(CX64Emitter& e)
    {
      for (int i = 0; i < count; i++)
        e.Patch32(field[i], static_cast<uint32_t>(static_cast<int32_t>(at[label[i]] - (field[i] + 4))));
    }
  };

  // The field reached with an 8-bit displacement in the hand-encoded call below.
  static_assert(offsetof(PowerPCJitBlock, code) < 128);

  // The state gets the cycles left (r11 less its mark plus the reserve), PC and NPC.
  void CommitState(CX64Emitter& e, int32_t reserve)
  {
    e.MovRR(RAX, R11);
    e.AddRM(RAX, RBX, reserve);
    e.Store32(RBX, JitField::Remaining, RAX);
    e.Store32(RBX, JitField::PC, R8);
    e.Store32(RBX, JitField::NPC, R9);
  }

  // The decrementer threshold in r as one that the cycles left can be compared with: one
  // below 0 lies behind the slice's start (only a damaged state's cycle remainder puts it
  // there), which the interpreter never meets, so it counts as none, like INT32_MAX. Its
  // reserve would be negative and let blocks run past the end of the slice (and the
  // wait-loop skip, which ends the slice at 0 cycles left, never end it).
  void LoadThresholdAhead(CX64Emitter& e, int r, int scratch)
  {
    e.MovImm(scratch, static_cast<uint64_t>(INT32_MAX));
    e.TestRR64(r, r);
    e.CmovRR64(CondS, r, scratch);
  }

  // The frame of both run-loop stubs: the callee-saved registers that translated code
  // uses, then 24 bytes, which leave rsp aligned for calls (six pushes) and hold the key
  // half that a block's exit reads at [rsp+8].
  void OpenStubFrame(CX64Emitter& e)
  {
    e.Push(RBX);
    e.Push(RBP);
    e.Push(R12);
    e.Push(R13);
    e.Push(R14);
    e.Push(R15);
    e.AluImm64(AluSub, RSP, 24);
  }

  void CloseStubFrame(CX64Emitter& e)
  {
    e.AluImm64(AluAdd, RSP, 24);
    e.Pop(R15);
    e.Pop(R14);
    e.Pop(R13);
    e.Pop(R12);
    e.Pop(RBP);
    e.Pop(RBX);
  }

  // r11: the cycles left; rax: the reserve that keeps blocks short of the decrementer
  // threshold (the threshold + 1 while the cycles left lie above it, else 0). Uses rcx
  // and scratch.
  void LoadCyclesAndReserve(CX64Emitter& e, int scratch)
  {
    e.LoadS32To64(R11, RBX, JitField::Remaining);
    e.LoadS32To64(RCX, RBX, static_cast<int32_t>(offsetof(PowerPCState, decThreshold)));
    LoadThresholdAhead(e, RCX, scratch);
    e.MovR64(scratch, RCX);
    e.AluImm64(AluAdd, scratch, 1);
    e.XorRR(RAX, RAX);
    e.CmpRR64(R11, RCX);
    e.CmovRR64(CondG, RAX, scratch);
  }

  enum Label { kTop, kOut, kLeave, kLookup, kCrom, kWays, kHint, kFound, kNoFit, kLook, kCheck, kRun, kLink };

}

// Where the dispatch stub starts and where the hint of a new or emptied slot points: a slot
// of no address that no NPC matches. Its own hint, recorded when the stub starts, is
// trusted only under the epoch it was recorded in, like any other.
PowerPCJitBlock g_jitNoBlock { 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &g_jitNoBlock, 0, 0 };

extern "C" void PowerPCJitDispatchFlush()
{
  PowerPCJitApplyFlushRequest();
}

extern "C" void PowerPCJitDispatchIdle()
{
  bool skipped;
  if (g_jitTestFaults & kJitFaultWaitLoopSkip) [[unlikely]]
  {
    // The fault: every consultation skips, whatever the passes did.
    PowerPCSkipToNextEvent();
    skipped = true;
  }
  else
  {
    skipped = PowerPCIdleSkip(g_ppcTracker);
  }
  if (skipped)
    g_jitStats.idleSkips++;
}

size_t PowerPCJitEmitEnter(uint8_t* buffer, size_t capacity)
{
  CX64Emitter e(buffer, capacity);
  // The frame of the dispatch stub (six pushes and 24 bytes leave rsp aligned for the
  // call): a block's exit reads the slot that runs in rbp and a key half at [rsp+8]. Here
  // rbp is the slot of no block and the key half matches no hint, so the block returns.
  OpenStubFrame(e);
  e.MovImm(RBP, reinterpret_cast<uint64_t>(&g_jitNoBlock));
  e.MovImm(RAX, 0xFFFFFFFF00000000ull);
  e.Store64(RSP, 8, RAX);
  e.MovImm(RBX, reinterpret_cast<uint64_t>(&g_ppc));
  e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.fastMemory));
  LoadFastMemory(e, R10, 0);
  // The block fits the budget, but its own loop and its links go on while the next pass
  // fits: the reserve keeps them short of the decrementer threshold (and of a stop point),
  // as the dispatch stub's does. rdi holds the block's code.
  LoadCyclesAndReserve(e, RDX);
  e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.stopAt));
  e.Load64(RCX, R10, 0);
  e.CmpRR64(RAX, RCX);
  e.CmovRR64(CondL, RAX, RCX);
  e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.reserve));
  e.Store64(R10, 0, RAX);
  e.SubRR64(R11, RAX);
  e.CallReg(RDI);
  e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.reserve));
  e.MovRR(RAX, R11);
  e.AddRM(RAX, R10, 0);
  e.Store32(RBX, JitField::Remaining, RAX);
  e.Store32(RBX, JitField::PC, R8);
  e.Store32(RBX, JitField::NPC, R9);
  CloseStubFrame(e);
  e.Ret();
  return e.Ok() ? e.Length() : 0;
}

size_t PowerPCJitEmitDispatch(uint8_t* buffer, size_t capacity)
{
  // rbx reaches the translator's globals, statistics and tracker as well as the state.
  if (!Near(&g_ppc, &g_jit) || !Near(&g_ppc, &g_jitStats) || !Near(&g_ppc, &g_ppcTracker) || !Near(&g_ppc, &g_ppcIdleSkip))
    return 0;
  CX64Emitter e(buffer, capacity);
  Labels l;
  int ramSlots = 0, cromSlots = 0;
  const PowerPCJitBlock* ram = PowerPCJitBlockTable(false, ramSlots);
  const PowerPCJitBlock* crom = PowerPCJitBlockTable(true, cromSlots);
  constexpr int32_t kSlot = sizeof(PowerPCJitBlock);
  const int32_t jit = Distance(&g_ppc, &g_jit);
  auto field = [](auto member) { return static_cast<int32_t>(member); };

  const int32_t epoch = jit + field(offsetof(PowerPCJitGlobals, epoch));
  const int32_t reserve = jit + field(offsetof(PowerPCJitGlobals, reserve));
  const int32_t linkRequest = jit + field(offsetof(PowerPCJitGlobals, linkRequest));

  // Six pushes and 24 bytes leave rsp aligned for the calls. rbp holds the running slot
  // across the block's call; [rsp+8] holds the validity epoch shifted into the upper half
  // of a hint's key.
  OpenStubFrame(e);
  e.MovImm(RBX, reinterpret_cast<uint64_t>(&g_ppc));
  // Blocks reload these after every call they make, so they stay current from block to block.
  LoadFastMemory(e, RBX, jit + field(offsetof(PowerPCJitGlobals, fastMemory)));

  // rbp: the block that ran last (at first a slot that matches nothing), whose successor
  // hint is tried before the tables. r8d and r9d: PC and NPC as the last block left them;
  // r11: the cycles left less the reserve, the budget that a block's instructions must fit.
  // All three are written back to the state only on the way out and before anything that
  // reads them there.
  e.MovImm(RBP, reinterpret_cast<uint64_t>(&g_jitNoBlock));
  e.Load32(R8, RBX, JitField::PC);
  e.Load32(R9, RBX, JitField::NPC);
  e.LoadS32To64(R11, RBX, JitField::Remaining);
  e.XorRR(RAX, RAX);
  e.Store64(RBX, reserve, RAX);
  l.Jump(e, -1, kLook);

  // A block that does not fit: after a call (r11 marked) everything is looked at again and
  // the budget taken anew; otherwise the slice or the run up to the threshold is over.
  l.at[kNoFit] = e.Length();
  e.MovImm(RAX, static_cast<uint64_t>(-(int64_t(1) << 39)));
  e.CmpRR64(R11, RAX);
  l.Jump(e, CondGE, kOut);

  // After a block that called out: a halt ends the run, an icbi's flush request is
  // applied, a fast-memory record without RAM hands over to the interpreter; then the
  // reserve: threshold + 1 while the threshold lies ahead, else 0. Only a call can move
  // the threshold, and every call marks r11, which brings this back here.
  l.at[kLook] = e.Length();
  CommitState(e, reserve);
  e.CmpMem8Imm(RBX, JitField::Halted, 0);
  l.Jump(e, CondNE, kLeave);
  e.CmpMemImm(RBX, jit + field(offsetof(PowerPCJitGlobals, flushRequest)), 0);
  uint64_t noFlush = e.JccPlaceholder(CondE);
  e.MovImm(RAX, reinterpret_cast<uint64_t>(&PowerPCJitDispatchFlush));
  e.CallReg(RAX);
  e.Load32(R8, RBX, JitField::PC);
  e.Load32(R9, RBX, JitField::NPC);
  e.Patch32(noFlush, static_cast<uint32_t>(static_cast<int32_t>(e.Length() - (noFlush + 4))));
  // A call that emptied the tables (a new RAM base) may leave rbp on an emptied slot: its
  // key 0 matches no NPC's key, and its hint points at the slot of no block.
  e.TestRR64(R12, R12);
  l.Jump(e, CondE, kLeave);
  LoadCyclesAndReserve(e, R10);
  // A stop point above that (verification's one block at a time) raises the reserve.
  e.Load64(RCX, RBX, jit + field(offsetof(PowerPCJitGlobals, stopAt)));
  e.CmpRR64(RAX, RCX);
  e.CmovRR64(CondL, RAX, RCX);
  e.Store64(RBX, reserve, RAX);
  e.SubRR64(R11, RAX);
  e.Load64(RCX, RBX, epoch);
  e.ShlR64Imm(RCX, 32);
  e.Store64(RSP, 8, RCX);

  // The hot path, laid out kCopies times one after the other: each copy has its own
  // indirect call, so that the processor predicts each call from fewer targets (in a loop
  // of two blocks each call always meets the same one) than one shared call would see.
  for (int copy = 0; copy < kCopies; copy++)
  {
    // A hint taken since nothing has been dropped is a live block of its address, and the
    // block runs when its instructions fit the budget; with no cycles left no block fits,
    // so nothing else tests them. Both tests end in one branch (rsi is 0 only when both
    // hold), which the processor handles better here than two; kCheck sorts out which
    // failed. rax: the key of NPC; the lookup reads only its low half.
    if (copy == 0)
      l.at[kTop] = e.Length();
    e.MovRR(RAX, R9);
    e.OrRM64(RAX, RSP, 8);
    e.Load64(RDX, RBP, field(offsetof(PowerPCJitBlock, next)));
    e.Load64(RCX, RBP, field(offsetof(PowerPCJitBlock, nextKey)));
    e.XorRR64(RCX, RAX);
    e.MovR64(RSI, R11);
    e.SubRM64(RSI, RDX, field(offsetof(PowerPCJitBlock, cycles)));
    e.SarR64Imm(RSI, 63);
    e.OrRR64(RSI, RCX);
    l.Jump(e, CondNE, kCheck);
    // Every exit of a block sets PC itself; loop candidates keep the wait-loop tracker in
    // their own exits (the stub runs only when nothing is verified).
    // Blocks count their own runs. A block back from an exit that asks for a link has
    // left its site number.
    if (copy == 0)
      l.at[kRun] = e.Length();
    e.MovR64(RBP, RDX);
    e.Bytes({ 0xFF, 0x52, static_cast<uint8_t>(offsetof(PowerPCJitBlock, code)) }); // call [rdx+code]
    e.CmpMemImm(RBX, linkRequest, 0);
    l.Jump(e, CondNE, kLink);
  }
  l.Jump(e, -1, kTop);

  // The link is made with the state written back (the lookup may translate, and that may
  // drop blocks); then everything is looked at again, as after any call.
  l.at[kLink] = e.Length();
  CommitState(e, reserve);
  e.MovImm(RAX, reinterpret_cast<uint64_t>(&PowerPCJitMakeRequestedLink));
  e.CallReg(RAX);
  e.Load32(R8, RBX, JitField::PC);
  e.Load32(R9, RBX, JitField::NPC);
  e.LoadS32To64(R11, RBX, JitField::Remaining);
  e.SubRM64(R11, RBX, reserve);
  l.Jump(e, -1, kLook);

  l.at[kCheck] = e.Length();
  e.CmpMemReg64(RBP, field(offsetof(PowerPCJitBlock, nextKey)), RAX);
  l.Jump(e, CondNE, kLookup);
  // A live block of pc in rdx, from the hint or the tables.
  l.at[kFound] = e.Length();
  e.CmpRM64(R11, RDX, field(offsetof(PowerPCJitBlock, cycles)));
  l.Jump(e, CondL, kNoFit);
  l.Jump(e, -1, kRun);

  // The tables. RAM: esi the page's write count, edi the generation, rdx the set's first way.
  l.at[kLookup] = e.Length();
  e.AluImm(AluCmp, RAX, static_cast<int32_t>(kJitRamSize));
  l.Jump(e, CondAE, kCrom);
  e.MovRR(RCX, RAX);
  e.ShiftImm(ShShr, RCX, 12);
  e.Load32Scaled4(RSI, RBX, RCX, jit + field(offsetof(PowerPCJitGlobals, pageWrites)));
  e.Load32(RDI, RBX, jit + field(offsetof(PowerPCJitGlobals, ramGeneration)));
  e.MovRR(RCX, RAX);
  e.AluImm(AluAnd, RCX, (kJitRamSets - 1) << 2);
  e.MovImm(RDX, reinterpret_cast<uint64_t>(ram));
  l.at[kWays] = e.Length();
  // rcx = set index x 4; a set is four slots. An empty slot never matches: its
  // generation is 0 and generations start at 1.
  e.ImulImm(RCX, RCX, kSlot);
  e.AddRR64(RDX, RCX);
  for (int w = 0; w < kJitWays; w++)
  {
    int32_t base = w * kSlot;
    uint64_t miss[3];
    e.CmpMemReg(RDX, base + field(offsetof(PowerPCJitBlock, address)), RAX);
    miss[0] = e.JccPlaceholder(CondNE);
    e.CmpMemReg(RDX, base + field(offsetof(PowerPCJitBlock, generation)), RDI);
    miss[1] = e.JccPlaceholder(CondNE);
    e.CmpMemReg(RDX, base + field(offsetof(PowerPCJitBlock, pageWrites)), RSI);
    miss[2] = e.JccPlaceholder(CondNE);
    if (w)
      e.AluImm64(AluAdd, RDX, base);
    l.Jump(e, -1, kHint);
    uint64_t next = e.Length();
    for (uint64_t f : miss)
      e.Patch32(f, static_cast<uint32_t>(static_cast<int32_t>(next - (f + 4))));
  }
  l.Jump(e, -1, kOut);

  l.at[kCrom] = e.Length();
  e.AluImm(AluCmp, RAX, static_cast<int32_t>(0xFF800000));
  l.Jump(e, CondB, kOut);
  e.XorRR(RSI, RSI);
  e.Load32(RDI, RBX, jit + field(offsetof(PowerPCJitGlobals, cromGeneration)));
  e.MovRR(RCX, RAX);
  e.AluImm(AluAnd, RCX, (kJitCromSets - 1) << 2);
  e.MovImm(RDX, reinterpret_cast<uint64_t>(crom));
  l.Jump(e, -1, kWays);

  l.at[kHint] = e.Length();
  e.Store64(RBP, field(offsetof(PowerPCJitBlock, next)), RDX);
  e.Store64(RBP, field(offsetof(PowerPCJitBlock, nextKey)), RAX);
  l.Jump(e, -1, kFound);

  l.at[kOut] = e.Length();
  CommitState(e, reserve);
  l.at[kLeave] = e.Length();
  CloseStubFrame(e);
  e.Ret();
  l.Resolve(e);
  return e.Ok() ? e.Length() : 0;
}
