/* Floating-point arithmetic, conversion, compare, select, move and FPSCR instructions
   with random registers, operands and rounding modes. Where this core deliberately
   differs from a real 603e (and from qemu), the difference is masked here, at the place
   it arises:
   - FPSCR: only FPRF (and the compare code) is compared after arithmetic; the exception
     bits that hardware accumulates are not kept by this core. For the FPSCR moves, FX,
     FEX and VX are masked (hardware recomputes them).
   - multiply-add: operands have short mantissas and close exponents, so that the product
     and the sum are exact and fused and unfused results agree.
   - fres and frsqrte: this core gives full-precision values, hardware an estimate; only
     the closeness to the exact value is compared.
   - frsp: run with round-to-nearest only (this core rounds to nearest whatever RN says).
   - NaN results: compared as "a NaN" (the host's default NaN has another sign).
   - FPSCR bit 20 (0x800) is reserved: qemu does not store it, this core does.
   - fctiw: the upper word of the result and the FPSCR are left undefined by hardware.
   fsqrt and fsqrts are not here: the 603e has no square root, and qemu's 603e model
   rejects them. */
#include "slot.h"

#define CASES 1500

enum form { ARITH_AB, ARITH_AC, MADD, UNARY, FRSP, CONVERT, ESTIMATE, COMPARE, SELECT, MOVE,
            MFFS, MTFSF, MTFSFI, MTFSB, MCRFS };

typedef struct
{
  const char* name;
  u32 primary;
  u32 extended;
  enum form form;
} instruction;

static const instruction instructions[] = {
  { "fadd", 63, 21, ARITH_AB }, { "fsub", 63, 20, ARITH_AB }, { "fdiv", 63, 18, ARITH_AB },
  { "fadds", 59, 21, ARITH_AB }, { "fsubs", 59, 20, ARITH_AB }, { "fdivs", 59, 18, ARITH_AB },
  { "fmul", 63, 25, ARITH_AC }, { "fmuls", 59, 25, ARITH_AC },
  { "fmadd", 63, 29, MADD }, { "fmsub", 63, 28, MADD }, { "fnmadd", 63, 31, MADD }, { "fnmsub", 63, 30, MADD },
  { "fmadds", 59, 29, MADD }, { "fmsubs", 59, 28, MADD }, { "fnmadds", 59, 31, MADD }, { "fnmsubs", 59, 30, MADD },
  { "frsp", 63, 12, FRSP },
  { "fctiw", 63, 14, CONVERT }, { "fctiwz", 63, 15, CONVERT },
  { "fres", 59, 24, ESTIMATE }, { "frsqrte", 63, 26, ESTIMATE },
  { "fcmpu", 63, 0, COMPARE }, { "fcmpo", 63, 32, COMPARE }, { "fsel", 63, 23, SELECT },
  { "fmr", 63, 72, MOVE }, { "fneg", 63, 40, MOVE }, { "fabs", 63, 264, MOVE }, { "fnabs", 63, 136, MOVE },
  { "mffs", 63, 583, MFFS }, { "mtfsf", 63, 711, MTFSF }, { "mtfsfi", 63, 134, MTFSFI },
  { "mtfsb0", 63, 70, MTFSB }, { "mtfsb1", 63, 38, MTFSB }, { "mcrfs", 63, 64, MCRFS },
};

static u64 make_double(u32 sign, int exponent, u64 mantissa)
{
  return (u64)sign << 63 | (u64)(exponent + 1023) << 52 | (mantissa & 0x000FFFFFFFFFFFFFull);
}

static u64 random_mantissa(void)
{
  return ((u64)next_random() << 32) | next_random();
}

static const u64 specials[] = {
  0, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
  0x0000000000000001ull, 0x000FFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull,
  0xBFF0000000000000ull, 0x3810000000000000ull, 0x47EFFFFFE0000000ull,
};

/* Any finite or special double: wide exponents, denormals, infinities, a quiet NaN. */
static u64 random_any(void)
{
  u32 pick = next_random() & 15;
  if (pick < 2)
    return specials[next_random() % (sizeof(specials) / sizeof(specials[0]))];
  if (pick == 2)
    return (random_mantissa() & 0x000FFFFFFFFFFFFFull) | ((u64)(next_random() & 1) << 63); /* denormal */
  int exponent = pick < 8 ? (int)(next_random() % 160) - 80 : (int)(next_random() % 2000) - 1000;
  return make_double(next_random() & 1, exponent, random_mantissa());
}

/* Short mantissas and close exponents: products and sums of three are exact. */
static u64 random_exact(void)
{
  if ((next_random() & 31) == 0)
    return (next_random() & 1) ? 0x8000000000000000ull : 0;
  return make_double(next_random() & 1, (int)(next_random() % 17) - 8, (u64)(next_random() & 0xFFF) << 40);
}

/* Values near integers and halves, and out of the 32-bit range. */
static u64 random_convertible(void)
{
  u32 pick = next_random() & 7;
  if (pick == 0)
    return random_any();
  int exponent = pick == 1 ? 31 + (int)(next_random() % 4) : (int)(next_random() % 31) - 2;
  u64 mantissa = random_mantissa();
  if (pick > 4)
    mantissa &= ~0ull << (52 - (exponent > 0 ? exponent + 1 : 1)); /* exact halves */
  return make_double(next_random() & 1, exponent, mantissa);
}

static int is_nan(u64 v)
{
  return (v & ~0x8000000000000000ull) > 0x7FF0000000000000ull;
}

static u32 encode(const instruction* in, u32 d, u32 a, u32 b, u32 c)
{
  u32 w = in->primary << 26;
  switch (in->form)
  {
  case ARITH_AB: return w | d << 21 | a << 16 | b << 11 | in->extended << 1;
  case ARITH_AC: return w | d << 21 | a << 16 | c << 6 | in->extended << 1;
  case MADD: case SELECT: return w | d << 21 | a << 16 | b << 11 | c << 6 | in->extended << 1;
  case UNARY: case FRSP: case CONVERT: case ESTIMATE: case MOVE: return w | d << 21 | b << 11 | in->extended << 1;
  case COMPARE: return w | (next_random() & 7) << 23 | a << 16 | b << 11 | in->extended << 1;
  case MFFS: return w | d << 21 | in->extended << 1;
  case MTFSF: return w | (next_random() & 0xFF) << 17 | b << 11 | in->extended << 1;
  case MTFSFI:
  {
    static const u32 fields[] = { 0, 1, 2, 3, 4, 5, 7 }; /* not field 6: the enable bits */
    u32 field = fields[next_random() % 7];
    u32 imm = field == 7 ? (next_random() & 3) : (next_random() & 15);
    return w | field << 23 | imm << 12 | in->extended << 1;
  }
  case MTFSB:
  {
    static const u32 bits[] = { 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 30, 31 };
    return w | bits[next_random() % 24] << 21 | in->extended << 1;
  }
  case MCRFS: return w | (next_random() & 7) << 23 | (1 + next_random() % 7) << 18 | in->extended << 1;
  }
  return 0;
}

static u32 test_instruction(const instruction* in)
{
  static u32 words[CASES], dests[CASES], sources[CASES];
  for (u32 k = 0; k < CASES; k++)
  {
    u32 d = random_fpr(), a = random_fpr(), b = random_fpr(), c = random_fpr();
    words[k] = encode(in, d, a, b, c);
    dests[k] = d;
    sources[k] = b;
    write_slot(k, &words[k], 1);
  }
  sync_slots(CASES);

  u32 h = HASH_START;
  for (u32 k = 0; k < CASES; k++)
  {
    slot_context c = { 0 };
    u64 (*generate)(void) = random_any;
    if (in->form == MADD)
      generate = random_exact;
    else if (in->form == CONVERT)
      generate = random_convertible;
    for (int i = 0; i < 8; i++)
      c.f[i] = generate();
    c.cr = next_random();
    switch (in->form)
    {
    case FRSP: c.fpscr = 0; break;
    case MFFS: case MTFSF: case MTFSFI: case MTFSB: case MCRFS:
      /* random status, no enable bits, no non-IEEE mode, nothing in the reserved bit */
      c.fpscr = next_random() & 0x9FFFF703;
      for (int i = 0; i < 8; i++)
        c.f[i] = (c.f[i] & 0xFFFFFFFF00000000ull) | ((u32)c.f[i] & 0xFFFFF703);
      break;
    default: c.fpscr = next_random() & 3; break;
    }
    u64 source = c.f[sources[k] - 14];
    c.entry = (u32)&slot_code[k * SLOT_STRIDE];
    run_slot(&c);

    u64* result = &c.f[dests[k] - 14];
    u32 fpscr_mask = 0x1F000;
    switch (in->form)
    {
    case ARITH_AB: case ARITH_AC: case MADD: case UNARY: case FRSP:
      for (int i = 0; i < 8; i++)
        if (is_nan(c.f[i]))
          c.f[i] = 0x7FF8000000000000ull;
      break;
    case CONVERT:
      *result &= 0xFFFFFFFF;
      fpscr_mask = 0;
      break;
    case ESTIMATE:
    {
      /* within 1/4096 of the exact value, as the 603e's estimate is; or both special */
      int close = 0;
      if (is_nan(*result))
        close = 1;
      else if ((source & ~0x8000000000000000ull) == 0)
        close = 4; /* of zero: qemu's 603e model answers 0.5 where hardware gives infinity */
      else
      {
        /* fres: r * b is near 1; frsqrte: r * r * b is near 1 */
        double r = *(double*)result;
        double b = *(double*)&source;
        double product = in->primary == 59 ? r * b : r * r * b;
        double error = product - 1.0;
        if (error < 0)
          error = -error;
        close = error <= 1.0 / 2048 ? 1 : (is_nan(*(u64*)&product) ? 2 : 3);
      }
      *result = close;
      fpscr_mask = 0;
      break;
    }
    case COMPARE: fpscr_mask = 0xF000; break;
    case MFFS: *result &= 0x1FFFF7FF; fpscr_mask = 0x1FFFF7FF; break;
    case MTFSF: case MTFSFI: case MTFSB: case MCRFS: fpscr_mask = 0x1FFFF7FF; break;
    default: break;
    }
    h = hash_context(h, &c, 0xE000007F);
    for (int i = 0; i < 8; i++)
    {
      h = hash_word(h, (u32)(c.f[i] >> 32));
      h = hash_word(h, (u32)c.f[i]);
    }
    h = hash_word(h, (u32)c.fpscr & fpscr_mask);
  }
  return h;
}

int main(void)
{
  u32 total = HASH_START;
  for (u32 n = 0; n < sizeof(instructions) / sizeof(instructions[0]); n++)
  {
    u32 h = test_instruction(&instructions[n]);
    report(instructions[n].name, h);
    total = hash_word(total, h);
  }
  report("total", total);
  return 0;
}
