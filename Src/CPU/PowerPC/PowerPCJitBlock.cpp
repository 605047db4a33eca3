// One block's host code: prologue, the translation of each instruction, the exits and
// stubs that charge cycles on the way out, helper calls into the interpreter's handlers,
// and branches.

#include "CPU/PowerPC/PowerPCJitBuilder.h"
#include "Core/Logger.h"

#include <new>

using namespace X64;

namespace
{
  constexpr uint64_t kScratchSize = 0x8000;
  alignas(16) uint8_t s_scratch[kScratchSize];
  alignas(PowerPCJitBuilder) uint8_t s_builderStorage[sizeof(PowerPCJitBuilder)];

  // The wait-loop tracker's fields, the skip's switch and the pass-effects flag as the
  // exit code reaches them.
  struct TrackerFields
  {
    int base;
    int32_t pass, backOff, target, idle, effects;
  };

  TrackerFields ReachTracker(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    TrackerFields t { RBX, 0, 0, 0, 0, 0 };
    auto from = [](const void* base, const void* p) { return reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(base); };
    auto near = [](int64_t d) { return d >= INT32_MIN && d <= INT32_MAX; };
    int64_t tracker = from(&g_ppc, &g_ppcTracker);
    int64_t idle = from(&g_ppc, &g_ppcIdleSkip);
    int64_t effects = from(&g_ppc, &g_ppcPassEffects);
    if (tracker < INT32_MIN + 4096 || tracker > INT32_MAX - 4096 || !near(idle) || !near(effects))
    {
      // Far away: one absolute base for the tracker, the two flags read through it as well.
      e.MovImm(R10, reinterpret_cast<uint64_t>(&g_ppcTracker));
      t.base = R10;
      idle = from(&g_ppcTracker, &g_ppcIdleSkip);
      effects = from(&g_ppcTracker, &g_ppcPassEffects);
      tracker = 0;
      if (!near(idle) || !near(effects))
        e.Fail();
    }
    t.pass = static_cast<int32_t>(tracker + static_cast<int64_t>(offsetof(PowerPCIdleTracker, passCount)));
    t.backOff = static_cast<int32_t>(tracker + static_cast<int64_t>(offsetof(PowerPCIdleTracker, backOff)));
    t.target = static_cast<int32_t>(tracker + static_cast<int64_t>(offsetof(PowerPCIdleTracker, lastTarget)));
    t.idle = static_cast<int32_t>(idle);
    t.effects = static_cast<int32_t>(effects);
    return t;
  }

  // What PowerPCIdleSkip does after a pass with an effect: the flag cleared and tracking
  // started again from this branch (NPC in r9d, or the constant target when target >= 0).
  void EmitTrackerRestart(CX64Emitter& e, const TrackerFields& t, int64_t target)
  {
    e.StoreImm8(t.base, t.effects, 0);
    if (target < 0)
      e.Store32(t.base, t.target, R9);
    else
      e.StoreImm32(t.base, t.target, static_cast<int32_t>(target));
    e.StoreImm32(t.base, t.pass, 1);
  }

  // Used where the next address is known only at run time, and for a constant one with no link site.
  // The end of a block that left normally (NPC in r9d): when the block it ran before
  // last time from here is still a live block of this NPC (the slot's successor hint, as
  // the dispatch stub keeps it) and fits the budget, straight on into it; otherwise back
  // to the stub. The stub that called the block holds the slot that runs in rbp and the
  // validity epoch's key half at [rsp+8], seen here above the return address. A call
  // marks r11, so after anything a call may change (an interrupt, a halt, a flush, the
  // decrementer threshold) the block returns to the stub as before.
  void EmitSuccessorHintExit(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    auto field = [](auto member) { return static_cast<int32_t>(member); };
    e.MovRR(RAX, R9);
    e.OrRM64(RAX, RSP, 16);
    e.Load64(RDX, RBP, field(offsetof(PowerPCJitBlock, next)));
    e.CmpMemReg64(RBP, field(offsetof(PowerPCJitBlock, nextKey)), RAX);
    uint64_t miss = e.JccPlaceholder(CondNE);
    e.CmpRM64(R11, RDX, field(offsetof(PowerPCJitBlock, cycles)));
    uint64_t noFit = e.JccPlaceholder(CondL);
    e.MovR64(RBP, RDX);
    e.Bytes({ 0xFF, 0x62, static_cast<uint8_t>(offsetof(PowerPCJitBlock, code)) }); // jmp [rdx+code]
    b.Bind(miss);
    b.Bind(noFit);
    e.Ret();
  }

  // Used wherever a block leaves for a constant address (a branch's either way, a block's end).
  // The end of a block that leaves for a constant address (PC and NPC in r8d and r9d,
  // the block charged): a link site. Its jump leads at first to the request path, which
  // leaves the site's number for the run loop and returns to it; once the run loop has
  // linked it, to the successor's link entry, which tests the budget before it runs the
  // successor. So every way into a block tests the budget, which a call marks: whatever
  // a call may change (an interrupt, a halt, a flush, the decrementer threshold, a
  // dropped successor) takes the way back to the stub. Verification, which runs one block
  // at a time, runs the same jumps and tests.
  void EmitLinkSiteExit(PowerPCJitBuilder& b, uint32_t target)
  {
    CX64Emitter& e = b.e;
    int32_t request = 0;
    bool translatable = target < kJitRamSize || target >= 0xFF800000;
    if (!g_jit.linking || !translatable || b.linkCount >= kJitMaxLinkExits || !PowerPCJitNearState(&g_jit.linkRequest, request))
    {
      EmitSuccessorHintExit(b);
      return;
    }
    uint64_t jump = e.JmpPlaceholder();
    b.Bind(jump);
    e.StoreImm32(RBX, request, 0);
    uint64_t number = b.Here() - 4;
    e.Ret();
    b.links[b.linkCount++] = PowerPCJitLinkExit { static_cast<uint32_t>(jump), static_cast<uint32_t>(number), target };
  }

  // The block's start. Its link entry comes first: links and the block's own loop enter
  // there, and leave back to the stub (with PC and NPC as they set them) when the block
  // does not fit the budget. The dispatch stub, which has tested the budget, enters after
  // it. Then the run counter.
  void EmitEntry(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    if (g_jit.linking)
    {
      e.AluImm64(AluCmp, R11, b.count);
      b.bail = e.JccPlaceholder(CondL);
      if (b.Here() != kJitLinkEntry)
        e.Fail();
      b.entry = b.Here();
    }
    if (!b.executions)
      return;
    int32_t d = 0;
    if (PowerPCJitNearState(b.executions, d))
    {
      e.AddMem64Imm8(RBX, d, 1);
      return;
    }
    e.MovImm(RAX, reinterpret_cast<uint64_t>(b.executions));
    e.AddMem64Imm8(RAX, 0, 1);
  }

  // Used for the taken way of a backward branch: to the block's own start, or on to its target.
  // The end of a pass of a block that loops to its own start: while the next pass fits the
  // budget, straight back to the start instead of through the dispatch stub. A call marks
  // r11 (the budget goes negative), so anything a call may change (an interrupt, a halt, a
  // flush, the decrementer threshold) sends the block back to the stub as before. Another
  // constant target (target >= 0) gets a link site.
  void EmitLoopBranchExit(PowerPCJitBuilder& b, bool toOwnStart, int64_t target = -1)
  {
    CX64Emitter& e = b.e;
    if (!toOwnStart)
    {
      if (target >= 0)
        EmitLinkSiteExit(b, static_cast<uint32_t>(target));
      else
        EmitSuccessorHintExit(b);
      return;
    }
    if (g_jit.linking)
    {
      b.AddFixup(e.JmpPlaceholder(), 0);
      return;
    }
    e.AluImm64(AluCmp, R11, b.count);
    uint64_t back = e.JccPlaceholder(CondGE);
    e.Ret();
    b.AddFixup(back, b.entry);
  }

  // After a taken loop branch has been charged: PowerPCIdleSkip's quick outcomes in place
  // (an effect, the back-off, a new target, a first pass), in its order, and the skip
  // proper through a call; with the skip switched off, nothing. The new NPC is compared
  // with the tracker's last target as r9d, or as the constant target (target >= 0) when
  // r9d holds nothing. toOwnStart: the target is the block's own start.
  void EmitTakenLoopTracking(PowerPCJitBuilder& b, const TrackerFields& t, int64_t target, bool toOwnStart = false)
  {
    CX64Emitter& e = b.e;
    const bool npcInR9 = target < 0;
    e.CmpMem8Imm(t.base, t.idle, 0);
    uint64_t off = e.JccPlaceholder(CondE);
    e.CmpMem8Imm(t.base, t.effects, 0);
    uint64_t effect = e.JccPlaceholder(CondNE);
    e.CmpMemImm(t.base, t.backOff, 0);
    uint64_t noBackOff = e.JccPlaceholder(CondLE);
    e.SubMemImm(t.base, t.backOff, 1);
    EmitLoopBranchExit(b, toOwnStart, target);
    b.Bind(noBackOff);
    if (npcInR9)
      e.CmpMemReg(t.base, t.target, R9);
    else
      e.CmpMemImm(t.base, t.target, static_cast<int32_t>(target));
    uint64_t call[2];
    call[0] = e.JccPlaceholder(CondNE);
    e.CmpMemImm(t.base, t.pass, 0);
    call[1] = e.JccPlaceholder(CondNE);
    e.StoreImm32(t.base, t.pass, 1);
    EmitLoopBranchExit(b, toOwnStart, target);
    b.Bind(call[0]);
    b.Bind(call[1]);
    // The skip reads NPC from the state; the registers are written back for it and read
    // again after the call, which may have clobbered them.
    PowerPCJitEmitCommitExit(b);
    PowerPCJitEmitFrameOpen(b);
    PowerPCJitEmitCall(b, reinterpret_cast<const void*>(&PowerPCJitDispatchIdle));
    PowerPCJitEmitFrameClose(b);
    PowerPCJitEmitReadExit(b);
    e.Ret();
    b.Bind(effect);
    EmitTrackerRestart(e, t, target);
    b.Bind(off);
    EmitLoopBranchExit(b, toOwnStart, target);
  }

  // The taken way of a loop branch to a constant target, charged. A pass through a block
  // that stores or writes a special register always has an effect: the tracker starts
  // again in line, without tests. A branch that counts CTR down is no wait-loop branch
  // (its passes never repeat CTR) and leaves the tracker alone.
  void EmitTakenLoopExit(PowerPCJitBuilder& b, uint32_t target, bool countsCtr = false)
  {
    bool toOwnStart = target == b.blockAddress;
    if (countsCtr)
    {
      EmitLoopBranchExit(b, toOwnStart, target);
      return;
    }
    TrackerFields t = ReachTracker(b);
    if (b.effectNoted)
    {
      EmitTrackerRestart(b.e, t, target);
      EmitLoopBranchExit(b, toOwnStart, target);
      return;
    }
    EmitTakenLoopTracking(b, t, target, toOwnStart);
  }

  // After a loop candidate's branch (NPC in r9d) has been charged; a branch that was not
  // taken leaves the tracker alone.
  void EmitLoopTracking(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    if (b.exitTarget >= 0 && b.exitCount == 0)
    {
      // An unconditional branch back: always taken.
      EmitTakenLoopExit(b, static_cast<uint32_t>(b.exitTarget));
      return;
    }
    e.AluImm(AluCmp, R9, static_cast<int32_t>(b.loopBranch));
    uint64_t taken = e.JccPlaceholder(CondBE);
    EmitSuccessorHintExit(b);
    b.Bind(taken);
    TrackerFields t = ReachTracker(b);
    if (b.effectNoted)
    {
      EmitTrackerRestart(e, t, -1);
      EmitSuccessorHintExit(b);
      return;
    }
    EmitTakenLoopTracking(b, t, -1);
  }

  void FinishBlock(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    uint64_t normalExit = b.Here();
    // A loop branch that left with exits of its own needs no normal exit.
    if (!b.ownExits || b.exitCount > 0)
    {
      PowerPCJitEmitCharge(b, b.count - b.charged);
      if ((b.flags & kJitFlagTracksLoop) && !b.ownExits)
        EmitLoopTracking(b);
      else if (b.exitTarget >= 0 && b.exitCount == 0)
        EmitLinkSiteExit(b, static_cast<uint32_t>(b.exitTarget));
      else
        EmitSuccessorHintExit(b);
    }
    for (int i = 0; i < b.exitCount; i++)
      b.AddFixup(b.exits[i], normalExit);
    b.exitCount = 0;
    PowerPCJitEmitColdAccesses(b);
    for (int i = 0; i < b.stubCount; i++)
    {
      b.AddFixup(b.stubs[i].field, b.Here());
      PowerPCJitEmitCharge(b, b.stubs[i].cycles);
      // Whatever left early (a handler, a bus access) has set PC and NPC in the state.
      PowerPCJitEmitReadExit(b);
      e.Ret();
    }
    b.stubCount = 0;
    if (b.bail)
    {
      b.Bind(b.bail);
      e.Ret();
    }
  }

  void SetFetchForPC(uint32_t pc)
  {
    if (g_ppc.regionHost && pc - g_ppc.regionFirst <= g_ppc.regionLast - g_ppc.regionFirst)
    {
      g_ppc.fetch = g_ppc.regionHost + (pc - g_ppc.regionFirst) / 4 + 1;
      return;
    }
    PowerPCChangePC(pc);
    if (!g_ppc.halted)
      g_ppc.fetch++;
  }
}

void PowerPCJitBuilder::AddFixup(uint64_t field, uint64_t target)
{
  if (fixupCount >= kMaxFixups)
  {
    e.Fail();
    return;
  }
  fixups[fixupCount++] = Fixup { field, target };
}

void PowerPCJitBuilder::AddExit()
{
  // The last instruction's exit would jump to the normal exit that follows it at once.
  if (index == count - 1)
    return;
  uint64_t field = e.JmpPlaceholder();
  if (exitCount >= kMaxExits)
  {
    e.Fail();
    return;
  }
  exits[exitCount++] = field;
}

void PowerPCJitBuilder::AddExitStub(int upTo, int cc)
{
  uint64_t field = cc < 0 ? e.JmpPlaceholder() : e.JccPlaceholder(cc);
  if (stubCount >= kMaxStubs)
  {
    e.Fail();
    return;
  }
  stubs[stubCount++] = Stub { field, upTo - charged };
}

void PowerPCJitBuilder::AddExitStubCharging(int32_t cycles, int cc)
{
  uint64_t field = cc < 0 ? e.JmpPlaceholder() : e.JccPlaceholder(cc);
  if (stubCount >= kMaxStubs)
  {
    e.Fail();
    return;
  }
  stubs[stubCount++] = Stub { field, cycles };
}

void PowerPCJitEmitReloadFastMemory(PowerPCJitBuilder& b)
{
  CX64Emitter& e = b.e;
  // All four registers: the dispatch stub keeps them from block to block. rbx must reach
  // the whole record, its end included.
  int32_t d = 0;
  int base = RBX;
  if (!PowerPCJitNearState(&g_jit.fastMemory + 1, d) || !PowerPCJitNearState(&g_jit.fastMemory, d))
  {
    e.MovImm(R10, reinterpret_cast<uint64_t>(&g_jit.fastMemory));
    base = R10;
    d = 0;
  }
  e.Load64(R12, base, d + static_cast<int32_t>(offsetof(PowerPCFastMemory, ramRead)));
  e.Load64(R15, base, d + static_cast<int32_t>(offsetof(PowerPCFastMemory, ramWrite)));
  e.Load64(R13, base, d + static_cast<int32_t>(offsetof(PowerPCFastMemory, crom)));
  e.Load64(R14, base, d + static_cast<int32_t>(offsetof(PowerPCFastMemory, cromBank)));
}

void PowerPCJitEmitNoteEffect(PowerPCJitBuilder& b)
{
  if (b.effectNoted)
    return;
  b.effectNoted = true;
  int32_t d = 0;
  if (PowerPCJitNearState(&g_ppcPassEffects, d))
  {
    b.e.StoreImm8(RBX, d, 1);
    return;
  }
  b.e.MovImm(R10, reinterpret_cast<uint64_t>(&g_ppcPassEffects));
  b.e.StoreImm8(R10, 0, 1);
}

void PowerPCJitLoadGPR(PowerPCJitBuilder& b, int r, uint32_t n)
{
  bool pure = b.Here() == b.pureEnd;
  if (pure && static_cast<int>(n) == b.available)
  {
    if (r != RAX)
      b.e.MovRR(r, RAX);
    b.pureEnd = b.Here();
    return;
  }
  b.e.Load32(r, RBX, JitField::GPR(n));
  if (pure && r != RAX)
    b.pureEnd = b.Here();
}

void PowerPCJitStoreGPR(PowerPCJitBuilder& b, uint32_t n, int r)
{
  b.e.Store32(RBX, JitField::GPR(n), r);
  if (r == RAX)
  {
    b.storedGpr = static_cast<int>(n);
    b.storedEnd = b.Here();
  }
}

void PowerPCJitKeepStoredEax(PowerPCJitBuilder& b, uint64_t before)
{
  if (b.storedEnd == before)
    b.storedEnd = b.Here();
}

void PowerPCJitEmitCharge(PowerPCJitBuilder& b, int32_t cycles)
{
  // 64 bits wide: a 32-bit subtraction would drop the call mark.
  if (cycles > 0)
    b.e.AluImm64(AluSub, R11, cycles);
}

void PowerPCJitEmitCommitExit(PowerPCJitBuilder& b)
{
  b.e.Store32(RBX, JitField::PC, R8);
  b.e.Store32(RBX, JitField::NPC, R9);
}

void PowerPCJitEmitReadExit(PowerPCJitBuilder& b)
{
  b.e.Load32(R8, RBX, JitField::PC);
  b.e.Load32(R9, RBX, JitField::NPC);
}

void PowerPCJitEmitFrameOpen(PowerPCJitBuilder& b)
{
  b.e.AluImm64(AluSub, RSP, kJitFrameSize);
}

void PowerPCJitEmitFrameClose(PowerPCJitBuilder& b)
{
  b.e.AluImm64(AluAdd, RSP, kJitFrameSize);
}

void PowerPCJitEmitCall(PowerPCJitBuilder& b, const void* function)
{
  CX64Emitter& e = b.e;
  // r10 reaches the reserve and the mark when rbx does not.
  auto global = [&](const int64_t& field, int& base) {
    int32_t distance = 0;
    if (PowerPCJitNearState(&field, distance))
    {
      base = RBX;
      return distance;
    }
    e.MovImm(R10, reinterpret_cast<uint64_t>(&field));
    base = R10;
    return 0;
  };
  int base = RBX;
  // The callee may read or charge the cycles left (a handler, the decrementer, the skip):
  // the state gets them whole, whatever mark r11 carries in its upper half.
  int32_t reserve = global(g_jit.reserve, base);
  e.MovRR(RAX, R11);
  e.AddRM(RAX, base, reserve);
  e.Store32(RBX, JitField::Remaining, RAX);
  e.MovImm(RAX, reinterpret_cast<uint64_t>(function));
  e.CallRax();
  // Back in the budget, marked, so that the dispatch stub looks at what the call changed.
  e.LoadS32To64(R11, RBX, JitField::Remaining);
  reserve = global(g_jit.reserve, base);
  e.SubRM64(R11, base, reserve);
  int32_t mark = global(g_jit.callMark, base);
  e.SubRM64(R11, base, mark);
}

PowerPCHandler PowerPCJitHandlerOf(uint32_t word)
{
  uint32_t xo = (word >> 1) & 0x3FF;
  switch (word >> 26)
  {
  case 19: return g_ppcTable19[xo];
  case 31: return g_ppcTable31[xo];
  case 59: return g_ppcTable59[xo];
  case 63: return g_ppcTable63[xo];
  default: return g_ppcPrimaryTable[word >> 26];
  }
}

bool PowerPCJitWritesMemory(uint32_t word)
{
  uint32_t primary = word >> 26;
  if ((primary >= 36 && primary <= 47) || (primary >= 52 && primary <= 55))
    return true;
  if (primary != 31)
    return false;
  switch ((word >> 1) & 0x3FF)
  {
  case 150: case 438: case 470: case 661: case 662: case 663: case 695:
  case 725: case 727: case 759: case 918: case 983: case 1014:
    return true;
  default:
    return false;
  }
}

bool PowerPCJitIsSprAccess(uint32_t word)
{
  uint32_t xo = (word >> 1) & 0x3FF;
  return (word >> 26) == 31 && (xo == 339 || xo == 371 || xo == 467);
}

extern "C" int PowerPCJitInterpretOne(PowerPCHandler handler, uint64_t packed, int32_t cycles)
{
  g_ppc.remainingCycles -= cycles;
  uint32_t pc = static_cast<uint32_t>(packed >> 32);
  g_ppc.PC = pc;
  g_ppc.NPC = pc + 4;
  SetFetchForPC(pc);
  g_jitStats.helperCalls++;
  if (g_ppc.halted)
    return 0;
  handler(static_cast<uint32_t>(packed));
  // A write of DEC may put the threshold on this very instruction's cycle (the block
  // charges it after the call): the interpreter meets it right after the handler, and so
  // must this, since no later test of the run loop ever sees that count again.
  if (g_ppc.remainingCycles - 1 == g_ppc.decThreshold) [[unlikely]]
  {
    g_ppc.pendingInterrupts |= kPendingDecrementer;
    PowerPCCheckInterrupts();
  }
  return !g_ppc.halted && g_ppc.NPC == pc + 4;
}

extern "C" int PowerPCJitInterpretIcbi(PowerPCHandler handler, uint64_t packed, int32_t cycles)
{
  int result = PowerPCJitInterpretOne(handler, packed, cycles);
  g_jit.flushRequest = 1;
  return result;
}

void PowerPCJitEmitDirectCall(PowerPCJitBuilder& b, uint32_t word, uint32_t address, PowerPCHandler handler)
{
  CX64Emitter& e = b.e;
  e.StoreImm32(RBX, JitField::PC, address);
  e.StoreImm32(RBX, JitField::NPC, address + 4);
  PowerPCJitEmitFrameOpen(b);
  e.MovImm32(RDI, word);
  PowerPCJitEmitCall(b, reinterpret_cast<const void*>(handler));
  PowerPCJitEmitFrameClose(b);
}

void PowerPCJitEmitHelperCall(PowerPCJitBuilder& b, uint32_t word, uint32_t address, PowerPCHandler handler, bool ending, bool direct)
{
  CX64Emitter& e = b.e;
  bool icbi = (word >> 26) == 31 && ((word >> 1) & 0x3FF) == 982;
  if (!direct || ending)
  {
    int n = b.index - b.charged;
    b.charged = b.index;
    PowerPCJitEmitFrameOpen(b);
    e.MovImm(RDI, reinterpret_cast<uint64_t>(handler));
    e.MovImm(RSI, (uint64_t(address) << 32) | word);
    e.MovImm32(RDX, static_cast<uint32_t>(n));
    PowerPCJitEmitCall(b, icbi ? reinterpret_cast<const void*>(&PowerPCJitInterpretIcbi)
                               : reinterpret_cast<const void*>(&PowerPCJitInterpretOne));
    PowerPCJitEmitFrameClose(b);
    // Any handler may reach the bus, and a bus access may switch banks or remap memory.
    PowerPCJitEmitReloadFastMemory(b);
    if (ending)
    {
      PowerPCJitEmitReadExit(b);
      b.AddExit();
      b.ended = true;
    }
    else
    {
      e.TestRR(RAX, RAX);
      b.AddExitStub(b.index + 1, CondE);
    }
  }
  else
  {
    PowerPCJitEmitDirectCall(b, word, address, handler);
    PowerPCJitEmitReloadFastMemory(b);
    // Leave when the handler moved NPC (an exception) or halted the processor.
    e.CmpMemImm(RBX, JitField::NPC, static_cast<int32_t>(address + 4));
    b.AddExitStub(b.index + 1, CondNE);
    e.CmpMem8Imm(RBX, JitField::Halted, 0);
    b.AddExitStub(b.index + 1, CondNE);
  }
  b.helper++;
  if (PowerPCJitWritesMemory(word))
    b.helperStore = true;
}

void PowerPCJitEmitFallback(PowerPCJitBuilder& b, uint32_t word, uint32_t address)
{
  bool ending = PowerPCJitEndsBlock(word);
  bool icbi = (word >> 26) == 31 && ((word >> 1) & 0x3FF) == 982;
  bool direct = !ending && !icbi && !PowerPCJitIsSprAccess(word);
  PowerPCJitEmitHelperCall(b, word, address, PowerPCJitHandlerOf(word), ending || icbi, direct);
}

namespace
{
  // The taken target into r, flags untouched (the low bits of LR and CTR are cleared later).
  void LoadTarget(CX64Emitter& e, int r, int kind, uint32_t target)
  {
    if (kind == 0)
      e.MovImm32(r, target);
    else
      e.Load32(r, RBX, kind == 1 ? JitField::LR : JitField::CTR);
  }

  // Both a CTR and a CR condition: two tests that skip the taken target.
  void EmitTwoConditions(CX64Emitter& e, PowerPCJitBuilder& b, uint32_t bo, uint32_t bi, uint32_t address, int kind, uint32_t target)
  {
    e.SubMemImm(RBX, JitField::CTR, 1);
    e.MovImm32(R9, address + 4);
    uint64_t skips[2];
    skips[0] = e.JccPlaceholder((bo & 2) ? CondNE : CondE);
    e.LoadU8(RDX, RBX, JitField::CR(bi >> 2));
    e.TestImm(RDX, 8u >> (bi & 3));
    skips[1] = e.JccPlaceholder((bo & 8) ? CondE : CondNE);
    LoadTarget(e, R9, kind, target);
    if (kind != 0)
      e.AluImm(AluAnd, R9, -4);
    b.Bind(skips[0]);
    b.Bind(skips[1]);
  }
}

void PowerPCJitMarkLoop(PowerPCJitBuilder& b, uint32_t address, bool tracks)
{
  b.flags |= kJitFlagLoop | (tracks ? kJitFlagTracksLoop : 0);
  b.loopBranch = address;
}

namespace
{
  // The host condition under which a bc with one condition (CTR or a CR bit, not both) is
  // taken, after the code that sets it up (the CTR decrement).
  int SingleCondition(PowerPCJitBuilder& b, uint32_t bo, uint32_t bi)
  {
    CX64Emitter& e = b.e;
    if (!(bo & 4))
    {
      e.SubMemImm(RBX, JitField::CTR, 1); // ZF: CTR reached 0
      return (bo & 2) ? CondE : CondNE;
    }
    if (b.fusedField == static_cast<int>(bi >> 2) && (bi & 3) != 3)
    {
      // The compare just before set this field and its flags are still there.
      static constexpr int kSigned[3] = { CondL, CondG, CondE };
      static constexpr int kUnsigned[3] = { CondB, CondA, CondE };
      int bitSet = (b.flagsSigned ? kSigned : kUnsigned)[bi & 3];
      return (bo & 8) ? bitSet : (bitSet ^ 1);
    }
    e.TestMem8Imm(RBX, JitField::CR(bi >> 2), static_cast<uint8_t>(8u >> (bi & 3)));
    return (bo & 8) ? CondNE : CondE;
  }

  // A bc back to an earlier address with one condition: each way out has its own exit, so
  // that the wait-loop tracker knows without a test whether the loop goes on.
  void EmitLoopBranch(PowerPCJitBuilder& b, uint32_t word, uint32_t address, uint32_t target)
  {
    CX64Emitter& e = b.e;
    int taken = SingleCondition(b, (word >> 21) & 31, (word >> 16) & 31);
    uint64_t takenJump = e.JccPlaceholder(taken);
    const bool countsCtr = !((word >> 21) & 4);
    PowerPCJitMarkLoop(b, address, !countsCtr);
    const int cycles = b.count - b.charged;
    for (int way = 0; way < 2; way++)
    {
      if (word & 1)
        e.StoreImm32(RBX, JitField::LR, address + 4);
      e.MovImm32(R8, address);
      e.MovImm32(R9, way ? target : address + 4);
      PowerPCJitEmitCharge(b, cycles);
      if (!way)
      {
        // Leaving the loop leaves the tracker alone, as the interpreter does.
        EmitLinkSiteExit(b, address + 4);
        b.Bind(takenJump);
      }
      else
      {
        EmitTakenLoopExit(b, target, countsCtr);
      }
    }
    b.ownExits = true;
    b.native++;
    b.ended = true;
  }

  // A bc forward with one condition: each way out is a link site of its own.
  void EmitForwardBranch(PowerPCJitBuilder& b, uint32_t word, uint32_t address, uint32_t target)
  {
    CX64Emitter& e = b.e;
    int taken = SingleCondition(b, (word >> 21) & 31, (word >> 16) & 31);
    uint64_t takenJump = e.JccPlaceholder(taken);
    const int cycles = b.count - b.charged;
    for (int way = 0; way < 2; way++)
    {
      if (way)
        b.Bind(takenJump);
      if (word & 1)
        e.StoreImm32(RBX, JitField::LR, address + 4);
      e.MovImm32(R8, address);
      e.MovImm32(R9, way ? target : address + 4);
      PowerPCJitEmitCharge(b, cycles);
      EmitLinkSiteExit(b, way ? target : address + 4);
    }
    b.ownExits = true;
    b.native++;
    b.ended = true;
  }
}

void PowerPCJitEmitBranch(PowerPCJitBuilder& b, uint32_t word, uint32_t address, int kind, uint32_t target)
{
  CX64Emitter& e = b.e;
  uint32_t bo = (word >> 21) & 31, bi = (word >> 16) & 31;
  bool useCtr = !(bo & 4), useCr = !(bo & 16);
  if (useCtr && useCr)
  {
    EmitTwoConditions(e, b, bo, bi, address, kind, target);
  }
  else if (!useCtr && !useCr)
  {
    LoadTarget(e, R9, kind, target);
  }
  else if (kind == 0 && target <= address)
  {
    EmitLoopBranch(b, word, address, target);
    return;
  }
  else if (kind == 0 && g_jit.linking)
  {
    EmitForwardBranch(b, word, address, target);
    return;
  }
  else
  {
    // The next address, replaced by the target with a conditional move: no host branch
    // to mispredict.
    int taken = SingleCondition(b, bo, bi);
    e.MovImm32(R9, address + 4);
    LoadTarget(e, RDX, kind, target);
    e.CmovRR(taken, R9, RDX);
  }
  if (kind == 0 && !useCtr && !useCr)
    b.exitTarget = target;
  if (kind != 0 && !(useCtr && useCr))
    e.AluImm(AluAnd, R9, -4);
  if (word & 1)
    e.StoreImm32(RBX, JitField::LR, address + 4);
  e.MovImm32(R8, address);
  b.AddExit();
  if (kind == 0 && target <= address)
    PowerPCJitMarkLoop(b, address, !useCtr);
  b.native++;
  b.ended = true;
}

size_t PowerPCJitTranslateBlock(uint32_t pc, const uint32_t words[], const uint32_t addresses[], int count,
                                PowerPCJitTranslation& result, const uint8_t*& code, uint64_t* executions)
{
  PowerPCJitBuilder& b = *new (s_builderStorage) PowerPCJitBuilder(s_scratch, kScratchSize);
  b.blockAddress = pc;
  b.executions = executions;
  b.count = count;
  EmitEntry(b);
  for (int i = 0; i < count && b.e.Ok(); i++)
  {
    b.index = i;
    PowerPCJitTranslate(b, words[i], addresses[i]);
  }
  if (!b.ended)
  {
    b.e.MovImm32(R8, addresses[count - 1]);
    b.e.MovImm32(R9, addresses[count - 1] + 4);
    b.exitTarget = addresses[count - 1] + 4;
    b.AddExit();
  }
  FinishBlock(b);
  if (!b.e.Ok())
    return 0;
  uint64_t length = b.e.Length();
  for (int i = 0; i < b.fixupCount; i++)
  {
    const PowerPCJitBuilder::Fixup& f = b.fixups[i];
    int64_t displacement = static_cast<int64_t>(f.target) - static_cast<int64_t>(f.field + 4);
    if (f.field + 4 > length || displacement < INT32_MIN || displacement > INT32_MAX)
      return 0;
    b.e.Patch32(f.field, static_cast<uint32_t>(static_cast<int32_t>(displacement)));
  }
  if (b.native + b.helper != count)
  {
    if (g_jitStats.countMismatches++ < 8)
      LogError("PPC JIT: the block at %08X emitted %d of %d instruction(s); leaving it to the interpreter.", pc, b.native + b.helper, count);
    return 0;
  }
  result.flags = b.flags | (b.helperStore ? kJitFlagHelperStore : 0);
  result.loopBranch = b.loopBranch;
  result.native = b.native;
  result.helper = b.helper;
  result.entry = static_cast<uint32_t>(b.entry);
  result.linkCount = b.linkCount;
  for (int i = 0; i < b.linkCount; i++)
    result.links[i] = b.links[i];
  code = s_scratch;
  return length;
}
