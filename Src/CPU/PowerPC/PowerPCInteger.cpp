// Integer arithmetic, logical, shift, rotate, compare and condition-register instructions.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCHandlers.h"

#include <bit>

using namespace PPCField;

namespace
{
  // D and A return references so handlers can assign to rD or rA; B and S return copies.
  uint32_t& D(uint32_t w) { return g_ppc.GPR[RD(w)]; }
  uint32_t& A(uint32_t w) { return g_ppc.GPR[RA(w)]; }
  uint32_t B(uint32_t w) { return g_ppc.GPR[RB(w)]; }
  uint32_t S(uint32_t w) { return g_ppc.GPR[RS(w)]; }

  // XER bit 29 (0x20000000) is the carry input, 0 or 1.
  uint32_t CarryIn() { return (g_ppc.XER >> 29) & 1; }

  void SetCarry(bool carry)
  {
    if (carry)
      g_ppc.XER |= kXerCA;
    else
      g_ppc.XER &= ~kXerCA;
  }

  void SetOverflow(bool overflow)
  {
    // OV is written both ways, but SO only accumulates: an overflow sets both, and no overflow
    // clears OV while leaving SO.
    if (overflow)
      g_ppc.XER |= kXerSO | kXerOV;
    else
      g_ppc.XER &= ~kXerOV;
  }

  // Signed overflow of a + b (+ carry) giving d.
  bool AddOverflow(uint32_t a, uint32_t b, uint32_t d)
  {
    // Overflow occurs when d's sign differs from both inputs. For 0x7FFFFFFF + 1 = 0x80000000, the
    // test is (0xFFFFFFFF & 0x80000001) >> 31, which is 1.
    return ((a ^ d) & (b ^ d)) >> 31;
  }

  // The common tail of the XO-form arithmetic: OE then Rc.
  void FinishXO(uint32_t w, uint32_t d, bool overflow)
  {
    // OE comes before Rc so that CR0's SO bit includes an overflow from this same instruction.
    if (OE(w))
      SetOverflow(overflow);
    if (Rc(w))
      PowerPCSetCR0(d);
  }

  // a + b + carry with the carry out, for the extended additions.
  uint32_t AddExtended(uint32_t w, uint32_t a, uint32_t b, uint32_t carry)
  {
    // Bit 32 of the 64-bit sum is the carry out: 0xFFFFFFFF + 1 gives d = 0 and CA = 1.
    uint64_t sum = uint64_t(a) + b + carry;
    uint32_t d = static_cast<uint32_t>(sum);
    D(w) = d;
    SetCarry((sum >> 32) != 0);
    FinishXO(w, d, AddOverflow(a, b, d));
    return d;
  }

  void Logical(uint32_t w, uint32_t result)
  {
    // Logical results go to rA, not rD.
    A(w) = result;
    if (Rc(w))
      PowerPCSetCR0(result);
  }

  void Compare(uint32_t w, bool less, bool greater)
  {
    uint8_t field = less ? 8 : (greater ? 4 : 2);
    g_ppc.CR[CRFD(w)] = static_cast<uint8_t>(field | (g_ppc.XER >> 31));
  }

  template <typename Op>
  void CrLogical(uint32_t w, Op op)
  {
    // The & 1 keeps only bit 0, because the ~ in creqv, crnand, crnor and crorc sets every upper
    // bit.
    uint32_t a = PowerPCGetCRBit((w >> 16) & 31);
    uint32_t b = PowerPCGetCRBit((w >> 11) & 31);
    PowerPCSetCRBit((w >> 21) & 31, op(a, b) & 1);
  }

  uint32_t Rotl(uint32_t v, uint32_t n)
  {
    // Masking to 0–31 lets rlwnm pass any rB value.
    return std::rotl(v, static_cast<int>(n & 31));
  }
}

// These read (rA|0), so rA = 0 loads the immediate itself.
void PowerPC_addi(uint32_t w) { D(w) = PowerPCBaseOrZero(w) + SIMM(w); }
void PowerPC_addis(uint32_t w) { D(w) = PowerPCBaseOrZero(w) + (UIMM(w) << 16); }

void PowerPC_addic(uint32_t w)
{
  uint32_t a = A(w);
  uint32_t d = a + SIMM(w);
  D(w) = d;
  // Unsigned wraparound shows the carry. With a = 5 and SIMM = -1 (0xFFFFFFFF), d = 4 < 5 gives CA
  // = 1.
  SetCarry(d < a);
}

void PowerPC_addic_rc(uint32_t w)
{
  // Always sets CR0 from the new rD.
  PowerPC_addic(w);
  PowerPCSetCR0(D(w));
}

void PowerPC_add(uint32_t w)
{
  uint32_t a = A(w), b = B(w);
  uint32_t d = a + b;
  D(w) = d;
  FinishXO(w, d, AddOverflow(a, b, d));
}

void PowerPC_addc(uint32_t w) { AddExtended(w, A(w), B(w), 0); }
void PowerPC_adde(uint32_t w) { AddExtended(w, A(w), B(w), CarryIn()); }
void PowerPC_addme(uint32_t w) { AddExtended(w, A(w), 0xFFFFFFFF, CarryIn()); }
void PowerPC_addze(uint32_t w) { AddExtended(w, A(w), 0, CarryIn()); }

void PowerPC_subf(uint32_t w)
{
  uint32_t a = A(w), b = B(w);
  uint32_t d = b - a;
  D(w) = d;
  // rB - rA equals ~rA + rB + 1, so AddOverflow is given ~a and b.
  FinishXO(w, d, AddOverflow(~a, b, d));
}

// Subtraction is ~rA + rB + carry, so CA = 1 means no borrow; subfc passes carry 1 to get rB - rA
// exactly.
void PowerPC_subfc(uint32_t w) { AddExtended(w, ~A(w), B(w), 1); }
void PowerPC_subfe(uint32_t w) { AddExtended(w, ~A(w), B(w), CarryIn()); }
void PowerPC_subfme(uint32_t w) { AddExtended(w, ~A(w), 0xFFFFFFFF, CarryIn()); }
void PowerPC_subfze(uint32_t w) { AddExtended(w, ~A(w), 0, CarryIn()); }

void PowerPC_subfic(uint32_t w)
{
  uint32_t a = A(w), imm = SIMM(w);
  D(w) = imm - a;
  // imm >= a is the no-borrow test: with imm = 5, a = 3 gives 2 and CA = 1, while a = 6 gives CA =
  // 0.
  SetCarry(imm >= a);
}

void PowerPC_neg(uint32_t w)
{
  uint32_t a = A(w);
  uint32_t d = 0u - a;
  D(w) = d;
  // Only 0x80000000 overflows, because its negation wraps back to itself.
  FinishXO(w, d, a == 0x80000000);
}

void PowerPC_mulli(uint32_t w)
{
  D(w) = static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(A(w))) * static_cast<int32_t>(SIMM(w)));
}

void PowerPC_mullw(uint32_t w)
{
  int64_t product = int64_t(static_cast<int32_t>(A(w))) * static_cast<int32_t>(B(w));
  uint32_t d = static_cast<uint32_t>(product);
  D(w) = d;
  // Overflow occurs when the product changes after truncation to 32 bits and sign-extension back,
  // as with 0x10000 * 0x10000.
  FinishXO(w, d, product != int64_t(static_cast<int32_t>(d)));
}

void PowerPC_mulhw(uint32_t w)
{
  int64_t product = int64_t(static_cast<int32_t>(A(w))) * static_cast<int32_t>(B(w));
  // Shifting the unsigned view makes the shift logical; -1 * 1 gives a high word of 0xFFFFFFFF.
  uint32_t d = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
  D(w) = d;
  if (Rc(w))
    PowerPCSetCR0(d);
}

void PowerPC_mulhwu(uint32_t w)
{
  uint32_t d = static_cast<uint32_t>((uint64_t(A(w)) * B(w)) >> 32);
  D(w) = d;
  if (Rc(w))
    PowerPCSetCR0(d);
}

void PowerPC_divw(uint32_t w)
{
  int32_t a = static_cast<int32_t>(A(w)), b = static_cast<int32_t>(B(w));
  uint32_t d;
  bool overflow = false;
  // A zero divisor and INT32_MIN / -1 are caught before the host division, which is undefined for
  // both. Each sets overflow and gives a fixed result.
  if (b == 0)
  {
    d = a < 0 ? 0xFFFFFFFF : 0;
    overflow = true;
  }
  else if (a == INT32_MIN && b == -1)
  {
    d = 0xFFFFFFFF;
    overflow = true;
  }
  else
  {
    d = static_cast<uint32_t>(a / b);
  }
  D(w) = d;
  FinishXO(w, d, overflow);
}

void PowerPC_divwu(uint32_t w)
{
  uint32_t a = A(w), b = B(w);
  // A zero divisor gives 0 and sets overflow.
  uint32_t d = b ? a / b : 0;
  D(w) = d;
  FinishXO(w, d, b == 0);
}

void PowerPC_and(uint32_t w) { Logical(w, S(w) & B(w)); }
void PowerPC_andc(uint32_t w) { Logical(w, S(w) & ~B(w)); }
void PowerPC_or(uint32_t w) { Logical(w, S(w) | B(w)); }
void PowerPC_orc(uint32_t w) { Logical(w, S(w) | ~B(w)); }
void PowerPC_xor(uint32_t w) { Logical(w, S(w) ^ B(w)); }
void PowerPC_nand(uint32_t w) { Logical(w, ~(S(w) & B(w))); }
void PowerPC_nor(uint32_t w) { Logical(w, ~(S(w) | B(w))); }
void PowerPC_eqv(uint32_t w) { Logical(w, ~(S(w) ^ B(w))); }
void PowerPC_extsb(uint32_t w) { Logical(w, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(S(w))))); }
void PowerPC_extsh(uint32_t w) { Logical(w, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(S(w))))); }
// A source of 0 gives 32.
void PowerPC_cntlzw(uint32_t w) { Logical(w, static_cast<uint32_t>(std::countl_zero(S(w)))); }

// The undotted immediate forms leave CR0 alone, while andi_rc and andis_rc always set it.
void PowerPC_ori(uint32_t w) { A(w) = S(w) | UIMM(w); }
void PowerPC_oris(uint32_t w) { A(w) = S(w) | (UIMM(w) << 16); }
void PowerPC_xori(uint32_t w) { A(w) = S(w) ^ UIMM(w); }
void PowerPC_xoris(uint32_t w) { A(w) = S(w) ^ (UIMM(w) << 16); }

void PowerPC_andi_rc(uint32_t w)
{
  uint32_t d = S(w) & UIMM(w);
  A(w) = d;
  PowerPCSetCR0(d);
}

void PowerPC_andis_rc(uint32_t w)
{
  uint32_t d = S(w) & (UIMM(w) << 16);
  A(w) = d;
  PowerPCSetCR0(d);
}

void PowerPC_slw(uint32_t w)
{
  // Six bits of rB are used, so counts 32 to 63 give 0 instead of reaching an undefined C++ shift.
  uint32_t n = B(w) & 0x3F;
  Logical(w, n >= 32 ? 0 : S(w) << n);
}

void PowerPC_srw(uint32_t w)
{
  uint32_t n = B(w) & 0x3F;
  Logical(w, n >= 32 ? 0 : S(w) >> n);
}

namespace
{
  void ShiftRightAlgebraic(uint32_t w, uint32_t n)
  {
    int32_t s = static_cast<int32_t>(S(w));
    uint32_t d;
    bool carry;
    if (n < 32)
    {
      d = static_cast<uint32_t>(s >> n);
      // CA is set only when a negative value loses 1 bits: -3 (0xFFFFFFFD) shifted by 1 gives -2
      // with CA = 1, and n = 0 gives CA = 0.
      carry = s < 0 && n && (static_cast<uint32_t>(s) & ((1u << n) - 1)) != 0;
    }
    else
    {
      // Counts of 32 or more fill the result with the sign, and any negative input sets CA.
      d = s < 0 ? 0xFFFFFFFF : 0;
      carry = s < 0;
    }
    SetCarry(carry);
    Logical(w, d);
  }
}

void PowerPC_sraw(uint32_t w) { ShiftRightAlgebraic(w, B(w) & 0x3F); }
void PowerPC_srawi(uint32_t w) { ShiftRightAlgebraic(w, SH(w)); }

void PowerPC_rlwinm(uint32_t w)
{
  // The mask table is indexed by the ten word bits 1 to 10 (MB and ME), giving one precomputed
  // mask per pair.
  Logical(w, Rotl(S(w), SH(w)) & g_ppcRotateMask[(w >> 1) & 0x3FF]);
}

void PowerPC_rlwnm(uint32_t w)
{
  Logical(w, Rotl(S(w), B(w)) & g_ppcRotateMask[(w >> 1) & 0x3FF]);
}

void PowerPC_rlwimi(uint32_t w)
{
  uint32_t mask = g_ppcRotateMask[(w >> 1) & 0x3FF];
  // The rotated bits are inserted under the mask, and rA keeps its bits outside it.
  Logical(w, (A(w) & ~mask) | (Rotl(S(w), SH(w)) & mask));
}

void PowerPC_cmp(uint32_t w)
{
  int32_t a = static_cast<int32_t>(A(w)), b = static_cast<int32_t>(B(w));
  // cmp and cmpi compare signed values, cmpl and cmpli unsigned ones; cmpli's immediate is
  // zero-extended.
  Compare(w, a < b, a > b);
}

void PowerPC_cmpi(uint32_t w)
{
  int32_t a = static_cast<int32_t>(A(w)), b = static_cast<int32_t>(SIMM(w));
  Compare(w, a < b, a > b);
}

void PowerPC_cmpl(uint32_t w)
{
  uint32_t a = A(w), b = B(w);
  Compare(w, a < b, a > b);
}

void PowerPC_cmpli(uint32_t w)
{
  uint32_t a = A(w), b = UIMM(w);
  Compare(w, a < b, a > b);
}

void PowerPC_crand(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return a & b; }); }
void PowerPC_crandc(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return a & ~b; }); }
void PowerPC_creqv(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return ~(a ^ b); }); }
void PowerPC_crnand(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return ~(a & b); }); }
void PowerPC_crnor(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return ~(a | b); }); }
void PowerPC_cror(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return a | b; }); }
void PowerPC_crorc(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return a | ~b; }); }
void PowerPC_crxor(uint32_t w) { CrLogical(w, [](uint32_t a, uint32_t b) { return a ^ b; }); }

void PowerPC_mcrf(uint32_t w)
{
  g_ppc.CR[CRFD(w)] = g_ppc.CR[CRFS(w)];
}

void PowerPC_mcrxr(uint32_t w)
{
  // The top four XER bits go to the CR field, and then they are cleared.
  g_ppc.CR[CRFD(w)] = static_cast<uint8_t>(g_ppc.XER >> 28);
  g_ppc.XER &= 0x0FFFFFFF;
}

void PowerPC_mfcr(uint32_t w)
{
  uint32_t value = 0;
  // CR[0] ends up in the top nibble: CR[0] = 8 with the rest 0 gives 0x80000000.
  for (int i = 0; i < 8; i++)
    value = (value << 4) | (g_ppc.CR[i] & 0xF);
  D(w) = value;
}

void PowerPC_mtcrf(uint32_t w)
{
  uint32_t crm = (w >> 12) & 0xFF;
  uint32_t s = S(w);
  for (int i = 0; i < 8; i++)
  {
    // CRM bit 0x80 selects CR[0], which takes rS bits 28 to 31.
    if (crm & (0x80 >> i))
      g_ppc.CR[i] = static_cast<uint8_t>((s >> (28 - 4 * i)) & 0xF);
  }
}
