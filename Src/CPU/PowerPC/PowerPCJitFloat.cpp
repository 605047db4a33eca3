// Floating-point arithmetic in host code: add, subtract, multiply, divide and the
// multiply-add family, double and single, when the rounding mode is round-to-nearest
// and neither the operands nor the result need the interpreter's care (NaNs, infinities,
// denormal results). Everything else runs the interpreter's own handler, so the result,
// FPSCR[FX] and FPRF stay exactly the handler's.

#include "CPU/PowerPC/PowerPCHandlers.h"
#include "CPU/PowerPC/PowerPCJitBuilder.h"

using namespace X64;

namespace
{
  enum class FOp { Add, Sub, Mul, Div, MAdd, MSub, NMAdd, NMSub };

  struct Form
  {
    PowerPCHandler handler;
    FOp op;
    bool single;
  };

  const Form kForms[] = {
    { PowerPC_fadd, FOp::Add, false },     { PowerPC_fsub, FOp::Sub, false },     { PowerPC_fmul, FOp::Mul, false },
    { PowerPC_fdiv, FOp::Div, false },     { PowerPC_fmadd, FOp::MAdd, false },   { PowerPC_fmsub, FOp::MSub, false },
    { PowerPC_fnmadd, FOp::NMAdd, false }, { PowerPC_fnmsub, FOp::NMSub, false }, { PowerPC_fadds, FOp::Add, true },
    { PowerPC_fsubs, FOp::Sub, true },     { PowerPC_fmuls, FOp::Mul, true },     { PowerPC_fdivs, FOp::Div, true },
    { PowerPC_fmadds, FOp::MAdd, true },   { PowerPC_fmsubs, FOp::MSub, true },   { PowerPC_fnmadds, FOp::NMAdd, true },
    { PowerPC_fnmsubs, FOp::NMSub, true },
  };

  constexpr uint8_t kSdLoad = 0x10, kSdAdd = 0x58, kSdMul = 0x59, kSdSub = 0x5C, kSdDiv = 0x5E;
  constexpr uint32_t kFPRF = 0x1F000;
}

bool PowerPCJitTranslateFloat(PowerPCJitBuilder& b, uint32_t w, uint32_t address)
{
  uint32_t primary = w >> 26;
  if (primary != 59 && primary != 63)
    return false;
  // The handler the interpreter would run decides, so that invalid forms stay its own.
  PowerPCHandler handler = PowerPCJitHandlerOf(w);
  const Form* form = nullptr;
  for (const Form& f : kForms)
  {
    if (f.handler == handler)
      form = &f;
  }
  if (!form)
    return false;

  CX64Emitter& e = b.e;
  uint32_t fd = (w >> 21) & 31, fa = (w >> 16) & 31, fb = (w >> 11) & 31, fc = (w >> 6) & 31;
  FOp op = form->op;
  uint32_t inputs[3] = { fa, op == FOp::Mul ? fc : fb, fc };
  int inputCount = (op == FOp::Add || op == FOp::Sub || op == FOp::Mul || op == FOp::Div) ? 2 : 3;
  uint64_t slow[8];
  int slowCount = 0;

  // FPSCR[RN] other than round-to-nearest, or an operand whose exponent is all ones.
  e.TestMem8Imm(RBX, JitField::FPSCR, 3);
  slow[slowCount++] = e.JccPlaceholder(CondNE);
  e.MovImm(R8, 0xFFE0000000000000ull);
  for (int i = 0; i < inputCount; i++)
  {
    e.Load64(RAX, RBX, JitField::FPR(inputs[i]));
    e.ShlR64Imm(RAX, 1);
    e.CmpRR64(RAX, R8);
    slow[slowCount++] = e.JccPlaceholder(CondAE);
  }

  // The same operations, in the same order and rounding, as the handler's host code.
  e.SdXmm0Mem(kSdLoad, RBX, JitField::FPR(fa));
  switch (op)
  {
  case FOp::Add: e.SdXmm0Mem(kSdAdd, RBX, JitField::FPR(fb)); break;
  case FOp::Sub: e.SdXmm0Mem(kSdSub, RBX, JitField::FPR(fb)); break;
  case FOp::Mul: e.SdXmm0Mem(kSdMul, RBX, JitField::FPR(fc)); break;
  case FOp::Div: e.SdXmm0Mem(kSdDiv, RBX, JitField::FPR(fb)); break;
  case FOp::MAdd:
  case FOp::NMAdd:
    e.SdXmm0Mem(kSdMul, RBX, JitField::FPR(fc));
    e.SdXmm0Mem(kSdAdd, RBX, JitField::FPR(fb));
    break;
  case FOp::MSub:
  case FOp::NMSub:
    e.SdXmm0Mem(kSdMul, RBX, JitField::FPR(fc));
    e.SdXmm0Mem(kSdSub, RBX, JitField::FPR(fb));
    break;
  }
  if (form->single)
  {
    e.Cvtsd2ssXmm0();
    e.Cvtss2sdXmm0();
  }
  e.MovqRaxFromXmm0();
  if (op == FOp::NMAdd || op == FOp::NMSub)
    e.BitOp64(7, RAX, 63);

  // FPRF of a normal number or a zero; a denormal, an infinity or a NaN goes to the handler.
  e.MovR64(RDX, RAX);
  e.ShlR64Imm(RDX, 1);
  uint64_t zero = e.JccPlaceholder(CondE);
  e.ShrR64Imm(RDX, 53);
  slow[slowCount++] = e.JccPlaceholder(CondE);
  e.AluImm(AluCmp, RDX, 0x7FF);
  slow[slowCount++] = e.JccPlaceholder(CondE);
  e.MovImm32(RCX, 0x4000);
  e.MovImm32(R9, 0x8000);
  uint64_t toSign = e.JmpPlaceholder();
  b.Bind(zero);
  e.MovImm32(RCX, 0x2000);
  e.MovImm32(R9, 0x12000);
  b.Bind(toSign);
  e.TestRR64(RAX, RAX);
  e.CmovRR(CondS, RCX, R9);
  e.Store64(RBX, JitField::FPR(fd), RAX);
  e.Load32(RDX, RBX, JitField::FPSCR);
  e.AluImm(AluAnd, RDX, static_cast<int32_t>(~kFPRF));
  e.OrRR(RDX, RCX);
  e.Store32(RBX, JitField::FPSCR, RDX);
  if (w & 1)
  {
    e.ShiftImm(ShShr, RDX, 28);
    e.Store8(RBX, JitField::CR(1), RDX);
  }
  uint64_t toDone = e.JmpPlaceholder();

  // The handler itself; these handlers raise no exception and never halt.
  for (int i = 0; i < slowCount; i++)
    b.Bind(slow[i]);
  PowerPCJitEmitDirectCall(b, w, address, handler);
  b.Bind(toDone);
  return true;
}
