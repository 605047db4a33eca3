// The choice between host code and a handler call for each instruction, and the host
// code of the integer, rotate, compare, condition-register, special-register and
// floating-point-move instructions.

#include "CPU/PowerPC/PowerPCJitBuilder.h"

#include <utility>

using namespace X64;

namespace
{
  // The instruction fields: rD or rS in bits 21 to 25, rA in 16 to 20, rB in 11 to 15, the 16-bit
  // immediate signed or not, and Rc in bit 0.
  uint32_t RD(uint32_t w) { return (w >> 21) & 31; }
  uint32_t RA(uint32_t w) { return (w >> 16) & 31; }
  uint32_t RB(uint32_t w) { return (w >> 11) & 31; }
  int32_t SIMM(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
  uint32_t UIMM(uint32_t w) { return w & 0xFFFF; }
  bool Rc(uint32_t w) { return (w & 1) != 0; }

  void LoadG(PowerPCJitBuilder& b, int r, uint32_t n) { PowerPCJitLoadGPR(b, r, n); }
  void StoreG(PowerPCJitBuilder& b, uint32_t n, int r) { PowerPCJitStoreGPR(b, n, r); }

  // eax = x op y for an operation whose operands may swap, the second read from memory;
  // the operand that the last result left in eax is not read again.
  template <typename OpRM> void Commutative(PowerPCJitBuilder& b, uint32_t x, uint32_t y, OpRM op)
  {
    // The forwarded operand becomes x, the one loaded through LoadG, and the other is read from
    // its state slot.
    if (PowerPCJitForwards(b, y) && !PowerPCJitForwards(b, x))
      std::swap(x, y);
    LoadG(b, RAX, x);
    op(JitField::GPR(y));
  }

  // When the Rc bit is set, CR0 is recorded from the result in eax.
  void Record(PowerPCJitBuilder& b, uint32_t w)
  {
    if (Rc(w))
      PowerPCJitEmitRecordCR0(b);
  }

  // XER[CA] from a host condition after an add or subtract.
  void SetCA(PowerPCJitBuilder& b, int cc)
  {
    CX64Emitter& e = b.e;
    uint64_t before = b.Here();
    // setcc must come first, because the and and or that follow overwrite the host flags left by
    // the add or subtract. CA is bit 29: the mask clears it and the shifted 0 or 1 sets it.
    e.SetccZx(cc, RDX);
    e.Load32(R8, RBX, JitField::XER);
    e.AluImm(AluAnd, R8, static_cast<int32_t>(0xDFFFFFFF));
    e.ShiftImm(ShShl, RDX, 29);
    e.OrRR(R8, RDX);
    e.Store32(RBX, JitField::XER, R8);
    PowerPCJitKeepStoredEax(b, before);
  }

  // Where the special register lives in the state, or -1 for one left to the handlers.
  int32_t SprField(uint32_t w)
  {
    // The SPR number is split, with its low five bits in 16 to 20 and its high five in 11 to 15.
    // For example, 274 (8 × 32 + 18) has 18 in bits 16 to 20 and 8 in bits 11 to 15.
    uint32_t spr = ((w >> 16) & 31) | (((w >> 11) & 31) << 5);
    switch (spr)
    {
    case 1: return JitField::XER;
    case 8: return JitField::LR;
    case 9: return JitField::CTR;
    case 272: case 273: case 274: case 275: return JitField::SPRG(spr - 272);
    default: return -1;
    }
  }

  bool TranslateOp31(PowerPCJitBuilder& b, uint32_t w)
  {
    CX64Emitter& e = b.e;
    uint32_t xo = (w >> 1) & 0x3FF;
    bool oe = (w & 0x400) != 0;
    uint32_t rd = RD(w), ra = RA(w), rb = RB(w);
    switch (xo)
    {
    // xo 0 is the signed compare and xo 32 the unsigned one. The CR field is in bits 23 to 25.
    case 0:
    case 32:
      if (PowerPCJitForwards(b, ra))
      {
        // The last result is the first operand: compared where it is.
        PowerPCJitEmitLoadSO(b);
        if (rb == ra)
          e.CmpRR(RAX, RAX);
        else
          e.CmpRM(RAX, RBX, JitField::GPR(rb));
        PowerPCJitEmitCompareCR(b, (w >> 23) & 7, xo == 0);
        return true;
      }
      LoadG(b, RDX, ra);
      if (PowerPCJitForwards(b, rb))
      {
        LoadG(b, R8, rb);
        // SO is loaded before the compare because its shift changes the host flags, which
        // PowerPCJitEmitCompareCR and a following branch read.
        PowerPCJitEmitLoadSO(b);
        e.CmpRR(RDX, R8);
      }
      else
      {
        PowerPCJitEmitLoadSO(b);
        e.CmpRM(RDX, RBX, JitField::GPR(rb));
      }
      PowerPCJitEmitCompareCR(b, (w >> 23) & 7, xo == 0);
      return true;
    case 8: case 40: case 10: case 266: case 104: case 235: case 202: case 200:
    // The same operations with OE set (xo plus 512) are left to the handlers by the test below.
    case 8 | 512: case 40 | 512: case 10 | 512: case 266 | 512: case 104 | 512: case 235 | 512: case 202 | 512: case 200 | 512:
    {
      if (oe)
        return false;
      switch (xo)
      {
      case 8:
      // subf (40) and subfc (8) compute rB - rA. CA is the absence of a borrow: rB=5, rA=3 gives
      // CA=1, while rB=3, rA=5 gives CA=0.
      case 40:
        LoadG(b, RDX, ra);
        LoadG(b, RAX, rb);
        e.SubRR(RAX, RDX);
        StoreG(b, rd, RAX);
        if (xo == 8)
          SetCA(b, CondAE);
        break;
      case 10:
      // add (266) and addc (10) set CA from the host carry of the add.
      case 266:
        Commutative(b, ra, rb, [&](int32_t field) { e.AddRM(RAX, RBX, field); });
        StoreG(b, rd, RAX);
        if (xo == 10)
          SetCA(b, CondB);
        break;
      case 104:
        LoadG(b, RAX, ra);
        e.Neg(RAX);
        StoreG(b, rd, RAX);
        break;
      case 235:
        Commutative(b, ra, rb, [&](int32_t field) { e.ImulRM(RAX, RBX, field); });
        StoreG(b, rd, RAX);
        break;
      case 202:
      // addze (202) and subfze (200, after the not) add CA, taken from XER bit 29, to rA. CA is
      // then set from the carry of that add.
      case 200:
        LoadG(b, RAX, ra);
        if (xo == 200)
          e.Not(RAX);
        e.Load32(R8, RBX, JitField::XER);
        e.ShiftImm(ShShr, R8, 29);
        e.AluImm(AluAnd, R8, 1);
        e.AddRR(RAX, R8);
        StoreG(b, rd, RAX);
        SetCA(b, CondB);
        break;
      }
      Record(b, w);
      return true;
    }
    // and 28, or 444, xor 316, andc 60 and orc 412, with nand 476, nor 124 and eqv 284 formed as
    // and, or and xor followed by a not.
    case 28: case 444: case 316: case 476: case 124: case 284: case 60: case 412:
    {
      // rS is in the rD position; rA is the destination.
      if (xo == 60 || xo == 412)
      {
        LoadG(b, R8, rb);
        LoadG(b, RAX, rd);
        e.Not(R8);
        if (xo == 60)
          e.AndRR(RAX, R8);
        else
          e.OrRR(RAX, R8);
      }
      else if (xo == 28 || xo == 476)
      {
        Commutative(b, rd, rb, [&](int32_t field) { e.AndRM(RAX, RBX, field); });
      }
      else if (xo == 444 || xo == 124)
      {
        Commutative(b, rd, rb, [&](int32_t field) { e.OrRM(RAX, RBX, field); });
      }
      else
      {
        Commutative(b, rd, rb, [&](int32_t field) { e.XorRM(RAX, RBX, field); });
      }
      if (xo == 476 || xo == 124 || xo == 284)
        e.Not(RAX);
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    }
    case 24:
    case 536:
      // slw (24) and srw (536) take six bits of rB, and any amount from 32 to 63 gives zero. x86
      // masks cl to five bits, so eax is zeroed first. For example, rB=40 zeroes eax, and the
      // shift by 8 leaves 0.
      LoadG(b, RCX, rb);
      LoadG(b, RAX, rd);
      e.AluImm(AluAnd, RCX, 63);
      e.AluImm(AluCmp, RCX, 32);
      e.MovImm32(RDX, 0);
      e.CmovRR(CondAE, RAX, RDX);
      e.ShiftCl(xo == 24 ? ShShl : ShShr, RAX);
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    case 824:
    {
      // For srawi, CA is set when the source is negative and any 1 bits are shifted out. For
      // example, -3 shifted by 1 gives -2 and loses a 1 bit, so r8 becomes 0x80000000 and CA=1. A
      // shift of zero clears CA.
      uint32_t sh = rb;
      LoadG(b, RDX, rd);
      e.MovRR(RAX, RDX);
      if (sh)
      {
        e.ShiftImm(ShSar, RAX, static_cast<int>(sh));
        e.MovRR(R8, RDX);
        e.ShiftImm(ShSar, R8, 31);
        e.AndRR(R8, RDX);
        e.ShiftImm(ShShl, R8, static_cast<int>(32 - sh));
        e.TestRR(R8, R8);
        e.SetccZx(CondNE, R8);
        e.Load32(R9, RBX, JitField::XER);
        e.AluImm(AluAnd, R9, static_cast<int32_t>(0xDFFFFFFF));
        e.ShiftImm(ShShl, R8, 29);
        e.OrRR(R9, R8);
      }
      else
      {
        e.Load32(R9, RBX, JitField::XER);
        e.AluImm(AluAnd, R9, static_cast<int32_t>(0xDFFFFFFF));
      }
      e.Store32(RBX, JitField::XER, R9);
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    }
    case 26:
      LoadG(b, RDX, rd);
      // bsr gives the index i of the highest set bit, and xor 31 turns it into 31 - i: 0x00010000
      // gives 16, then 15. A zero input sets ZF, so the cmov picks 63, which gives 32.
      e.Bsr(RAX, RDX);
      e.MovImm32(R8, 63);
      e.CmovRR(CondE, RAX, R8);
      e.AluImm(AluXor, RAX, 31);
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    case 922:
    case 954:
      LoadG(b, RDX, rd);
      // extsh (922) and extsb (954).
      if (xo == 922)
        e.MovsxR16(RAX, RDX);
      else
        e.MovsxR8(RAX, RDX);
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    case 19:
      // mfcr packs the eight one-byte CR fields, four bits each, with CR0 in the top nibble.
      e.LoadU8(RAX, RBX, JitField::CR(0));
      for (uint32_t f = 1; f < 8; f++)
      {
        e.ShiftImm(ShShl, RAX, 4);
        e.LoadU8(RDX, RBX, JitField::CR(f));
        e.OrRR(RAX, RDX);
      }
      StoreG(b, rd, RAX);
      return true;
    case 144:
    {
      // In mtcrf, CRM bit 0x80 selects field 0. Field f takes the nibble at shift 28 - 4f, so
      // field 2 uses a shift of 20. A CRM of 0 emits nothing.
      uint32_t crm = (w >> 12) & 0xFF;
      if (!crm)
        return true;
      LoadG(b, RDX, rd);
      for (uint32_t f = 0; f < 8; f++)
      {
        if (!(crm & (0x80u >> f)))
          continue;
        e.MovRR(RAX, RDX);
        e.ShiftImm(ShShr, RAX, static_cast<int>(28 - 4 * f));
        e.AluImm(AluAnd, RAX, 15);
        e.Store8(RBX, JitField::CR(f), RAX);
      }
      return true;
    }
    case 339:
    {
      int32_t field = SprField(w);
      if (field < 0)
        return false;
      e.Load32(RAX, RBX, field);
      StoreG(b, rd, RAX);
      return true;
    }
    case 467:
    {
      int32_t field = SprField(w);
      if (field < 0)
        return false;
      LoadG(b, RAX, rd);
      // The store to the special register is preceded by PowerPCJitEmitNoteEffect.
      PowerPCJitEmitNoteEffect(b);
      e.Store32(RBX, field, RAX);
      return true;
    }
    default:
      return false;
    }
  }

  bool TranslateNative(PowerPCJitBuilder& b, uint32_t w, uint32_t address)
  {
    CX64Emitter& e = b.e;
    uint32_t primary = w >> 26;
    uint32_t rd = RD(w), ra = RA(w);
    switch (primary)
    {
    case 7:
      LoadG(b, RAX, ra);
      e.MovImm32(RDX, static_cast<uint32_t>(SIMM(w)));
      e.ImulRR(RAX, RDX);
      StoreG(b, rd, RAX);
      return true;
    case 8:
      // subfic computes SIMM - rA, with CA the absence of a borrow, as in subfc.
      LoadG(b, RDX, ra);
      e.MovImm32(RAX, static_cast<uint32_t>(SIMM(w)));
      e.SubRR(RAX, RDX);
      StoreG(b, rd, RAX);
      SetCA(b, CondAE);
      return true;
    case 10:
    case 11:
    {
      // cmpli (10) uses the unsigned immediate and cmpi (11) the signed one. A forwarded rA is
      // compared in eax itself.
      int r = PowerPCJitForwards(b, ra) ? RAX : RDX;
      LoadG(b, r, ra);
      PowerPCJitEmitLoadSO(b);
      e.AluImm(AluCmp, r, primary == 10 ? static_cast<int32_t>(UIMM(w)) : SIMM(w));
      PowerPCJitEmitCompareCR(b, (w >> 23) & 7, primary == 11);
      return true;
    }
    case 12:
    case 13:
      // addic (12) and addic. (13) set CA from the add; only 13 records CR0.
      LoadG(b, RAX, ra);
      e.AluImm(AluAdd, RAX, SIMM(w));
      StoreG(b, rd, RAX);
      SetCA(b, CondB);
      if (primary == 13)
        PowerPCJitEmitRecordCR0(b);
      return true;
    case 14:
    case 15:
    {
      // addis shifts w left by 16, which leaves the immediate in the high half. An rA of 0 stands
      // for zero, so the result is the immediate alone.
      uint32_t imm = primary == 14 ? static_cast<uint32_t>(SIMM(w)) : (w << 16);
      if (ra == 0)
      {
        e.MovImm32(RAX, imm);
      }
      else
      {
        LoadG(b, RAX, ra);
        if (imm)
          e.AluImm(AluAdd, RAX, static_cast<int32_t>(imm));
      }
      StoreG(b, rd, RAX);
      return true;
    }
    case 16:
    {
      // The bc displacement is sign-extended from bits 2 to 15, and the AA bit (w & 2) makes it
      // absolute. For example, 0xFFF8 gives address - 8.
      uint32_t target = static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFC)) + ((w & 2) ? 0 : address);
      PowerPCJitEmitBranch(b, w, address, 0, target);
      return true;
    }
    case 18:
    {
      // The 24-bit LI is sign-extended from bit 25. LK (bit 0) sets LR to the next address. r8 and
      // r9 hold this address and the target for the exit.
      uint32_t li = w & 0x03FFFFFC;
      if (li & 0x02000000)
        li |= 0xFC000000;
      uint32_t target = li + ((w & 2) ? 0 : address);
      if (w & 1)
        e.StoreImm32(RBX, JitField::LR, address + 4);
      e.MovImm32(R8, address);
      e.MovImm32(R9, target);
      b.exitTarget = target;
      // A backward b is a wait-loop branch as a bc is ("b ." is the commonest wait of all).
      if (target <= address)
        PowerPCJitMarkLoop(b, address, true);
      b.AddExit();
      // b counts itself here, because TranslateOne does not count branches.
      b.native++;
      b.ended = true;
      return true;
    }
    case 19:
    {
      uint32_t xo = (w >> 1) & 0x3FF;
      if (xo == 0)
      {
        // mcrf copies one CR byte to another and emits nothing when source and destination match.
        uint32_t d = (w >> 23) & 7, s = (w >> 18) & 7;
        if (d != s)
        {
          e.LoadU8(RAX, RBX, JitField::CR(s));
          e.Store8(RBX, JitField::CR(d), RAX);
        }
        return true;
      }
      if (xo == 16 || xo == 528)
      {
        // bclr (16) and bcctr (528) go to PowerPCJitEmitBranch as kinds 1 and 2.
        PowerPCJitEmitBranch(b, w, address, xo == 16 ? 1 : 2, 0);
        return true;
      }
      return false;
    }
    case 20:
    case 21:
    case 23:
    {
      // rlwimi (20), rlwinm (21) and rlwnm (23). A left rotate by sh is emitted as a right rotate
      // by (32 - sh) & 31, so sh=8 gives 24 and sh=0 gives 0. For rlwnm, sh is rB.
      uint32_t sh = (w >> 11) & 31;
      uint32_t mask = g_ppcRotateMask[(w >> 1) & 0x3FF];
      if (primary == 23)
        LoadG(b, RCX, sh);
      LoadG(b, RAX, rd);
      if (primary == 23)
      {
        e.AluImm(AluAnd, RCX, 31);
        e.ShiftCl(ShRol, RAX);
      }
      else
      {
        e.ShiftImm(ShRor, RAX, static_cast<int>((32 - sh) & 31));
      }
      if (primary == 20)
      {
        // For rlwimi, a zero mask keeps rA as it is and an all-ones mask replaces it whole.
        // Otherwise the masked rotation is merged with rA's bits outside the mask.
        if (mask == 0)
        {
          LoadG(b, RAX, ra);
        }
        else if (mask != 0xFFFFFFFF)
        {
          e.AluImm(AluAnd, RAX, static_cast<int32_t>(mask));
          LoadG(b, RDX, ra);
          e.AluImm(AluAnd, RDX, static_cast<int32_t>(~mask));
          e.OrRR(RAX, RDX);
        }
      }
      else if (mask != 0xFFFFFFFF)
      {
        e.AluImm(AluAnd, RAX, static_cast<int32_t>(mask));
      }
      StoreG(b, ra, RAX);
      Record(b, w);
      return true;
    }
    case 24: case 25: case 26: case 27: case 28: case 29:
    {
      // ori, xori and andi. use the immediate as is; the odd opcodes (the "s" forms) shift it into
      // the high half. or and xor with zero are skipped, but the and forms always run and always
      // record CR0.
      uint32_t imm = (primary & 1) ? UIMM(w) << 16 : UIMM(w);
      int op = primary <= 25 ? AluOr : (primary <= 27 ? AluXor : AluAnd);
      LoadG(b, RAX, rd);
      if (imm || primary >= 28)
        e.AluImm(op, RAX, static_cast<int32_t>(imm));
      StoreG(b, ra, RAX);
      if (primary >= 28)
        PowerPCJitEmitRecordCR0(b);
      return true;
    }
    case 31:
      return TranslateOp31(b, w);
    case 63:
    {
      uint32_t xo = (w >> 1) & 0x3FF;
      // fmr (72) copies the raw 64 bits. fneg (40), fnabs (136) and fabs (264) change only bit 63,
      // the sign. The Rc forms and all other opcodes go to the handlers.
      if (Rc(w) || (xo != 40 && xo != 72 && xo != 136 && xo != 264))
        return false;
      e.Load64(RAX, RBX, JitField::FPR(RB(w)));
      if (xo == 40)
        e.BitOp64(7, RAX, 63);
      else if (xo == 136)
        e.BitOp64(5, RAX, 63);
      else if (xo == 264)
        e.BitOp64(6, RAX, 63);
      e.Store64(RBX, JitField::FPR(rd), RAX);
      return true;
    }
    default:
      return false;
    }
  }
}

namespace
{
  void TranslateOne(PowerPCJitBuilder& b, uint32_t word, uint32_t address);
}

// r9 is set to the SO bit, XER >> 31, for PowerPCJitEmitCompareCR to add in.
void PowerPCJitEmitLoadSO(PowerPCJitBuilder& b)
{
  b.e.Load32(R9, RBX, JitField::XER);
  b.e.ShiftImm(ShShr, R9, 31);
}

void PowerPCJitEmitCompareCR(PowerPCJitBuilder& b, uint32_t field, bool isSigned)
{
  // Nothing here changes the host flags, so a conditional branch right after can still
  // test the compare itself.
  CX64Emitter& e = b.e;
  // The CR nibble starts at 4 (greater) and becomes 8 on less or 2 on equal. The lea then adds SO
  // from r9. For example, a signed -1 against 0 with SO clear stores 8.
  e.MovImm32(RDX, 4);
  int32_t less = 0, equal = 0;
  if (PowerPCJitNearState(&g_jit.crLess, less) && PowerPCJitNearState(&g_jit.crEqual, equal))
  {
    e.CmovRM(isSigned ? CondL : CondB, RDX, RBX, less);
    e.CmovRM(CondE, RDX, RBX, equal);
  }
  else
  {
    e.MovImm32(R8, 8);
    e.CmovRR(isSigned ? CondL : CondB, RDX, R8);
    e.MovImm32(R8, 2);
    e.CmovRR(CondE, RDX, R8);
  }
  e.LeaIndex(RDX, RDX, R9);
  e.Store8(RBX, JitField::CR(field), RDX);
  // Records the field and signedness for a following branch; PowerPCJitTranslate moves them into
  // fusedField.
  b.flagsField = static_cast<int>(field);
  b.flagsSigned = isSigned;
}

void PowerPCJitEmitRecordCR0(PowerPCJitBuilder& b)
{
  // Compares eax with zero as signed, so eax must hold the result being recorded.
  uint64_t before = b.Here();
  PowerPCJitEmitLoadSO(b);
  b.e.TestRR(RAX, RAX);
  PowerPCJitEmitCompareCR(b, 0, true);
  PowerPCJitKeepStoredEax(b, before);
}

void PowerPCJitTranslate(PowerPCJitBuilder& b, uint32_t word, uint32_t address)
{
  uint64_t start = b.Here();
  // The previous instruction's compare field becomes fusedField for this one, and its own flags
  // start out unrecorded.
  b.fusedField = b.flagsField;
  b.flagsField = -1;
  b.available = b.eaxGpr;
  b.pureEnd = start;
  b.storedGpr = -1;
  TranslateOne(b, word, address);
  // eaxGpr carries over unchanged when no code was emitted. Otherwise it is rd only if a
  // KeepLoaded mark still lies at the end of the code.
  if (b.Here() != start)
    b.eaxGpr = b.storedEnd == b.Here() ? b.storedGpr : -1;
}

namespace
{
  void TranslateOne(PowerPCJitBuilder& b, uint32_t word, uint32_t address)
  {
    // Loads and stores are tried first, then floating point, then the host-code forms, and finally
    // the handler fallback.
    if (PowerPCJitTranslateLoadStore(b, word, address) || PowerPCJitTranslateFloat(b, word, address))
    {
      b.native++;
      return;
    }
    uint32_t primary = word >> 26;
    uint32_t xo = (word >> 1) & 0x3FF;
    bool branch = primary == 16 || primary == 18 || (primary == 19 && (xo == 16 || xo == 528));
    if (TranslateNative(b, word, address))
    {
      // Branches are not counted here; b counts itself in TranslateNative.
      if (!branch)
        b.native++;
      return;
    }
    PowerPCJitEmitFallback(b, word, address);
  }
}
