// The floating-point unit: host IEEE double arithmetic under the rounding mode of
// FPSCR[RN], with the result class in FPRF. No floating-point exception is ever raised.

#include "CPU/PowerPC/PowerPCFields.h"
#include "CPU/PowerPC/PowerPCHandlers.h"
#include "CPU/Bus.h"

#include <bit>
#include <cfenv>
#include <cmath>

using namespace PPCField;

namespace
{
  // FPSCR masks: kFX is the top bit, VXSNAN and VXVC are invalid-operation sticky bits, and VE
  // enables invalid operations. kFPRF covers value bits 12 to 16, the five-bit result class that
  // Classify and Compare write.
  constexpr uint32_t kFX = 0x80000000;
  constexpr uint32_t kVXSNAN = 0x01000000;
  constexpr uint32_t kVXVC = 0x00080000;
  constexpr uint32_t kVE = 0x80;
  constexpr uint32_t kFPRF = 0x1F000;
  constexpr uint64_t kSignBit = 0x8000000000000000ull;

  uint32_t FRT(uint32_t w) { return (w >> 21) & 31; }
  uint32_t FRA(uint32_t w) { return (w >> 16) & 31; }
  uint32_t FRB(uint32_t w) { return (w >> 11) & 31; }
  uint32_t FRC(uint32_t w) { return (w >> 6) & 31; }

  // FPRs hold raw 64-bit patterns, and Get reinterprets them as a host double without conversion.
  double Get(uint32_t r) { return std::bit_cast<double>(g_ppc.FPR[r]); }

  bool IsSignalling(uint64_t pattern)
  {
    uint64_t magnitude = pattern & ~kSignBit;
    // A signalling NaN has every exponent bit set, a nonzero fraction and the quiet bit
    // 0x0008000000000000 clear. The lower bound excludes infinity, whose fraction is zero.
    return magnitude >= 0x7FF0000000000001ull && magnitude <= 0x7FF7FFFFFFFFFFFFull;
  }

  bool IsNaN(uint64_t pattern)
  {
    // With the sign removed, any pattern above infinity is a NaN, quiet or signalling.
    return (pattern & ~kSignBit) > 0x7FF0000000000000ull;
  }

  void CheckSignalling(uint32_t r)
  {
    // A signalling input sets only FX; the operation still goes ahead.
    if (IsSignalling(g_ppc.FPR[r]))
      g_ppc.FPSCR |= kFX;
  }

  inline void Classify(uint64_t pattern)
  {
    uint64_t magnitude = pattern & ~kSignBit;
    bool negative = (pattern & kSignBit) != 0;
    uint32_t exponent = static_cast<uint32_t>(magnitude >> 52);
    uint32_t cls;
    // Branch order matters: quiet NaNs, then the one infinity pattern, then the other NaNs, then
    // normals (nonzero exponent), then denormals (nonzero magnitude), then zeros. 1.0
    // (0x3FF0000000000000) has exponent 0x3FF and gives 0x04; -0.0 has only the sign set and gives
    // 0x12.
    if (magnitude >= 0x7FF8000000000000ull)
      cls = 0x11;
    else if (magnitude == 0x7FF0000000000000ull)
      cls = negative ? 0x09 : 0x05;
    else if (magnitude > 0x7FF0000000000000ull)
      cls = negative ? 0x08 : 0x04; // a signalling NaN is never produced; treat it as a number
    else if (exponent >= 1)
      cls = negative ? 0x08 : 0x04;
    else if (magnitude != 0)
      cls = negative ? 0x18 : 0x14;
    else
      cls = negative ? 0x12 : 0x02;
    // The class replaces the old FPRF at value bits 12 to 16; every other FPSCR bit is kept.
    g_ppc.FPSCR = (g_ppc.FPSCR & ~kFPRF) | (cls << 12);
  }

  void SetCR1()
  {
    // CR1 receives the top four FPSCR bits, with FX landing on value 8.
    g_ppc.CR[1] = static_cast<uint8_t>(g_ppc.FPSCR >> 28);
  }

  void FinishRc(uint32_t w)
  {
    if (Rc(w))
      SetCR1();
  }

  // Keeps the compiler from moving the arithmetic across the rounding-mode switch.
  inline void Barrier(double& value)
  {
#if defined(__x86_64__)
    // The "+x" constraint keeps the value in an SSE register on x86-64, and "+m" elsewhere passes
    // it through memory. Either way the compiler must treat the value as changed at this point.
    asm volatile("" : "+x"(value));
#else
    asm volatile("" : "+m"(value));
#endif
  }

  // Indexed by FPSCR[RN], the low two bits: 0 nearest, 1 toward zero, 2 toward +infinity, 3 toward
  // -infinity.
  constexpr int kHostModes[4] = { FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD };

  enum class Op { Add, Sub, Mul, Div, MAdd, MSub, NMAdd, NMSub, Sqrt, RSqrt, Recip };

  double Compute(Op op, double a, double b, double c)
  {
    switch (op)
    {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    // The multiply forms take their second factor from FRC, matching SignallingInputs.
    case Op::Mul: return a * c;
    case Op::Div: return a / b;
    // The barrier on the product keeps the compiler from contracting it into a host fused
    // multiply-add, so the product and the sum round separately.
    case Op::MAdd: { double p = a * c; Barrier(p); return p + b; }
    case Op::MSub: { double p = a * c; Barrier(p); return p - b; }
    // Negation follows the add, so a +0.0 sum becomes -0.0.
    case Op::NMAdd: { double p = a * c; Barrier(p); double s = p + b; Barrier(s); return -s; }
    case Op::NMSub: { double p = a * c; Barrier(p); double s = p - b; Barrier(s); return -s; }
    case Op::Sqrt: return std::sqrt(b);
    case Op::RSqrt: { double r = std::sqrt(b); Barrier(r); return 1.0 / r; }
    case Op::Recip: return 1.0 / b;
    }
    // Reached only for a value outside the enum.
    return 0.0;
  }

  template <Op op>
  void SignallingInputs(uint32_t w)
  {
    switch (op)
    {
    // Each case checks the registers that the matching Compute case uses.
    case Op::Add: case Op::Sub: case Op::Div:
      CheckSignalling(FRA(w));
      CheckSignalling(FRB(w));
      break;
    case Op::Mul:
      CheckSignalling(FRA(w));
      CheckSignalling(FRC(w));
      break;
    case Op::MAdd: case Op::MSub: case Op::NMAdd: case Op::NMSub:
      CheckSignalling(FRA(w));
      CheckSignalling(FRB(w));
      CheckSignalling(FRC(w));
      break;
    case Op::Sqrt: case Op::RSqrt: case Op::Recip:
      CheckSignalling(FRB(w));
      break;
    }
  }

  template <Op op, bool single>
  void Arithmetic(uint32_t w)
  {
    SignallingInputs<op>(w);
    // The host mode changes only when RN is nonzero and is set back to nearest afterwards. The
    // code therefore relies on the host staying in round-to-nearest between instructions.
    uint32_t rn = g_ppc.FPSCR & 3;
    if (rn)
      std::fesetround(kHostModes[rn]);
    double a = Get(FRA(w)), b = Get(FRB(w)), c = Get(FRC(w));
    // Pinning the operands after fesetround stops their uses, and the arithmetic, from moving
    // ahead of the mode switch.
    Barrier(a);
    Barrier(b);
    Barrier(c);
    double result = Compute(op, a, b, c);
    if constexpr (single)
    {
      Barrier(result);
      // Single forms round the double result again to float. For example, 1/3 becomes
      // 0.3333333432674408.
      result = static_cast<double>(static_cast<float>(result));
    }
    Barrier(result);
    uint64_t pattern = std::bit_cast<uint64_t>(result);
    g_ppc.FPR[FRT(w)] = pattern;
    if (rn)
      std::fesetround(FE_TONEAREST);
    Classify(pattern);
    FinishRc(w);
  }

  double RoundToSingle(double value)
  {
    Barrier(value);
    // Neither caller changes the host mode, so this conversion rounds to nearest.
    double result = static_cast<double>(static_cast<float>(value));
    Barrier(result);
    return result;
  }

  void Compare(uint32_t w, bool ordered)
  {
    uint64_t pa = g_ppc.FPR[FRA(w)], pb = g_ppc.FPR[FRB(w)];
    // FX is raised for a signalling operand in both fcmpu and fcmpo.
    if (IsSignalling(pa) || IsSignalling(pb))
      g_ppc.FPSCR |= kFX;
    uint32_t code;
    if (IsNaN(pa) || IsNaN(pb))
    {
      bool signalling = IsSignalling(pa) || IsSignalling(pb);
      uint32_t bits = 0;
      // Unordered compares add VXSNAN only for signalling NaNs. Ordered compares add VXVC for
      // quiet NaNs; for signalling NaNs they add VXSNAN and also VXVC unless VE is set.
      if (!ordered)
        bits = signalling ? kVXSNAN : 0;
      else if (!signalling)
        bits = kVXVC;
      else
        bits = (g_ppc.FPSCR & kVE) ? kVXSNAN : (kVXSNAN | kVXVC);
      // For ordered compares, FX also goes up if any of these bits was not already set.
      if (ordered && (bits & ~g_ppc.FPSCR))
        g_ppc.FPSCR |= kFX;
      g_ppc.FPSCR |= bits;
      // Code 1 is unordered; otherwise 8, 4 and 2 mean less, greater and equal, so 1.0 against 2.0
      // gives 8.
      code = 1;
    }
    else
    {
      double a = std::bit_cast<double>(pa), b = std::bit_cast<double>(pb);
      code = a < b ? 8 : (a > b ? 4 : 2);
    }
    g_ppc.CR[CRFD(w)] = static_cast<uint8_t>(code);
    // The same code fills value bits 12 to 15 of FPRF, and bit 16 is cleared.
    g_ppc.FPSCR = (g_ppc.FPSCR & ~kFPRF) | (code << 12);
  }

  void ConvertToInteger(uint32_t w, uint32_t rn)
  {
    CheckSignalling(FRB(w));
    double b = Get(FRB(w));
    double rounded;
    switch (rn)
    {
    case 0: rounded = std::nearbyint(b); break; // the host default: nearest, ties to even
    case 1: rounded = std::trunc(b); break;
    case 2: rounded = std::ceil(b); break;
    default: rounded = std::floor(b); break;
    }
    uint64_t pattern;
    // The result lands in the low word. Under RN 0, 2.5 gives 2 (ties to even) and under RN 2 it
    // gives 3. 3e9 saturates to 0x7FFFFFFF, and NaN or -3e9 give 0x80000000.
    if (std::isnan(b) || rounded < -2147483648.0)
      pattern = 0xFFFFFFFF80000000ull;
    else if (rounded > 2147483647.0)
      pattern = 0x000000007FFFFFFFull;
    else
      pattern = static_cast<uint32_t>(static_cast<int32_t>(rounded));
    g_ppc.FPR[FRT(w)] = pattern;
    FinishRc(w);
  }

  void Move(uint32_t w, uint64_t pattern)
  {
    g_ppc.FPR[FRT(w)] = pattern;
    FinishRc(w);
  }

  // D forms add the sign-extended displacement to (rA|0), and X forms add rB. Update forms read rA
  // even when it is 0, and their handlers write the address back to rA after the access.
  uint32_t EaD(uint32_t w) { return PowerPCBaseOrZero(w) + SIMM(w); }
  uint32_t EaX(uint32_t w) { return PowerPCBaseOrZero(w) + g_ppc.GPR[RB(w)]; }
  uint32_t EaDU(uint32_t w) { return g_ppc.GPR[RA(w)] + SIMM(w); }
  uint32_t EaXU(uint32_t w) { return g_ppc.GPR[RA(w)] + g_ppc.GPR[RB(w)]; }

  void LoadSingle(uint32_t w, uint32_t ea)
  {
    // Widening float to double is exact, so the FPR holds the loaded single value in double
    // format.
    float value = std::bit_cast<float>(g_ppcBus->Read32(ea));
    g_ppc.FPR[FRT(w)] = std::bit_cast<uint64_t>(static_cast<double>(value));
  }

  void LoadDouble(uint32_t w, uint32_t ea)
  {
    g_ppc.FPR[FRT(w)] = g_ppcBus->Read64(ea);
  }

  void StoreSingle(uint32_t w, uint32_t ea)
  {
    // The value is rounded to single before its 32-bit pattern is written.
    float value = static_cast<float>(RoundToSingle(Get(FRT(w))));
    PowerPCBusWrite32(ea, std::bit_cast<uint32_t>(value));
  }

  void StoreDouble(uint32_t w, uint32_t ea)
  {
    // The raw 64-bit pattern is written with no conversion and no FPRF update.
    PowerPCBusWrite64(ea, g_ppc.FPR[FRT(w)]);
  }
}

// Lets other files set FPRF for a pattern they produce.
void PowerPCClassifyFPR(uint64_t pattern)
{
  Classify(pattern);
}

// Forms ending in s, and fres, pass single=true; fsqrt and frsqrte stay in double precision.
void PowerPC_fadd(uint32_t w) { Arithmetic<Op::Add, false>(w); }
void PowerPC_fsub(uint32_t w) { Arithmetic<Op::Sub, false>(w); }
void PowerPC_fmul(uint32_t w) { Arithmetic<Op::Mul, false>(w); }
void PowerPC_fdiv(uint32_t w) { Arithmetic<Op::Div, false>(w); }
void PowerPC_fmadd(uint32_t w) { Arithmetic<Op::MAdd, false>(w); }
void PowerPC_fmsub(uint32_t w) { Arithmetic<Op::MSub, false>(w); }
void PowerPC_fnmadd(uint32_t w) { Arithmetic<Op::NMAdd, false>(w); }
void PowerPC_fnmsub(uint32_t w) { Arithmetic<Op::NMSub, false>(w); }
void PowerPC_fsqrt(uint32_t w) { Arithmetic<Op::Sqrt, false>(w); }
void PowerPC_frsqrte(uint32_t w) { Arithmetic<Op::RSqrt, false>(w); }
void PowerPC_fadds(uint32_t w) { Arithmetic<Op::Add, true>(w); }
void PowerPC_fsubs(uint32_t w) { Arithmetic<Op::Sub, true>(w); }
void PowerPC_fmuls(uint32_t w) { Arithmetic<Op::Mul, true>(w); }
void PowerPC_fdivs(uint32_t w) { Arithmetic<Op::Div, true>(w); }
void PowerPC_fmadds(uint32_t w) { Arithmetic<Op::MAdd, true>(w); }
void PowerPC_fmsubs(uint32_t w) { Arithmetic<Op::MSub, true>(w); }
void PowerPC_fnmadds(uint32_t w) { Arithmetic<Op::NMAdd, true>(w); }
void PowerPC_fnmsubs(uint32_t w) { Arithmetic<Op::NMSub, true>(w); }
void PowerPC_fsqrts(uint32_t w) { Arithmetic<Op::Sqrt, true>(w); }
void PowerPC_fres(uint32_t w) { Arithmetic<Op::Recip, true>(w); }

void PowerPC_frsp(uint32_t w)
{
  CheckSignalling(FRB(w));
  uint64_t pattern = std::bit_cast<uint64_t>(RoundToSingle(Get(FRB(w))));
  g_ppc.FPR[FRT(w)] = pattern;
  Classify(pattern);
  FinishRc(w);
}

// fctiw follows FPSCR[RN], while fctiwz always passes mode 1 and so truncates.
void PowerPC_fctiw(uint32_t w) { ConvertToInteger(w, g_ppc.FPSCR & 3); }
void PowerPC_fctiwz(uint32_t w) { ConvertToInteger(w, 1); }
void PowerPC_fcmpu(uint32_t w) { Compare(w, false); }
void PowerPC_fcmpo(uint32_t w) { Compare(w, true); }

void PowerPC_fsel(uint32_t w)
{
  uint64_t pa = g_ppc.FPR[FRA(w)];
  // FRA = -0.0 selects FRC because -0.0 < 0.0 is false. A NaN or a negative FRA selects FRB.
  bool useB = IsNaN(pa) || std::bit_cast<double>(pa) < 0.0;
  Move(w, g_ppc.FPR[useB ? FRB(w) : FRC(w)]);
}

void PowerPC_fmr(uint32_t w) { Move(w, g_ppc.FPR[FRB(w)]); }
// These flip, clear or set only the sign bit of the raw pattern, so NaN payloads pass through and
// FPSCR is left unchanged.
void PowerPC_fneg(uint32_t w) { Move(w, g_ppc.FPR[FRB(w)] ^ kSignBit); }
void PowerPC_fabs(uint32_t w) { Move(w, g_ppc.FPR[FRB(w)] & ~kSignBit); }
void PowerPC_fnabs(uint32_t w) { Move(w, g_ppc.FPR[FRB(w)] | kSignBit); }

// FPSCR goes into the low word, with the upper word zero.
void PowerPC_mffs(uint32_t w) { Move(w, g_ppc.FPSCR); }

void PowerPC_mtfsf(uint32_t w)
{
  // FM, word bits 17 to 24, indexes g_ppcFieldMask. The 0x9FFFFFFF mask keeps the two bits below
  // FX from being written, as mtfsfi, mtfsb0 and mtfsb1 also do.
  uint32_t mask = g_ppcFieldMask[(w >> 17) & 0xFF] & 0x9FFFFFFF;
  g_ppc.FPSCR = (static_cast<uint32_t>(g_ppc.FPR[FRB(w)]) & mask) | (g_ppc.FPSCR & ~mask);
  FinishRc(w);
}

void PowerPC_mtfsfi(uint32_t w)
{
  uint32_t field = CRFD(w);
  // Field 0 is the top nibble; field 3 gives shift 16 and mask 0x000F0000.
  uint32_t shift = 28 - 4 * field;
  uint32_t mask = 0xFu << shift;
  if (field == 0)
    mask &= 0x9FFFFFFF;
  uint32_t imm = (w >> 12) & 0xF;
  g_ppc.FPSCR = ((imm << shift) & mask) | (g_ppc.FPSCR & ~mask);
  FinishRc(w);
}

void PowerPC_mtfsb0(uint32_t w)
{
  // Bits count from the top: bit 0 is 0x80000000 and bit 31 is 0x1.
  uint32_t bit = (w >> 21) & 31;
  if (bit != 1 && bit != 2)
    g_ppc.FPSCR &= ~(0x80000000u >> bit);
  FinishRc(w);
}

void PowerPC_mtfsb1(uint32_t w)
{
  uint32_t bit = (w >> 21) & 31;
  if (bit != 1 && bit != 2)
    g_ppc.FPSCR |= 0x80000000u >> bit;
  FinishRc(w);
}

void PowerPC_mcrfs(uint32_t w)
{
  uint32_t source = CRFS(w);
  g_ppc.CR[CRFD(w)] = static_cast<uint8_t>((g_ppc.FPSCR >> (28 - 4 * source)) & 0xF);
  static constexpr uint32_t kClear[8] = { 0x90000000, 0x0F000000, 0x00F00000, 0x00080000, 0, 0x00000700, 0, 0 };
  // Clears the sticky bits that kClear lists for the copied nibble; sources 4, 6 and 7 clear
  // nothing.
  g_ppc.FPSCR &= ~kClear[source];
}

void PowerPC_lfs(uint32_t w) { LoadSingle(w, EaD(w)); }
void PowerPC_lfsu(uint32_t w) { uint32_t ea = EaDU(w); LoadSingle(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_lfsx(uint32_t w) { LoadSingle(w, EaX(w)); }
void PowerPC_lfsux(uint32_t w) { uint32_t ea = EaXU(w); LoadSingle(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_lfd(uint32_t w) { LoadDouble(w, EaD(w)); }
void PowerPC_lfdu(uint32_t w) { uint32_t ea = EaDU(w); LoadDouble(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_lfdx(uint32_t w) { LoadDouble(w, EaX(w)); }
void PowerPC_lfdux(uint32_t w) { uint32_t ea = EaXU(w); LoadDouble(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_stfs(uint32_t w) { StoreSingle(w, EaD(w)); }
void PowerPC_stfsu(uint32_t w) { uint32_t ea = EaDU(w); StoreSingle(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_stfsx(uint32_t w) { StoreSingle(w, EaX(w)); }
void PowerPC_stfsux(uint32_t w) { uint32_t ea = EaXU(w); StoreSingle(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_stfd(uint32_t w) { StoreDouble(w, EaD(w)); }
void PowerPC_stfdu(uint32_t w) { uint32_t ea = EaDU(w); StoreDouble(w, ea); g_ppc.GPR[RA(w)] = ea; }
void PowerPC_stfdx(uint32_t w) { StoreDouble(w, EaX(w)); }
void PowerPC_stfdux(uint32_t w) { uint32_t ea = EaXU(w); StoreDouble(w, ea); g_ppc.GPR[RA(w)] = ea; }

void PowerPC_stfiwx(uint32_t w)
{
  // The low 32 bits of the FPR are stored unchanged, with no rounding.
  PowerPCBusWrite32(EaX(w), static_cast<uint32_t>(g_ppc.FPR[FRT(w)]));
}
