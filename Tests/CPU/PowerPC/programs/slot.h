/* A harness that runs up to a few instruction words written at run time with a known
   register context. The slot lives in a writable and executable section of its own.
   Registers under test: r0, r14-r21, f14-f21, XER, CR, CTR, LR and FPSCR; r31 holds the
   context pointer and r1 the stack, and no generated instruction names them. */
#ifndef KESTREL_PPC_SLOT_H
#define KESTREL_PPC_SLOT_H

#include "runtime.h"

typedef struct
{
  u32 r0;        /* 0 */
  u32 r[8];      /* 4: r14-r21 */
  u32 xer;       /* 36 */
  u32 cr;        /* 40 */
  u32 ctr;       /* 44 */
  u32 lr;        /* 48 */
  u32 entry;     /* 52: the slot case to run */
  u64 f[8];      /* 56: f14-f21 */
  u64 fpscr;     /* 120: as mffs leaves it; the low word is loaded with mtfsf 0xFF */
} slot_context;

/* Each case has SLOT_STRIDE words; all cases of a batch are written before any runs, so
   that an emulator with a translation cache sees one change of code per batch. */
#define SLOT_STRIDE 8
#define SLOT_CASES 4096
extern u32 slot_code[SLOT_STRIDE * SLOT_CASES];
extern u32 slot_back[1];
void run_slot(slot_context* context);

__asm__(".pushsection .text\n"
        ".globl run_slot\n"
        "run_slot:\n"
        "  stwu 1,-160(1)\n"
        "  mflr 0\n"
        "  stw 0,164(1)\n"
        "  mfcr 0\n"
        "  stw 0,4(1)\n"
        "  stmw 14,8(1)\n"
        "  stfd 14,80(1)\n  stfd 15,88(1)\n  stfd 16,96(1)\n  stfd 17,104(1)\n"
        "  stfd 18,112(1)\n  stfd 19,120(1)\n  stfd 20,128(1)\n  stfd 21,136(1)\n"
        "  mr 31,3\n"
        "  lfd 0,120(31)\n"
        "  mtfsf 0xff,0\n"
        "  lfd 14,56(31)\n  lfd 15,64(31)\n  lfd 16,72(31)\n  lfd 17,80(31)\n"
        "  lfd 18,88(31)\n  lfd 19,96(31)\n  lfd 20,104(31)\n  lfd 21,112(31)\n"
        "  lwz 14,4(31)\n  lwz 15,8(31)\n  lwz 16,12(31)\n  lwz 17,16(31)\n"
        "  lwz 18,20(31)\n  lwz 19,24(31)\n  lwz 20,28(31)\n  lwz 21,32(31)\n"
        "  lwz 0,36(31)\n  mtxer 0\n"
        "  lwz 0,40(31)\n  mtcrf 0xff,0\n"
        "  lwz 0,44(31)\n  mtctr 0\n"
        "  lwz 0,52(31)\n  mtlr 0\n"
        "  lwz 0,0(31)\n"
        "  blr\n"
        ".globl slot_back\n"
        "slot_back:\n"
        "  stw 0,0(31)\n"
        "  stw 14,4(31)\n  stw 15,8(31)\n  stw 16,12(31)\n  stw 17,16(31)\n"
        "  stw 18,20(31)\n  stw 19,24(31)\n  stw 20,28(31)\n  stw 21,32(31)\n"
        "  mfxer 0\n  stw 0,36(31)\n"
        "  mfcr 0\n  stw 0,40(31)\n"
        "  mfctr 0\n  stw 0,44(31)\n"
        "  mflr 0\n  stw 0,48(31)\n"
        "  stfd 14,56(31)\n  stfd 15,64(31)\n  stfd 16,72(31)\n  stfd 17,80(31)\n"
        "  stfd 18,88(31)\n  stfd 19,96(31)\n  stfd 20,104(31)\n  stfd 21,112(31)\n"
        "  mffs 0\n  stfd 0,120(31)\n"
        "  lfd 14,80(1)\n  lfd 15,88(1)\n  lfd 16,96(1)\n  lfd 17,104(1)\n"
        "  lfd 18,112(1)\n  lfd 19,120(1)\n  lfd 20,128(1)\n  lfd 21,136(1)\n"
        "  lmw 14,8(1)\n"
        "  lwz 0,4(1)\n  mtcrf 0xff,0\n"
        "  lwz 0,164(1)\n  mtlr 0\n"
        "  addi 1,1,160\n"
        "  blr\n"
        ".popsection\n"
        ".pushsection .slot,\"awx\",@progbits\n"
        ".globl slot_code\n"
        "  .balign 16\n"
        "slot_code:\n"
        "  .space 4 * 8 * 4096\n"
        ".popsection\n");

/* A relative branch from a slot word to the harness's return point. */
static u32 branch_back_from(const u32* from)
{
  return 0x48000000 | (((u32)slot_back - (u32)from) & 0x03FFFFFC);
}

/* Writes case number index: the instructions, then the branch back. Returns the entry
   address for run_slot. */
static u32 write_slot(u32 index, const u32* words, u32 count)
{
  u32* at = &slot_code[index * SLOT_STRIDE];
  for (u32 i = 0; i < count; i++)
    at[i] = words[i];
  at[count] = branch_back_from(&at[count]);
  return (u32)at;
}

/* Makes the written cases visible to the instruction fetch. */
static void sync_slots(u32 cases)
{
  for (u32 i = 0; i < cases * SLOT_STRIDE; i += 8)
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0" : : "r"(&slot_code[i]) : "memory");
  __asm__ volatile("sync\n\tisync" : : : "memory");
}

/* The register numbers that generated instructions may name, field value 0 included. */
static const u32 test_registers[9] = { 0, 14, 15, 16, 17, 18, 19, 20, 21 };

static u32 random_register(void)
{
  return test_registers[next_random() % 9];
}

static u32 random_fpr(void)
{
  return 14 + next_random() % 8;
}

static void set_register(slot_context* c, u32 number, u32 value)
{
  if (number == 0)
    c->r0 = value;
  else
    c->r[number - 14] = value;
}

static u32 get_register(const slot_context* c, u32 number)
{
  return number == 0 ? c->r0 : c->r[number - 14];
}

static u32 hash_context(u32 h, const slot_context* c, u32 xer_mask)
{
  h = hash_word(h, c->r0);
  for (int i = 0; i < 8; i++)
    h = hash_word(h, c->r[i]);
  h = hash_word(h, c->xer & xer_mask);
  h = hash_word(h, c->cr);
  h = hash_word(h, c->ctr);
  h = hash_word(h, c->lr);
  return h;
}

#endif
