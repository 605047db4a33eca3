/* Integer and floating-point loads and stores in every addressing form, with random
   registers, displacements and alignments, then the multiple, string, byte-reversed and
   reservation instructions. Each line hashes the registers and the memory touched. */
#include "slot.h"

#define CASES 400
#define MEMORY_BYTES 512

static unsigned char memory[MEMORY_BYTES] __attribute__((aligned(16)));

enum form { D, DU, X, XU, DF, DUF, XF, XUF };

typedef struct
{
  const char* name;
  u32 primary;
  u32 extended;
  enum form form;
  int load;
  u32 size;
} instruction;

static const instruction instructions[] = {
  { "lbz", 34, 0, D, 1, 1 }, { "lbzu", 35, 0, DU, 1, 1 }, { "lbzx", 31, 87, X, 1, 1 }, { "lbzux", 31, 119, XU, 1, 1 },
  { "lhz", 40, 0, D, 1, 2 }, { "lhzu", 41, 0, DU, 1, 2 }, { "lhzx", 31, 279, X, 1, 2 }, { "lhzux", 31, 311, XU, 1, 2 },
  { "lha", 42, 0, D, 1, 2 }, { "lhau", 43, 0, DU, 1, 2 }, { "lhax", 31, 343, X, 1, 2 }, { "lhaux", 31, 375, XU, 1, 2 },
  { "lwz", 32, 0, D, 1, 4 }, { "lwzu", 33, 0, DU, 1, 4 }, { "lwzx", 31, 23, X, 1, 4 }, { "lwzux", 31, 55, XU, 1, 4 },
  { "lhbrx", 31, 790, X, 1, 2 }, { "lwbrx", 31, 534, X, 1, 4 },
  { "stb", 38, 0, D, 0, 1 }, { "stbu", 39, 0, DU, 0, 1 }, { "stbx", 31, 215, X, 0, 1 }, { "stbux", 31, 247, XU, 0, 1 },
  { "sth", 44, 0, D, 0, 2 }, { "sthu", 45, 0, DU, 0, 2 }, { "sthx", 31, 407, X, 0, 2 }, { "sthux", 31, 439, XU, 0, 2 },
  { "stw", 36, 0, D, 0, 4 }, { "stwu", 37, 0, DU, 0, 4 }, { "stwx", 31, 151, X, 0, 4 }, { "stwux", 31, 183, XU, 0, 4 },
  { "sthbrx", 31, 918, X, 0, 2 }, { "stwbrx", 31, 662, X, 0, 4 },
  { "lfs", 48, 0, DF, 1, 4 }, { "lfsu", 49, 0, DUF, 1, 4 }, { "lfsx", 31, 535, XF, 1, 4 }, { "lfsux", 31, 567, XUF, 1, 4 },
  { "lfd", 50, 0, DF, 1, 8 }, { "lfdu", 51, 0, DUF, 1, 8 }, { "lfdx", 31, 599, XF, 1, 8 }, { "lfdux", 31, 631, XUF, 1, 8 },
  { "stfs", 52, 0, DF, 0, 4 }, { "stfsu", 53, 0, DUF, 0, 4 }, { "stfsx", 31, 663, XF, 0, 4 }, { "stfsux", 31, 695, XUF, 0, 4 },
  { "stfd", 54, 0, DF, 0, 8 }, { "stfdu", 55, 0, DUF, 0, 8 }, { "stfdx", 31, 727, XF, 0, 8 }, { "stfdux", 31, 759, XUF, 0, 8 },
  { "stfiwx", 31, 983, XF, 0, 4 },
};

/* Random bytes, except that no single-precision word read at any alignment is a NaN or
   an infinity (the exponent byte pair never starts with 0x7F or 0xFF). */
static void fill_memory(void)
{
  for (u32 i = 0; i < MEMORY_BYTES; i++)
  {
    unsigned char b = (unsigned char)next_random();
    if ((b & 0x7F) == 0x7F)
      b = 0x3F;
    memory[i] = b;
  }
}

static u32 hash_memory(u32 h)
{
  const u32* words = (const u32*)memory;
  for (u32 i = 0; i < MEMORY_BYTES / 4; i++)
    h = hash_word(h, words[i]);
  return h;
}

/* A finite double that rounds to a finite single: a random mantissa with a moderate
   exponent, now and then a zero or a value in the single denormal range. */
static u64 random_double(void)
{
  u64 mantissa = ((u64)next_random() << 20) ^ next_random();
  mantissa &= 0x000FFFFFFFFFFFFFull;
  u32 pick = next_random() & 15;
  u64 exponent = pick == 0 ? 0 : (pick == 1 ? 1023 - 140 : 1023 - 60 + (next_random() % 120));
  u64 sign = (u64)(next_random() & 1) << 63;
  return sign | exponent << 52 | (pick == 0 ? 0 : mantissa);
}

/* A double that is exactly a normal single or zero. stfs of anything else is rounded by
   this core and truncated by a real 603e (and qemu); with these values both agree. */
static u64 random_single_as_double(void)
{
  u32 bits = next_random();
  u64 sign = (u64)(bits >> 31) << 63;
  u32 exponent = (bits >> 23) & 0xFF;
  if (exponent == 0 || exponent == 0xFF)
    return sign;
  return sign | (u64)(exponent - 127 + 1023) << 52 | (u64)(bits & 0x7FFFFF) << 29;
}

static u32 encode(const instruction* in, u32 rd, u32 ra, u32 rb, u32 d)
{
  u32 w = in->primary << 26 | rd << 21 | ra << 16;
  switch (in->form)
  {
  case D: case DU: case DF: case DUF: return w | (d & 0xFFFF);
  default: return w | rb << 11 | in->extended << 1;
  }
}

static u32 test_instruction(const instruction* in)
{
  static u32 bases[CASES][4], offsets[CASES][5];
  fill_memory();
  for (u32 k = 0; k < CASES; k++)
  {
    int update = in->form == DU || in->form == XU || in->form == DUF || in->form == XUF;
    int fp = in->form >= DF;
    u32 ra = 14 + (next_random() & 3);                   /* base registers r14-r17 */
    u32 rb = (next_random() & 4) ? 18 + (next_random() & 3) : 0; /* offsets r18-r21, r0 */
    u32 rd = fp ? random_fpr() : random_register();
    if (!fp && update && in->load)
      while (rd == ra) /* a load with update into its own base is an invalid form */
        rd = random_register();
    /* Accesses are naturally aligned: the 603e's alignment interrupt is the operating
       system's business, and user-mode qemu turns it into a bus error. */
    u32 align = ~(in->size - 1);
    u32 d = ((next_random() % 128) - 64) & align;
    u32 word = encode(in, rd, ra, rb, d);
    write_slot(k, &word, 1);
    for (int i = 0; i < 4; i++)
      bases[k][i] = ((u32)memory + 128 + (next_random() % 192)) & align;
    for (int i = 0; i < 5; i++)
      offsets[k][i] = (next_random() % 64) & align;
  }
  sync_slots(CASES);
  u32 h = HASH_START;
  for (u32 k = 0; k < CASES; k++)
  {
    slot_context c = { 0 };
    for (int i = 0; i < 4; i++)
      c.r[i] = bases[k][i];
    for (int i = 0; i < 4; i++)
      c.r[4 + i] = offsets[k][i];
    c.r0 = offsets[k][4];
    int single_store = in->primary == 52 || in->primary == 53 || in->extended == 663 || in->extended == 695;
    for (int i = 0; i < 8; i++)
      c.f[i] = single_store ? random_single_as_double() : random_double();
    c.cr = next_random();
    c.entry = (u32)&slot_code[k * SLOT_STRIDE];
    run_slot(&c);
    h = hash_context(h, &c, 0xE000007F);
    for (int i = 0; i < 8; i++)
    {
      h = hash_word(h, (u32)(c.f[i] >> 32));
      h = hash_word(h, (u32)c.f[i]);
    }
    h = hash_memory(h);
  }
  return h;
}

/* lmw and stmw reach r31, so they run in a frame of their own. */
static u32 test_multiple(void)
{
  static u32 source[32], target[32];
  u32 h = HASH_START;
  for (u32 round = 0; round < 50; round++)
  {
    for (int i = 0; i < 32; i++)
    {
      source[i] = next_random();
      target[i] = 0;
    }
    __asm__ volatile("lmw 24,4(%0)\n\tstmw 24,8(%1)" : : "b"(source), "b"(target)
                     : "r24", "r25", "r26", "r27", "r28", "r29", "r30", "r31", "memory");
    __asm__ volatile("lmw 29,0(%0)\n\tstmw 28,64(%1)" : : "b"(source), "b"(target)
                     : "r28", "r29", "r30", "r31", "memory");
    for (int i = 0; i < 32; i++)
      h = hash_word(h, target[i]);
  }
  return h;
}

/* lswi, lswx, stswi and stswx: rA r14 and rB r15 lie outside the registers transferred,
   which start at r16 and stay within r16-r21. */
static u32 test_strings(void)
{
  u32 h = HASH_START;
  fill_memory();
  for (u32 k = 0; k < 4 * 24; k++)
  {
    u32 kind = k / 24, count = k % 24 + 1;
    u32 word;
    switch (kind)
    {
    case 0: word = 31u << 26 | 16 << 21 | 14 << 16 | (count & 31) << 11 | 597 << 1; break; /* lswi */
    case 1: word = 31u << 26 | 16 << 21 | 14 << 16 | 15 << 11 | 533 << 1; break;          /* lswx */
    case 2: word = 31u << 26 | 16 << 21 | 14 << 16 | (count & 31) << 11 | 725 << 1; break; /* stswi */
    default: word = 31u << 26 | 16 << 21 | 14 << 16 | 15 << 11 | 661 << 1; break;         /* stswx */
    }
    write_slot(k, &word, 1);
  }
  sync_slots(4 * 24);
  for (u32 k = 0; k < 4 * 24; k++)
  {
    u32 count = k % 24 + 1;
    slot_context c = { 0 };
    c.r[0] = (u32)memory + 64 + (next_random() % 64);
    c.r[1] = next_random() % 16;
    for (int i = 2; i < 8; i++)
      c.r[i] = next_random();
    c.xer = count | (next_random() & 0xE0000000);
    c.entry = (u32)&slot_code[k * SLOT_STRIDE];
    run_slot(&c);
    h = hash_memory(hash_context(h, &c, 0xE000007F));
  }
  return h;
}

/* lwarx then stwcx. to the same word succeeds; a stwcx. with no reservation fails. */
static u32 test_reservation(void)
{
  u32 h = HASH_START;
  static u32 cell[4];
  u32 pair[2] = { 31u << 26 | 16 << 21 | 14 << 16 | 18 << 11 | 20 << 1,         /* lwarx r16,r14,r18 */
                  31u << 26 | 17 << 21 | 14 << 16 | 18 << 11 | 150 << 1 | 1 };  /* stwcx. r17,r14,r18 */
  write_slot(0, pair, 2);
  write_slot(1, &pair[1], 1);
  sync_slots(2);
  for (u32 k = 0; k < 40; k++)
  {
    slot_context c = { 0 };
    cell[k & 3] = next_random();
    c.r[0] = (u32)cell;           /* r14: base */
    c.r[4] = (k & 3) * 4;         /* r18: offset */
    c.r[2] = next_random();       /* r16 */
    c.r[3] = next_random();       /* r17: the value stored */
    c.xer = next_random() & 0x80000000;
    c.entry = (u32)&slot_code[(k & 1) * SLOT_STRIDE];
    run_slot(&c);
    h = hash_context(h, &c, 0xE000007F);
    for (int i = 0; i < 4; i++)
      h = hash_word(h, cell[i]);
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
  u32 h = test_multiple();
  report("lmw/stmw", h);
  total = hash_word(total, h);
  h = test_strings();
  report("strings", h);
  total = hash_word(total, h);
  h = test_reservation();
  report("lwarx/stwcx.", h);
  total = hash_word(total, h);
  report("total", total);
  return 0;
}
