/* Conditional and unconditional branches with random BO, BI, CR, CTR and link bits, and
   the branch-heavy code a compiler makes (calls, recursion, jump tables, function
   pointers, counted loops). */
#include "slot.h"

/* Each bit of the three branch kinds gets 3000 random cases, one slot per case. */
#define CASES 3000

enum kind { BC, BCLR, BCCTR, B };

/* Each word jumps 12 bytes forward when taken. From word 1 of the slot that lands on word 4, the
   "taken" ori. bclr and bcctr take their target from LR and CTR instead. */
static u32 branch_word(enum kind kind, u32 bo, u32 bi, u32 lk)
{
  switch (kind)
  {
  case BC: return 16u << 26 | bo << 21 | bi << 16 | 12 | lk;
  case BCLR: return 19u << 26 | bo << 21 | bi << 16 | 16 << 1 | lk;
  case BCCTR: return 19u << 26 | bo << 21 | bi << 16 | 528 << 1 | lk;
  case B: return 18u << 26 | 12 | lk;
  }
  return 0;
}

static u32 test_kind(const char* name, enum kind kind)
{
  /* CTR values around zero, so a decrementing BO either reaches zero or misses it. */
  static const u32 counts[4] = { 0, 1, 2, 0x1000 };
  static u32 lr_low[CASES], ctr_low[CASES], ctrs[CASES], crs[CASES];
  for (u32 k = 0; k < CASES; k++)
  {
    u32 bo = next_random() & 31, bi = next_random() & 31, lk = next_random() & 1;
    /* bcctr that decrements CTR is an invalid form */
    if (kind == BCCTR)
      bo |= 4;
    u32 words[6] = {
      0x7DE803A6,                 /* mtlr r15 */
      branch_word(kind, bo, bi, lk),
      0x61CE0001,                 /* ori r14,r14,1: not taken */
      0,                          /* b back */
      0x61CE0002,                 /* ori r14,r14,2: taken */
    };
    u32* at = &slot_code[k * SLOT_STRIDE];
    /* The branch back needs the slot's own address, so it is filled in only after the slot's
       address is known. */
    words[3] = branch_back_from(&at[3]);
    write_slot(k, words, 5);
    /* Any value 0 to 3 in the low two bits of LR or CTR must be ignored by bclr and bcctr, so the
       target stays word 4. */
    lr_low[k] = next_random() & 3;
    ctr_low[k] = next_random() & 3;
    ctrs[k] = counts[next_random() & 3];
    crs[k] = next_random();
  }
  sync_slots(CASES);
  u32 h = HASH_START;
  for (u32 k = 0; k < CASES; k++)
  {
    slot_context c = { 0 };
    u32 target = (u32)&slot_code[k * SLOT_STRIDE + 4];
    /* This value reaches LR through the mtlr r15 at word 0 of the slot. */
    c.r[1] = target | lr_low[k];
    /* For bcctr, CTR is the branch target. BO has the don't-decrement bit forced on, so CTR stays
       usable as an address. */
    c.ctr = kind == BCCTR ? (target | ctr_low[k]) : ctrs[k];
    c.cr = crs[k];
    c.entry = (u32)&slot_code[k * SLOT_STRIDE];
    run_slot(&c);
    h = hash_context(h, &c, 0xE000007F);
  }
  report(name, h);
  return h;
}

/* Compiler-made control flow. */
typedef u32 (*operation)(u32, u32);
static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_xor(u32 a, u32 b) { return a ^ (b << 3); }
static u32 op_mul(u32 a, u32 b) { return a * (b | 1); }
static u32 op_rot(u32 a, u32 b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }

static u32 __attribute__((noinline)) dispatch(u32 selector, u32 a, u32 b)
{
  /* Nine dense cases, so the compiler may emit a jump table rather than compares. */
  switch (selector % 9)
  {
  case 0: return a + 1;
  case 1: return a - b;
  case 2: return a * 3;
  case 3: return a >> 2;
  case 4: return ~a;
  case 5: return a | b;
  case 6: return a & b;
  case 7: return a ^ 0x5A5A;
  default: return b;
  }
}

/* The recursion is deep. ackermann(2, n) = 2n + 3, so ackermann(2, 200) gives 403. */
static u32 ackermann(u32 m, u32 n)
{
  if (m == 0)
    return n + 1;
  if (n == 0)
    return ackermann(m - 1, 1);
  return ackermann(m - 1, ackermann(m, n - 1));
}

int main(void)
{
  u32 total = HASH_START;
  total = hash_word(total, test_kind("bc", BC));
  total = hash_word(total, test_kind("bclr", BCLR));
  total = hash_word(total, test_kind("bcctr", BCCTR));
  total = hash_word(total, test_kind("b", B));

  static const operation table[4] = { op_add, op_xor, op_mul, op_rot };
  u32 acc = 1;
  for (u32 i = 0; i < 20000; i++)
    acc = table[next_random() & 3](acc, i) + dispatch(next_random(), acc, i);
  report("calls", acc);
  report("ackermann", ackermann(2, 200));
  total = hash_word(total, acc);
  report("total", total);
  return 0;
}
