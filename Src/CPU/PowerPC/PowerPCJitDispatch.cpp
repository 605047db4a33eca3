// The host-code half of the run loop. Blocks hold no prologue of their own: they expect
// the processor state in rbx and the fast-memory bases in r12-r15, and return to whoever
// called them. Two stubs, placed once at the front of the code cache, provide that: the
// entry stub calls one block from C++, and the dispatch stub runs block after block while
// each next block is already translated and fits the cycle budget, handing everything
// else (misses, the decrementer threshold, halts, verification) back to PowerPCJitRun.

#include "CPU/PowerPC/PowerPCJitBuilder.h"

#include <cstddef>

using namespace X64;

PowerPCIdleTracker g_jitTracker;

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

  void LoadFastMemory(CX64Emitter& e, int base)
  {
    e.Load64(R12, base, offsetof(PowerPCFastMemory, ramRead));
    e.Load64(R15, base, offsetof(PowerPCFastMemory, ramWrite));
    e.Load64(R13, base, offsetof(PowerPCFastMemory, crom));
    e.Load64(R14, base, offsetof(PowerPCFastMemory, cromBank));
  }

  struct Labels
  {
    static constexpr int kMax = 32;
    uint64_t field[kMax];
    int label[kMax];
    int count = 0;
    uint64_t at[8] = {};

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

  enum Label { kTop, kOut, kCrom, kWays, kFound, kNext, kLoopDone, kIdleCall };
}

extern "C" void PowerPCJitDispatchFlush()
{
  PowerPCJitApplyFlushRequest();
}

extern "C" void PowerPCJitDispatchIdle()
{
  if (PowerPCIdleSkip(g_jitTracker))
    g_jitStats.idleSkips++;
}

size_t PowerPCJitEmitEnter(uint8_t* buffer, size_t capacity)
{
  CX64Emitter e(buffer, capacity);
  // Five pushes leave rsp 16-byte aligned, so the call gives the block the alignment of a
  // function entry.
  e.Push(RBX);
  e.Push(R12);
  e.Push(R13);
  e.Push(R14);
  e.Push(R15);
  e.MovImm(RBX, reinterpret_cast<uint64_t>(&g_ppc));
  e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.fastMemory));
  LoadFastMemory(e, R10);
  e.CallReg(RDI);
  e.Pop(R15);
  e.Pop(R14);
  e.Pop(R13);
  e.Pop(R12);
  e.Pop(RBX);
  e.Ret();
  return e.Ok() ? e.Length() : 0;
}

size_t PowerPCJitEmitDispatch(uint8_t* buffer, size_t capacity)
{
  // rbp holds the translator's globals; the statistics and tracker are reached from it.
  if (!Near(&g_jit, &g_jitStats) || !Near(&g_jit, &g_jitTracker) || !Near(&g_jit, &g_ppcIdleSkip))
    return 0;
  CX64Emitter e(buffer, capacity);
  Labels l;
  int ramSlots = 0, cromSlots = 0;
  const PowerPCJitBlock* ram = PowerPCJitBlockTable(false, ramSlots);
  const PowerPCJitBlock* crom = PowerPCJitBlockTable(true, cromSlots);
  constexpr int32_t kSlot = sizeof(PowerPCJitBlock);
  constexpr int32_t kTrackerPass = offsetof(PowerPCIdleTracker, passCount);
  constexpr int32_t kTrackerBackOff = offsetof(PowerPCIdleTracker, backOff);
  constexpr int32_t kTrackerTarget = offsetof(PowerPCIdleTracker, lastTarget);
  const int32_t tracker = Distance(&g_jit, &g_jitTracker);

  // Six pushes and 8 bytes leave rsp aligned for the calls; [rsp] keeps the running slot.
  e.Push(RBX);
  e.Push(RBP);
  e.Push(R12);
  e.Push(R13);
  e.Push(R14);
  e.Push(R15);
  e.AluImm64(AluSub, RSP, 8);
  e.MovImm(RBX, reinterpret_cast<uint64_t>(&g_ppc));
  e.MovImm(RBP, reinterpret_cast<uint64_t>(&g_jit));

  // Between blocks: every call may have switched banks or remapped memory.
  l.at[kTop] = e.Length();
  LoadFastMemory(e, RBP);
  e.CmpMem8Imm(RBX, JitField::Halted, 0);
  l.Jump(e, CondNE, kOut);
  e.TestRR64(R12, R12);
  l.Jump(e, CondE, kOut);
  e.Load32(RAX, RBX, JitField::NPC);
  e.AluImm(AluCmp, RAX, static_cast<int32_t>(kJitRamSize));
  l.Jump(e, CondAE, kCrom);
  // RAM: r8d the page's write count, r9d the generation, rdx the set's first way.
  e.MovRR(RCX, RAX);
  e.ShiftImm(ShShr, RCX, 12);
  e.ShiftImm(ShShl, RCX, 2);
  e.AddRR64(RCX, RBP);
  e.Load32(R8, RCX, offsetof(PowerPCJitGlobals, pageWrites));
  e.Load32(R9, RBP, offsetof(PowerPCJitGlobals, ramGeneration));
  e.MovRR(RCX, RAX);
  e.AluImm(AluAnd, RCX, (kJitRamSets - 1) << 2);
  e.MovImm(RDX, reinterpret_cast<uint64_t>(ram));
  l.Jump(e, -1, kWays);

  l.at[kCrom] = e.Length();
  e.AluImm(AluCmp, RAX, static_cast<int32_t>(0xFF800000));
  l.Jump(e, CondB, kOut);
  e.XorRR(R8, R8);
  e.Load32(R9, RBP, offsetof(PowerPCJitGlobals, cromGeneration));
  e.MovRR(RCX, RAX);
  e.AluImm(AluAnd, RCX, (kJitCromSets - 1) << 2);
  e.MovImm(RDX, reinterpret_cast<uint64_t>(crom));

  // rcx = set index x 4; a set is four slots.
  l.at[kWays] = e.Length();
  e.ImulImm(RCX, RCX, kSlot);
  e.AddRR64(RDX, RCX);
  for (int w = 0; w < kJitWays; w++)
  {
    int32_t base = w * kSlot;
    uint64_t miss[4];
    e.CmpMemReg(RDX, base + static_cast<int32_t>(offsetof(PowerPCJitBlock, address)), RAX);
    miss[0] = e.JccPlaceholder(CondNE);
    e.CmpMemReg(RDX, base + static_cast<int32_t>(offsetof(PowerPCJitBlock, generation)), R9);
    miss[1] = e.JccPlaceholder(CondNE);
    e.CmpMemReg(RDX, base + static_cast<int32_t>(offsetof(PowerPCJitBlock, pageWrites)), R8);
    miss[2] = e.JccPlaceholder(CondNE);
    e.Load64(RSI, RDX, base + static_cast<int32_t>(offsetof(PowerPCJitBlock, code)));
    e.TestRR64(RSI, RSI);
    miss[3] = e.JccPlaceholder(CondE);
    if (w)
      e.AluImm64(AluAdd, RDX, base);
    l.Jump(e, -1, kFound);
    uint64_t next = e.Length();
    for (uint64_t f : miss)
      e.Patch32(f, static_cast<uint32_t>(static_cast<int32_t>(next - (f + 4))));
  }
  l.Jump(e, -1, kOut);

  // A live block of pc in rdx, its code in rsi. It runs when its instructions fit the
  // cycles left before the decrementer threshold (or in the slice, when none is near).
  l.at[kFound] = e.Length();
  e.Load32(RCX, RBX, JitField::Remaining);
  e.Load32(RDI, RBX, static_cast<int32_t>(offsetof(PowerPCState, decThreshold)));
  e.MovRR(R10, RCX);
  e.SubRR(R10, RDI);
  e.AluImm(AluSub, R10, 1);
  e.CmpRR(RCX, RDI);
  e.CmovRR(CondG, RCX, R10);
  e.Bytes({ 0x0F, 0xB7, 0x7A, static_cast<uint8_t>(offsetof(PowerPCJitBlock, count)) }); // movzx edi, word [rdx+count]
  e.CmpRR(RDI, RCX);
  l.Jump(e, CondG, kOut);
  e.Store32(RBX, JitField::PC, RAX);
  e.Store64(RSP, 0, RDX);
  e.CallReg(RSI);
  e.Load64(RDX, RSP, 0);
  e.AddMem64Imm8(RBP, Distance(&g_jit, &g_jitStats.executed), 1);
  e.AddMem64Imm8(RDX, offsetof(PowerPCJitBlock, executions), 1);
  e.CmpMem8Imm(RBX, JitField::Halted, 0);
  l.Jump(e, CondNE, kOut);
  e.CmpMemImm(RBP, offsetof(PowerPCJitGlobals, flushRequest), 0);
  uint64_t noFlush = e.JccPlaceholder(CondE);
  e.MovImm(RAX, reinterpret_cast<uint64_t>(&PowerPCJitDispatchFlush));
  e.CallReg(RAX);
  e.Load64(RDX, RSP, 0);
  e.Patch32(noFlush, static_cast<uint32_t>(static_cast<int32_t>(e.Length() - (noFlush + 4))));

  // The wait-loop skip after a loop candidate; the common outcomes without a call.
  e.Bytes({ 0xF6, 0x42, static_cast<uint8_t>(offsetof(PowerPCJitBlock, flags)), kJitFlagLoop }); // test byte [rdx+flags], 1
  l.Jump(e, CondE, kLoopDone);
  e.Load32(RAX, RBX, JitField::NPC);
  e.CmpMemReg(RDX, offsetof(PowerPCJitBlock, loopBranch), RAX);
  uint64_t reset1 = e.JccPlaceholder(CondB); // NPC above the branch: the loop was left
  e.CmpMem8Imm(RBP, Distance(&g_jit, &g_ppcIdleSkip), 0);
  uint64_t reset2 = e.JccPlaceholder(CondE);
  e.CmpMemImm(RBP, tracker + kTrackerBackOff, 0);
  uint64_t noBackOff = e.JccPlaceholder(CondLE);
  e.SubMemImm(RBP, tracker + kTrackerBackOff, 1);
  l.Jump(e, -1, kLoopDone);
  e.Patch32(noBackOff, static_cast<uint32_t>(static_cast<int32_t>(e.Length() - (noBackOff + 4))));
  e.CmpMemReg(RBP, tracker + kTrackerTarget, RAX);
  l.Jump(e, CondNE, kIdleCall);
  e.CmpMemImm(RBP, tracker + kTrackerPass, 0);
  l.Jump(e, CondNE, kIdleCall);
  e.StoreImm32(RBP, tracker + kTrackerPass, 1);
  l.Jump(e, -1, kLoopDone);
  l.at[kIdleCall] = e.Length();
  e.MovImm(RAX, reinterpret_cast<uint64_t>(&PowerPCJitDispatchIdle));
  e.CallReg(RAX);
  l.Jump(e, -1, kLoopDone);
  uint64_t reset = e.Length();
  e.Patch32(reset1, static_cast<uint32_t>(static_cast<int32_t>(reset - (reset1 + 4))));
  e.Patch32(reset2, static_cast<uint32_t>(static_cast<int32_t>(reset - (reset2 + 4))));
  e.StoreImm32(RBP, tracker + kTrackerPass, 0);

  l.at[kLoopDone] = e.Length();
  e.CmpMemImm(RBX, JitField::Remaining, 0);
  l.Jump(e, CondG, kTop);

  l.at[kOut] = e.Length();
  e.AluImm64(AluAdd, RSP, 8);
  e.Pop(R15);
  e.Pop(R14);
  e.Pop(R13);
  e.Pop(R12);
  e.Pop(RBP);
  e.Pop(RBX);
  e.Ret();
  l.Resolve(e);
  return e.Ok() ? e.Length() : 0;
}
