// Translated loads and stores: a fast path straight into the host copies of RAM and
// CROM, and a slow path through the bus for everything else. Stores into RAM first ask
// whether they overwrite translated code.

#include "CPU/PowerPC/PowerPCJitBuilder.h"
#include "CPU/PowerPC/PowerPCJitCodeMap.h"
#include "CPU/PowerPC/PowerPCJitVerify.h"
#include "CPU/Bus.h"

using namespace X64;

namespace
{
  // The order of these entries is the index into both kSize and kHelper, so the three must stay in
  // step. For example, KindLoad64 is 7, which picks size 8 and Read64, and KindStore8 is 4, which
  // picks size 1 and Write8.
  enum Kind
  {
    KindLoadU8,
    KindLoadU16,
    KindLoadS16,
    KindLoad32,
    KindStore8,
    KindStore16,
    KindStore32,
    KindLoad64,
    KindStore64
  };

  // The access width in bytes for each Kind, used for the alignment test, the RAM bound and the
  // size passed to the store notes.
  constexpr uint32_t kSize[] = { 1, 2, 2, 4, 1, 2, 4, 8, 8 };
  bool IsStore(int kind) { return kind == KindStore8 || kind == KindStore16 || kind == KindStore32 || kind == KindStore64; }

  // Every store that goes through the bus is reported to PowerPCJitNoteStoreAccess. Only addresses
  // below kJitRamSize also reach PowerPCJitOnStore, the same call the fast path makes when a
  // granule holds code.
  inline void NoteStore(uint32_t address, uint32_t size)
  {
    PowerPCJitNoteStoreAccess(address, size);
    if (address < kJitRamSize)
      PowerPCJitOnStore(address, size);
  }

  // The slow-path helpers take the address in the first argument register (edi) and, for stores,
  // the value in the second (esi). Each one records the access before it goes to g_ppcBus.
  uint32_t Read8(uint32_t a) { PowerPCJitNoteLoadAccess(a, 1); return g_ppcBus->Read8(a); }
  uint32_t Read16(uint32_t a) { PowerPCJitNoteLoadAccess(a, 2); return g_ppcBus->Read16(a); }
  // The value is sign-extended through int16_t and then int32_t, so a halfword 0x8001 comes back
  // as 0xFFFF8001.
  uint32_t Read16Signed(uint32_t a) { PowerPCJitNoteLoadAccess(a, 2); return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(g_ppcBus->Read16(a)))); }
  uint32_t Read32(uint32_t a) { PowerPCJitNoteLoadAccess(a, 4); return g_ppcBus->Read32(a); }
  uint64_t Read64(uint32_t a) { PowerPCJitNoteLoadAccess(a, 8); return g_ppcBus->Read64(a); }
  void Write8(uint32_t a, uint32_t v) { NoteStore(a, 1); g_ppcBus->Write8(a, static_cast<uint8_t>(v)); }
  void Write16(uint32_t a, uint32_t v) { NoteStore(a, 2); g_ppcBus->Write16(a, static_cast<uint16_t>(v)); }
  void Write32(uint32_t a, uint32_t v) { NoteStore(a, 4); g_ppcBus->Write32(a, v); }
  void Write64(uint32_t a, uint64_t v) { NoteStore(a, 8); g_ppcBus->Write64(a, v); }

  // Indexed by Kind, so the entries follow the enum's order exactly; EmitCold calls kHelper[kind].
  const void* const kHelper[] = {
    reinterpret_cast<const void*>(&Read8), reinterpret_cast<const void*>(&Read16), reinterpret_cast<const void*>(&Read16Signed),
    reinterpret_cast<const void*>(&Read32), reinterpret_cast<const void*>(&Write8), reinterpret_cast<const void*>(&Write16),
    reinterpret_cast<const void*>(&Write32), reinterpret_cast<const void*>(&Read64), reinterpret_cast<const void*>(&Write64),
  };

  void LoadG(PowerPCJitBuilder& b, int r, uint32_t n) { PowerPCJitLoadGPR(b, r, n); }
  void StoreG(PowerPCJitBuilder& b, uint32_t n, int r) { PowerPCJitStoreGPR(b, n, r); }

  // The effective address into ecx. The update forms use rA even when it is 0, as the
  // interpreter does.
  void EmitEA(PowerPCJitBuilder& b, uint32_t w, bool indexed, bool update)
  {
    CX64Emitter& e = b.e;
    // rA comes from bits 16 to 20. In the D form, the displacement is the low 16 bits,
    // sign-extended: 0xFFF0 gives -16.
    uint32_t ra = (w >> 16) & 31;
    if (!indexed)
    {
      int32_t d = static_cast<int16_t>(w & 0xFFFF);
      // Without update, an rA of 0 stands for the value zero, so the address is the displacement
      // alone. For example, d = -16 gives ecx = 0xFFFFFFF0.
      if (ra == 0 && !update)
      {
        e.MovImm32(RCX, static_cast<uint32_t>(d));
        return;
      }
      LoadG(b, RCX, ra);
      if (d)
        e.AluImm(AluAdd, RCX, d);
      return;
    }
    // In the X form, rB goes into ecx first. rA is added only when it is nonzero or the form is an
    // update form.
    LoadG(b, RCX, (w >> 11) & 31);
    if (ra != 0 || update)
    {
      // An rA that PowerPCJitForwards reports is fetched through LoadG into edx. Otherwise it is
      // added straight from its slot in the state at rbx.
      if (PowerPCJitForwards(b, ra))
      {
        LoadG(b, RDX, ra);
        e.AddRR(RCX, RDX);
      }
      else
      {
        e.AddRM(RCX, RBX, JitField::GPR(ra));
      }
    }
  }

  // Marks eax as holding rd. PowerPCJitTranslate keeps that mark only when storedEnd still equals
  // the end of the instruction's code, so anything emitted after this call cancels it.
  void KeepLoaded(PowerPCJitBuilder& b, uint32_t rd)
  {
    b.storedGpr = static_cast<int>(rd);
    b.storedEnd = b.Here();
  }

  // Spills ecx (the address) at rsp+0x20 and rax (a store's value) at rsp+0x28 so that both
  // survive the call. RestoreAround reloads them in the opposite order and closes the frame, and
  // the two must be emitted as a pair.
  void SaveAround(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    PowerPCJitEmitFrameOpen(b);
    e.Store32(RSP, 0x20, RCX);
    e.Store64(RSP, 0x28, RAX);
  }

  void RestoreAround(PowerPCJitBuilder& b)
  {
    CX64Emitter& e = b.e;
    e.Load64(RAX, RSP, 0x28);
    e.Load32(RCX, RSP, 0x20);
    PowerPCJitEmitFrameClose(b);
  }

  // A jne taken when the granule of the store at ecx (and, for a double, the granule of
  // its last byte) holds translated code; returns the jump's field.
  uint64_t EmitGranuleTest(PowerPCJitBuilder& b, uint32_t size)
  {
    CX64Emitter& e = b.e;
    int32_t distance = 0;
    // When PowerPCJitNearState gives a distance, the granule table is addressed as rbx plus that
    // displacement. Otherwise the table's address is loaded into r8.
    bool near = PowerPCJitNearState(g_jitGranules, distance);
    auto granule = [&](int r) {
      if (near)
        e.LoadU8IndexDisp32(r, RBX, r, distance);
      else
        e.LoadU8Index(r, R8, r);
    };
    if (!near)
      e.MovImm(R8, reinterpret_cast<uint64_t>(g_jitGranules));
    e.MovRR(RDX, RCX);
    // Granules are 32 bytes, so addresses 0x1000 through 0x101F share granule 0x80. Aligned words
    // and smaller never cross a granule, so only a double checks a second one.
    e.ShiftImm(ShShr, RDX, 5);
    // Only the near case with a single granule can compare the table byte in memory. The other
    // cases load the byte or bytes and test the register.
    if (size == 8 || !near)
    {
      granule(RDX);
      if (size == 8)
      {
        // The last byte may lie in the next granule.
        e.MovRR(R9, RCX);
        // For a double at 0x101C, the last byte is at 0x1023. The two granules are 0x80 and 0x81,
        // and the OR is nonzero if either one holds code.
        e.AluImm(AluAdd, R9, 7);
        e.ShiftImm(ShShr, R9, 5);
        granule(R9);
        e.OrRR(RDX, R9);
      }
      e.TestRR(RDX, RDX);
    }
    else
    {
      e.CmpMem8IndexDisp32(RBX, RDX, distance, 0);
    }
    // The caller keeps this field in cold.toCode, and EmitCold binds it to the PowerPCJitOnStore
    // call.
    return e.JccPlaceholder(CondNE);
  }

  void EmitStoreChecks(PowerPCJitBuilder& b, PowerPCJitColdAccess& cold, uint32_t size)
  {
    // Translated code in the way is rare: its drop lies out of line.
    cold.toCode = EmitGranuleTest(b, size);
    // The out-of-line call returns here, to the store itself, once the code has been dropped.
    cold.codeBack = b.Here();
  }

  // The fast-path access with the host address base + index (index r8 holds the swizzled
  // offset for bytes and halfwords, ecx the address itself for words). With inPlace the
  // RAM offset of a byte or halfword is swizzled in ecx itself, for accesses that need
  // the address no more.
  void EmitHostLoad(CX64Emitter& e, int kind, int base, bool cromIndex, bool inPlace = false)
  {
    // For CROM, r8 already holds the offset. For RAM, ecx holds the address, and words and doubles
    // use it unchanged.
    int index = cromIndex ? R8 : RCX;
    if (kind == KindLoad32)
    {
      e.Load32Index(RAX, base, index);
      return;
    }
    if (kind == KindLoad64)
    {
      e.Load64Index(RAX, base, index);
      // Rotating by 32 swaps the two words. Host memory gives the first guest word in the low
      // half, and the double needs it in the high half: guest words 0x3FF00000, 0 load as
      // 0x000000003FF00000 and become 0x3FF0000000000000.
      e.Rol64Imm(RAX, 32);
      return;
    }
    // Unless the address is no longer needed, it is copied to r8 so that ecx still holds it for an
    // update form's write to rA.
    if (!cromIndex && !inPlace)
    {
      e.MovRR(R8, RCX);
      index = R8;
    }
    // A guest byte at offset k sits at host offset k^3, and a halfword at k^2. For example, a byte
    // at 0x101 is read from 0x102.
    e.AluImm(AluXor, index, kind == KindLoadU8 ? 3 : 2);
    if (kind == KindLoadU8)
      e.LoadU8Index(RAX, base, index);
    else if (kind == KindLoadU16)
      e.LoadU16Index(RAX, base, index);
    else
      e.LoadS16Index(RAX, base, index);
  }

  // How an instruction completes after its access, on every path: register write-backs, so
  // that an access that moved NPC still finishes its instruction before the block is left.
  enum TailKind : uint32_t { TailNone, TailGpr, TailSingle, TailDouble, TailBswap32, TailSwap16 };

  // Packs the kind into bits 0 to 3, reg into bits 4 to 8, rA into bits 9 to 13 and update into
  // bit 14. For example, Tail(TailGpr, 5, 3, true) is 1 + 80 + 1536 + 16384 = 18001.
  constexpr uint32_t Tail(TailKind kind, uint32_t reg, uint32_t ra, bool update)
  {
    return kind | reg << 4 | ra << 9 | (update ? 1u << 14 : 0u);
  }

  // Works on the value in eax. The effective address in ecx is written to rA last, so ecx must
  // still hold it on every path that reaches this code.
  void EmitTail(PowerPCJitBuilder& b, uint32_t tail)
  {
    CX64Emitter& e = b.e;
    uint32_t reg = (tail >> 4) & 31, ra = (tail >> 9) & 31;
    switch (static_cast<TailKind>(tail & 15))
    {
    case TailNone: break;
    case TailGpr: StoreG(b, reg, RAX); break;
    case TailSingle:
      // The single's bits move from eax into xmm0, are widened to a double and stored into the
      // FPR.
      e.MovdXmm0FromEax();
      e.Cvtss2sdXmm0();
      e.MovsdStoreXmm0(RBX, JitField::FPR(reg));
      break;
    case TailDouble: e.Store64(RBX, JitField::FPR(reg), RAX); break;
    case TailBswap32:
      e.Bswap(RAX);
      StoreG(b, reg, RAX);
      break;
    case TailSwap16:
      e.Rol16Imm(RAX, 8);
      StoreG(b, reg, RAX);
      break;
    }
    if (tail & (1u << 14))
      StoreG(b, ra, RCX);
  }

  // One access: the RAM path in line, the CROM and bus paths out of line (after the
  // block's exits), both returning to the next instruction.
  void EmitAccess(PowerPCJitBuilder& b, uint32_t address, int kind, uint32_t tail)
  {
    CX64Emitter& e = b.e;
    bool store = IsStore(kind);
    uint32_t size = kSize[kind];
    // Once kJitMaxInstructions records are taken, e.Fail() is called and nothing is emitted for
    // this access.
    if (b.coldCount >= kJitMaxInstructions)
    {
      e.Fail();
      return;
    }
    if (store)
      PowerPCJitEmitNoteEffect(b);
    PowerPCJitColdAccess& cold = b.cold[b.coldCount++];
    cold = PowerPCJitColdAccess {};
    // Only an update form reads the address again (into rA) after the access.
    const bool update = (tail & (1u << 14)) != 0;
    cold.address = address;
    cold.kind = kind;
    cold.tail = tail;
    // The cycles the exit stub charges if the bus call moves NPC: the instructions from the last
    // charge through this one. For example, index 5 with 2 already charged gives 4.
    cold.stubCycles = b.index + 1 - b.charged;
    if (size > 1)
    {
      // A halfword tests bit 0; words and doubles test the low two bits, so a double needs only
      // word alignment. For example, a word at 0x1002 goes to the bus.
      e.TestImm(RCX, size == 2 ? 1 : 3);
      cold.toSlow[cold.slowCount++] = e.JccPlaceholder(CondNE);
    }
    // An aligned store of up to a word stays in its page: one look at the page's byte
    // tells RAM free of code, and everything else is tested out of line.
    int32_t pages = 0;
    // A store page is 4096 bytes. A zero byte in the table jumps out of line, where the RAM bound
    // and the granule test are done.
    bool pageTest = store && size <= 4 && PowerPCJitNearState(g_jitStorePages, pages);
    if (pageTest)
    {
      e.MovRR(RDX, RCX);
      e.ShiftImm(ShShr, RDX, 12);
      e.CmpMem8IndexDisp32(RBX, RDX, pages, 0);
      cold.toPage = e.JccPlaceholder(CondE);
      cold.codeBack = b.Here();
    }
    else
    {
      // A double must fit all eight bytes below kJitRamSize, so it compares against kJitRamSize -
      // 7. An address of kJitRamSize - 8 passes and kJitRamSize - 7 does not. Above the bound,
      // stores go to the bus and loads go to the CROM test.
      e.AluImm(AluCmp, RCX, static_cast<int32_t>(size == 8 ? kJitRamSize - 7 : kJitRamSize));
      if (store)
        cold.toSlow[cold.slowCount++] = e.JccPlaceholder(CondAE);
      else
        cold.toCrom = e.JccPlaceholder(CondAE);
    }

    if (store)
    {
      if (!pageTest)
        EmitStoreChecks(b, cold, size);
      switch (kind)
      {
      case KindStore32:
        // Stores are based at r15, while the loads below are based at r12.
        e.Store32Index(R15, RCX, RAX);
        break;
      case KindStore64:
        // This is the load's word swap in reverse, so the first guest word lands at the lower host
        // address.
        e.Rol64Imm(RAX, 32);
        e.Store64Index(R15, RCX, RAX);
        break;
      default:
      {
        // An update form still needs the address in ecx for its write to rA, so the swizzle is
        // done on a copy in r8.
        int index = update ? R8 : RCX;
        if (update)
          e.MovRR(R8, RCX);
        int lane = kind == KindStore8 ? 3 : 2;
        if (kind == KindStore8 && (g_jitTestFaults & kJitFaultByteStoreLane))
          lane = 2;
        e.AluImm(AluXor, index, lane);
        if (kind == KindStore8)
          e.Store8Index(R15, index, RAX);
        else
          e.Store16Index(R15, index, RAX);
        break;
      }
      }
    }
    else
    {
      EmitHostLoad(e, kind, R12, false, !update);
    }
    // The CROM path rejoins at done and runs the in-line tail. The bus path runs its own tail and
    // rejoins at next.
    cold.done = b.Here();
    EmitTail(b, tail);
    cold.next = b.Here();
  }

  void EmitCold(PowerPCJitBuilder& b, PowerPCJitColdAccess& cold)
  {
    CX64Emitter& e = b.e;
    int kind = cold.kind;
    bool store = IsStore(kind);
    uint32_t size = kSize[kind];
    uint32_t address = cold.address;
    // toPage is set only when the page test was emitted. That test never checked the RAM bound or
    // the granule, so both are checked here.
    if (cold.toPage)
    {
      // Not RAM goes to the bus; RAM with code in the store's granule drops it first.
      b.Bind(cold.toPage);
      e.AluImm(AluCmp, RCX, static_cast<int32_t>(kJitRamSize));
      cold.toSlow[cold.slowCount++] = e.JccPlaceholder(CondAE);
      cold.toCode = EmitGranuleTest(b, size);
      // When the granule is free, control goes back to the store. A hit takes the jne into the
      // toCode block that follows.
      b.AddFixup(e.JmpPlaceholder(), cold.codeBack);
    }
    if (cold.toCode)
    {
      b.Bind(cold.toCode);
      SaveAround(b);
      e.MovRR(RDI, RCX);
      e.MovImm32(RSI, size);
      // Calls PowerPCJitOnStore(address, size) with edi and esi. The address and the value are
      // restored before returning to codeBack.
      PowerPCJitEmitCall(b, reinterpret_cast<const void*>(&PowerPCJitOnStore));
      RestoreAround(b);
      b.AddFixup(e.JmpPlaceholder(), cold.codeBack);
    }
    if (!store)
    {
      // A load becomes a CROM read only when the top byte is 0xFF. Bit 23 picks r13 when set and
      // r14 when clear, and the low 23 bits are the offset. For example, 0xFF812344 reads offset
      // 0x012344 through r13.
      b.Bind(cold.toCrom);
      e.MovRR(RDX, RCX);
      e.ShiftImm(ShShr, RDX, 24);
      e.AluImm(AluCmp, RDX, 0xFF);
      cold.toSlow[cold.slowCount++] = e.JccPlaceholder(CondNE);
      e.MovRR(R8, RCX);
      e.AluImm(AluAnd, R8, 0x7FFFFF);
      if (size == 8)
      {
        // A double that straddles the two CROM windows goes to the bus whole.
        e.AluImm(AluCmp, R8, 0x7FFFF8);
        cold.toSlow[cold.slowCount++] = e.JccPlaceholder(CondA);
      }
      e.MovR64(RDX, R13);
      e.TestImm(RCX, 0x800000);
      e.CmovRR64(CondE, RDX, R14);
      EmitHostLoad(e, kind, RDX, true);
      // The CROM value goes back to done so that the in-line tail writes it.
      b.AddFixup(e.JmpPlaceholder(), cold.done);
    }

    for (int i = 0; i < cold.slowCount; i++)
      b.Bind(cold.toSlow[i]);
    PowerPCJitEmitFrameOpen(b);
    // ecx is spilled so that an update tail can still write the address to rA after the call.
    e.Store32(RSP, 0x20, RCX);
    // PC and NPC are set to this instruction before the call. If NPC differs afterwards, the block
    // leaves through an exit stub that charges stubCycles, once the tail has run.
    e.StoreImm32(RBX, JitField::PC, address);
    e.StoreImm32(RBX, JitField::NPC, address + 4);
    if (store)
    {
      // Write64 takes its value as 64 bits; the other helpers take 32.
      if (size == 8)
        e.MovR64(RSI, RAX);
      else
        e.MovRR(RSI, RAX);
    }
    e.MovRR(RDI, RCX);
    PowerPCJitEmitCall(b, kHelper[kind]);
    e.Load32(RCX, RSP, 0x20);
    PowerPCJitEmitFrameClose(b);
    PowerPCJitEmitReloadFastMemory(b);
    EmitTail(b, cold.tail);
    e.CmpMemImm(RBX, JitField::NPC, static_cast<int32_t>(address + 4));
    b.AddExitStubCharging(cold.stubCycles, CondNE);
    b.AddFixup(e.JmpPlaceholder(), cold.next);
  }

  void EmitInt(PowerPCJitBuilder& b, uint32_t w, uint32_t address, int kind, bool indexed, bool update)
  {
    // For stores, rd is rS. Its value goes into eax before EmitEA, which uses ecx and edx.
    uint32_t rd = (w >> 21) & 31, ra = (w >> 16) & 31;
    if (IsStore(kind))
      LoadG(b, RAX, rd);
    EmitEA(b, w, indexed, update);
    // When an update form has ra == rd, the tail writes rA after rd, so eax no longer holds rd and
    // it is not marked.
    EmitAccess(b, address, kind, Tail(IsStore(kind) ? TailNone : TailGpr, rd, ra, update));
    // Every path ends with the loaded value in eax.
    if (!IsStore(kind) && !(update && ra == rd))
      KeepLoaded(b, rd);
  }

  void EmitSingle(PowerPCJitBuilder& b, uint32_t w, uint32_t address, bool store, bool indexed, bool update)
  {
    CX64Emitter& e = b.e;
    uint32_t fr = (w >> 21) & 31, ra = (w >> 16) & 31;
    EmitEA(b, w, indexed, update);
    // The FPR double is narrowed to a single, and its 32 bits are stored as a word.
    if (store)
    {
      e.MovsdLoadXmm0(RBX, JitField::FPR(fr));
      e.Cvtsd2ssXmm0();
      e.MovdEaxFromXmm0();
    }
    EmitAccess(b, address, store ? KindStore32 : KindLoad32, Tail(store ? TailNone : TailSingle, fr, ra, update));
  }

  void EmitDouble(PowerPCJitBuilder& b, uint32_t w, uint32_t address, bool store, bool indexed, bool update)
  {
    CX64Emitter& e = b.e;
    uint32_t fr = (w >> 21) & 31, ra = (w >> 16) & 31;
    EmitEA(b, w, indexed, update);
    if (store)
      e.Load64(RAX, RBX, JitField::FPR(fr));
    EmitAccess(b, address, store ? KindStore64 : KindLoad64, Tail(store ? TailNone : TailDouble, fr, ra, update));
  }
}

// Emits the out-of-line code for every access recorded in the block, then resets the count so that
// the next block starts empty.
void PowerPCJitEmitColdAccesses(PowerPCJitBuilder& b)
{
  for (int i = 0; i < b.coldCount; i++)
    EmitCold(b, b.cold[i]);
  b.coldCount = 0;
}

// Returns false for any opcode that is not handled here, so the caller can try other translators.
bool PowerPCJitTranslateLoadStore(PowerPCJitBuilder& b, uint32_t w, uint32_t address)
{
  CX64Emitter& e = b.e;
  uint32_t primary = w >> 26;
  switch (primary)
  {
  case 32: EmitInt(b, w, address, KindLoad32, false, false); return true;
  case 33: EmitInt(b, w, address, KindLoad32, false, true); return true;
  case 34: EmitInt(b, w, address, KindLoadU8, false, false); return true;
  case 35: EmitInt(b, w, address, KindLoadU8, false, true); return true;
  case 36: EmitInt(b, w, address, KindStore32, false, false); return true;
  case 37: EmitInt(b, w, address, KindStore32, false, true); return true;
  case 38: EmitInt(b, w, address, KindStore8, false, false); return true;
  case 39: EmitInt(b, w, address, KindStore8, false, true); return true;
  case 40: EmitInt(b, w, address, KindLoadU16, false, false); return true;
  case 41: EmitInt(b, w, address, KindLoadU16, false, true); return true;
  case 42: EmitInt(b, w, address, KindLoadS16, false, false); return true;
  case 43: EmitInt(b, w, address, KindLoadS16, false, true); return true;
  case 44: EmitInt(b, w, address, KindStore16, false, false); return true;
  case 45: EmitInt(b, w, address, KindStore16, false, true); return true;
  case 48: case 49: EmitSingle(b, w, address, false, false, primary == 49); return true;
  case 50: case 51: EmitDouble(b, w, address, false, false, primary == 51); return true;
  case 52: case 53: EmitSingle(b, w, address, true, false, primary == 53); return true;
  case 54: case 55: EmitDouble(b, w, address, true, false, primary == 55); return true;
  case 31: break;
  default: return false;
  }
  uint32_t rd = (w >> 21) & 31;
  // Opcode 31 selects by the extended opcode in bits 1 to 10.
  switch ((w >> 1) & 0x3FF)
  {
  case 23: EmitInt(b, w, address, KindLoad32, true, false); return true;
  case 55: EmitInt(b, w, address, KindLoad32, true, true); return true;
  case 87: EmitInt(b, w, address, KindLoadU8, true, false); return true;
  case 119: EmitInt(b, w, address, KindLoadU8, true, true); return true;
  case 279: EmitInt(b, w, address, KindLoadU16, true, false); return true;
  case 311: EmitInt(b, w, address, KindLoadU16, true, true); return true;
  case 343: EmitInt(b, w, address, KindLoadS16, true, false); return true;
  case 375: EmitInt(b, w, address, KindLoadS16, true, true); return true;
  case 151: EmitInt(b, w, address, KindStore32, true, false); return true;
  case 183: EmitInt(b, w, address, KindStore32, true, true); return true;
  case 215: EmitInt(b, w, address, KindStore8, true, false); return true;
  case 247: EmitInt(b, w, address, KindStore8, true, true); return true;
  case 407: EmitInt(b, w, address, KindStore16, true, false); return true;
  case 439: EmitInt(b, w, address, KindStore16, true, true); return true;
  case 535: case 567: EmitSingle(b, w, address, false, true, ((w >> 1) & 0x3FF) == 567); return true;
  case 599: case 631: EmitDouble(b, w, address, false, true, ((w >> 1) & 0x3FF) == 631); return true;
  case 663: case 695: EmitSingle(b, w, address, true, true, ((w >> 1) & 0x3FF) == 695); return true;
  case 727: case 759: EmitDouble(b, w, address, true, true, ((w >> 1) & 0x3FF) == 759); return true;
  // lwbrx loads the word and byte-swaps it in the tail. Because the tail swaps eax itself, eax
  // then holds rd.
  case 534:
    EmitEA(b, w, true, false);
    EmitAccess(b, address, KindLoad32, Tail(TailBswap32, rd, 0, false));
    KeepLoaded(b, rd);
    return true;
  // lhbrx zero-extends the halfword, and the tail's 16-bit rotate swaps its two bytes.
  case 790:
    EmitEA(b, w, true, false);
    EmitAccess(b, address, KindLoadU16, Tail(TailSwap16, rd, 0, false));
    KeepLoaded(b, rd);
    return true;
  case 662:
    // stwbrx and sthbrx swap the value before the address is formed, and the store then writes it
    // as usual.
    LoadG(b, RAX, rd);
    e.Bswap(RAX);
    EmitEA(b, w, true, false);
    EmitAccess(b, address, KindStore32, Tail(TailNone, 0, 0, false));
    return true;
  case 918:
    LoadG(b, RAX, rd);
    e.Rol16Imm(RAX, 8);
    EmitEA(b, w, true, false);
    EmitAccess(b, address, KindStore16, Tail(TailNone, 0, 0, false));
    return true;
  case 983:
    // stfiwx stores the low 32 bits of the FPR's raw double as a word.
    e.Load32(RAX, RBX, JitField::FPR(rd));
    EmitEA(b, w, true, false);
    EmitAccess(b, address, KindStore32, Tail(TailNone, 0, 0, false));
    return true;
  default:
    return false;
  }
}
