/* What the programs that depend on the processor rather than on Linux share: the
   decrementer, MSR[EE] and a decrementer handler placed at its vector in low RAM (ppc-run
   runs them with exception vectors in low memory). qemu-ppc has no such machine, so these
   programs are compared between the interpreter and the translator only. */
#ifndef KESTREL_PPC_BOARD_H
#define KESTREL_PPC_BOARD_H

#include "runtime.h"

static void set_dec(u32 value)
{
  __asm__ volatile("mtdec %0" : : "r"(value));
}

static void enable_interrupts(void)
{
  u32 msr;
  __asm__ volatile("mfmsr %0" : "=r"(msr));
  msr |= 0x8000;
  __asm__ volatile("mtmsr %0" : : "r"(msr) : "memory");
}

static u32 d_form(u32 op, u32 rt, u32 ra, u32 imm)
{
  return op << 26 | rt << 21 | ra << 16 | (imm & 0xFFFF);
}

static u32 spr_form(u32 xo, u32 r, u32 spr)
{
  return 31u << 26 | r << 21 | (spr & 31) << 16 | (spr >> 5) << 11 | xo << 1;
}

/* The handler adds 1 to *counter and, when dec_again is not ~0, writes DEC again with it.
   It keeps r3, r4 and CR: r3 and r4 wait in SPRG1 and SPRG2. */
static void install_dec_handler(volatile u32* counter, u32 dec_again)
{
  volatile u32* vector = (volatile u32*)0x900;
  u32 address = (u32)counter;
  u32 low = address & 0xFFFF, high = (address + 0x8000) >> 16;
  u32 n = 0;
  vector[n++] = spr_form(467, 3, 273); /* mtsprg1 r3 */
  vector[n++] = spr_form(467, 4, 274); /* mtsprg2 r4 */
  vector[n++] = d_form(15, 3, 0, high); /* lis r3,counter@ha */
  vector[n++] = d_form(32, 4, 3, low);  /* lwz r4,counter@l(r3) */
  vector[n++] = d_form(14, 4, 4, 1);    /* addi r4,r4,1 */
  vector[n++] = d_form(36, 4, 3, low);  /* stw r4,counter@l(r3) */
  if (dec_again != ~0u)
  {
    vector[n++] = d_form(14, 4, 0, dec_again); /* li r4,dec_again */
    vector[n++] = spr_form(467, 4, 22);         /* mtdec r4 */
  }
  vector[n++] = spr_form(339, 4, 274); /* mfsprg2 r4 */
  vector[n++] = spr_form(339, 3, 273); /* mfsprg1 r3 */
  vector[n++] = 0x4C000064;            /* rfi */
}

#endif
