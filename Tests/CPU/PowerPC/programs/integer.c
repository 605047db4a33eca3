/* Integer arithmetic, logical, shift, rotate, compare and condition-register
   instructions with random register fields, flags and operands. Each line is a hash of
   every register the instruction could change, over many cases. */
#include "slot.h"

/* Each form names one field layout in encode, and one kind of masking in main. */
enum form { XO, XO_NO_OE, X_LOGICAL, X_UNARY, X_SHIFT_IMM, D_ARITH, D_LOGICAL, ROTATE_IMM, ROTATE_REG,
            CMP_REG, CMP_IMM, CR_LOGICAL, MCRF, MCRXR, MFCR, MTCRF, DIVIDE, DIVIDE_U, UNARY_XO };

typedef struct
{
  const char* name;
  u32 primary;
  u32 extended;
  enum form form;
} instruction;

static const instruction instructions[] = {
  { "add", 31, 266, XO }, { "addc", 31, 10, XO }, { "adde", 31, 138, XO }, { "subf", 31, 40, XO },
  { "subfc", 31, 8, XO }, { "subfe", 31, 136, XO }, { "mullw", 31, 235, XO },
  { "addme", 31, 234, UNARY_XO }, { "addze", 31, 202, UNARY_XO }, { "subfme", 31, 232, UNARY_XO },
  { "subfze", 31, 200, UNARY_XO }, { "neg", 31, 104, UNARY_XO },
  { "mulhw", 31, 75, XO_NO_OE }, { "mulhwu", 31, 11, XO_NO_OE },
  { "divw", 31, 491, DIVIDE }, { "divwu", 31, 459, DIVIDE_U },
  { "and", 31, 28, X_LOGICAL }, { "andc", 31, 60, X_LOGICAL }, { "or", 31, 444, X_LOGICAL },
  { "orc", 31, 412, X_LOGICAL }, { "xor", 31, 316, X_LOGICAL }, { "nand", 31, 476, X_LOGICAL },
  { "nor", 31, 124, X_LOGICAL }, { "eqv", 31, 284, X_LOGICAL }, { "slw", 31, 24, X_LOGICAL },
  { "srw", 31, 536, X_LOGICAL }, { "sraw", 31, 792, X_LOGICAL },
  { "extsb", 31, 954, X_UNARY }, { "extsh", 31, 922, X_UNARY }, { "cntlzw", 31, 26, X_UNARY },
  { "srawi", 31, 824, X_SHIFT_IMM },
  { "addi", 14, 0, D_ARITH }, { "addis", 15, 0, D_ARITH }, { "addic", 12, 0, D_ARITH },
  { "addic.", 13, 0, D_ARITH }, { "subfic", 8, 0, D_ARITH }, { "mulli", 7, 0, D_ARITH },
  { "ori", 24, 0, D_LOGICAL }, { "oris", 25, 0, D_LOGICAL }, { "xori", 26, 0, D_LOGICAL },
  { "xoris", 27, 0, D_LOGICAL }, { "andi.", 28, 0, D_LOGICAL }, { "andis.", 29, 0, D_LOGICAL },
  { "rlwinm", 21, 0, ROTATE_IMM }, { "rlwimi", 20, 0, ROTATE_IMM }, { "rlwnm", 23, 0, ROTATE_REG },
  { "cmp", 31, 0, CMP_REG }, { "cmpl", 31, 32, CMP_REG }, { "cmpi", 11, 0, CMP_IMM }, { "cmpli", 10, 0, CMP_IMM },
  { "crand", 19, 257, CR_LOGICAL }, { "crandc", 19, 129, CR_LOGICAL }, { "creqv", 19, 289, CR_LOGICAL },
  { "crnand", 19, 225, CR_LOGICAL }, { "crnor", 19, 33, CR_LOGICAL }, { "cror", 19, 449, CR_LOGICAL },
  { "crorc", 19, 417, CR_LOGICAL }, { "crxor", 19, 193, CR_LOGICAL },
  { "mcrf", 19, 0, MCRF }, { "mcrxr", 31, 512, MCRXR }, { "mfcr", 31, 19, MFCR }, { "mtcrf", 31, 144, MTCRF },
};

#define CASES 2000

/* The register fields are returned through the out pointers, so main can read rA and rB before the
   run and find rD after it. Rc comes from bit 0 of one random number and OE from bit 3 of the
   next. */
static u32 encode(const instruction* in, u32* rd_out, u32* ra_out, u32* rb_out)
{
  u32 rd = random_register(), ra = random_register(), rb = random_register();
  u32 rc = next_random() & 1, oe = (next_random() >> 3) & 1;
  u32 w = in->primary << 26;
  *rd_out = rd;
  *ra_out = ra;
  *rb_out = rb;
  switch (in->form)
  {
  case XO: case DIVIDE: case DIVIDE_U:
    /* OE sits at bit 10 and Rc at bit 0. The divides share this layout, and main masks their
       undefined quotients. */
    return w | rd << 21 | ra << 16 | rb << 11 | oe << 10 | in->extended << 1 | rc;
  case UNARY_XO:
    return w | rd << 21 | ra << 16 | oe << 10 | in->extended << 1 | rc;
  /* mulhw and mulhwu have no OE field, so bit 10 stays 0. */
  case XO_NO_OE:
    return w | rd << 21 | ra << 16 | rb << 11 | in->extended << 1 | rc;
  case X_LOGICAL:
    return w | rd << 21 | ra << 16 | rb << 11 | in->extended << 1 | rc;
  case X_UNARY:
    return w | rd << 21 | ra << 16 | in->extended << 1 | rc;
  case X_SHIFT_IMM:
    return w | rd << 21 | ra << 16 | (next_random() & 31) << 11 | in->extended << 1 | rc;
  case D_ARITH: case D_LOGICAL:
    return w | rd << 21 | ra << 16 | (next_random() & 0xFFFF);
  case ROTATE_IMM:
    /* The 11 random bits at bits 1 to 11 cover ME, MB and the lowest bit of SH. */
    return w | rd << 21 | ra << 16 | (next_random() & 0x7FF) << 1 | rc;
  case ROTATE_REG:
    /* The 10 random bits fill ME and MB, while rB supplies the rotate count. */
    return w | rd << 21 | ra << 16 | rb << 11 | (next_random() & 0x3FF) << 1 | rc;
  case CMP_REG:
    return w | (next_random() & 7) << 23 | ra << 16 | rb << 11 | in->extended << 1;
  case CMP_IMM:
    return w | (next_random() & 7) << 23 | ra << 16 | (next_random() & 0xFFFF);
  case CR_LOGICAL:
    /* The 15 random bits fill crbD, crbA and crbB, five bits each, at bits 21, 16 and 11. */
    return w | (next_random() & 0x7FFF) << 11 | in->extended << 1;
  case MCRF:
    /* crfD goes at bit 23 and crfS at bit 18. */
    return w | (next_random() & 7) << 23 | (next_random() & 7) << 18;
  case MCRXR:
    return w | (next_random() & 7) << 23 | in->extended << 1;
  case MFCR:
    return w | rd << 21 | in->extended << 1;
  case MTCRF:
    /* The random CRM selects which of the eight CR fields rS overwrites. */
    return w | rd << 21 | (next_random() & 0xFF) << 12 | in->extended << 1;
  }
  return 0;
}

/* A k below 14 picks one of the first 14 values from operand. The other 10 in 24 cases use
   operand(100 + i), keyed by the case index. */
static u32 random_operand(u32 i)
{
  u32 k = next_random() % 24;
  return operand(k < 14 ? k : 100 + i);
}

int main(void)
{
  /* XER inputs cover no flags, CA alone (0x20000000), SO alone (0x80000000), and SO, OV and CA
     together (0xE0000000). */
  static const u32 xer_inputs[4] = { 0, 0x20000000, 0x80000000, 0xE0000000 };
  u32 total = HASH_START;
  for (u32 n = 0; n < sizeof(instructions) / sizeof(instructions[0]); n++)
  {
    const instruction* in = &instructions[n];
    /* These arrays are static, so four arrays of 2000 words stay out of main's stack frame. They
       are refilled for each instruction. */
    static u32 words[CASES], rds[CASES], ras[CASES], rbs[CASES];
    for (u32 k = 0; k < CASES; k++)
    {
      words[k] = encode(in, &rds[k], &ras[k], &rbs[k]);
      /* Every slot is written first, and one sync_slots call then covers all of them before any is
         run. */
      write_slot(k, &words[k], 1);
    }
    sync_slots(CASES);
    u32 h = HASH_START;
    for (u32 k = 0; k < CASES; k++)
    {
      slot_context c;
      u32 word = words[k];
      c.r0 = random_operand(k);
      for (int i = 0; i < 8; i++)
        c.r[i] = random_operand(k);
      c.xer = xer_inputs[next_random() & 3];
      c.cr = next_random();
      c.ctr = 0;
      c.lr = 0;
      for (int i = 0; i < 8; i++)
        c.f[i] = 0;
      c.fpscr = 0;
      c.entry = (u32)&slot_code[k * SLOT_STRIDE];
      /* rA and rB are read before the run, because rD may be the same register and be overwritten. */
      u32 a = get_register(&c, ras[k]), b = get_register(&c, rbs[k]);
      run_slot(&c);
      /* Quotients the architecture leaves undefined (a zero divisor, the most negative
         number divided by -1) are masked, with the CR0 built from them; the overflow
         flags are defined and stay. */
      if ((in->form == DIVIDE && (b == 0 || (a == 0x80000000 && b == 0xFFFFFFFF))) || (in->form == DIVIDE_U && b == 0))
      {
        set_register(&c, rds[k], 0);
        /* Bit 0 of the word is Rc. CR0 is the top nibble, so only CR1 to CR7 are kept. */
        if (word & 1)
          c.cr &= 0x0FFFFFFF;
      }
      /* Fields outside the mask are left out of the hash. */
      h = hash_context(h, &c, 0xE000007F);
    }
    report(in->name, h);
    total = hash_word(total, h);
  }
  report("total", total);
  return 0;
}
