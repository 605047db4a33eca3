/* Invalid instruction forms, whose results the processor leaves undefined, and a halt in
   the middle of straight-line code. There is no reference to compare with: the
   interpreter and the translator must agree on the output, the exit status and the halt. */
#include "runtime.h"

static u32 cell[8] __attribute__((aligned(16))) = { 0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                                    0x55555555, 0x66666666, 0x77777777, 0x88888888 };

int main(void)
{
  u32 a = (u32)cell, b;

  /* lwzu with rA = rD: the address wins. */
  /* The assembler refuses these forms, so they are written as words. */
  __asm__ volatile("mr 9,%1\n\t.long 0x85290004\n\tmr %0,9" : "=r"(b) : "r"(a) : "r9", "memory"); /* lwzu r9,4(r9) */
  report("lwzu rA=rD", b - a);

  /* lbzux with rA = rD. */
  __asm__ volatile("mr 9,%1\n\tli 10,8\n\t.long 0x7D2950EE\n\tmr %0,9" : "=r"(b) : "r"(a) : "r9", "r10", "memory"); /* lbzux r9,r9,r10 */
  report("lbzux rA=rD", b - a);

  /* Update forms with rA = 0 use r0. */
  u32 r0value;
  __asm__ volatile("mr 0,%1\n\t.long 0x84A00004\n\tmr %0,0" : "=r"(r0value) : "r"(a) : "r0", "r5", "memory");
  report("lwzu rA=0", r0value - a);
  __asm__ volatile("mr 0,%1\n\tli 6,8\n\t.long 0x7CA0306E\n\tmr %0,0" : "=r"(r0value) : "r"(a) : "r0", "r5", "r6", "memory");
  report("lwzux rA=0", r0value - a);
  __asm__ volatile("mr 0,%1\n\tli 6,12\n\t.long 0x7CC0316E\n\tmr %0,0" : "=r"(r0value) : "r"(a) : "r0", "r6", "memory");
  report("stwux rA=0", r0value - a);
  report("stwux stored", cell[3]);

  /* lmw whose range holds rA. */
  u32 last;
  __asm__ volatile("mr 30,%1\n\t.long 0xBBBE0000\n\tmr %0,30" : "=r"(last) : "r"(a) : "r29", "r30", "r31", "memory");
  report("lmw rA in range", last);

  /* A halt in the middle of a block: nothing after the invalid word may happen. */
  put_text("halting\n");
  flush_out();
  __asm__ volatile("li 3,7\n\t.long 0\n\tstw 3,0(%0)\n\tli 0,1\n\tsc" : : "b"(a) : "r0", "r3", "memory");
  report("after", cell[0]);
  return 0;
}
