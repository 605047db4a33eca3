/* Code that already ran, overwritten by plain stores of every width, by stmw and by a
   misaligned store, with no cache instruction, then run again: the new code must run.
   The routine lives in a writable and executable section of its own. */
#include "runtime.h"

__asm__(".pushsection .selfmod,\"awx\",@progbits\n"
        ".globl routine\n"
        "  .balign 32\n"
        "routine:\n"
        "  li 3,1\n"
        "  blr\n"
        "  .space 24\n"
        ".popsection\n");
extern u32 routine[8];

typedef u32 (*function)(void);

static u32 call(void)
{
  return ((volatile function)(u32)routine)();
}

/* A hot loop over the routine, so that its code is well established before the change. */
static u32 call_many(u32 times)
{
  u32 sum = 0;
  for (u32 i = 0; i < times; i++)
    sum += call();
  return sum;
}

int main(void)
{
  volatile u32* words = routine;
  volatile unsigned short* halves = (volatile unsigned short*)routine;
  volatile unsigned char* bytes = (volatile unsigned char*)routine;

  report("first", call_many(100));
  words[0] = 0x38600002; /* li r3,2 */
  report("word", call_many(100));
  halves[1] = 3;
  report("halfword", call_many(100));
  bytes[3] = 4;
  report("byte", call_many(100));

  register u32 r30 __asm__("r30") = 0x38600005;
  register u32 r31 __asm__("r31") = 0x4E800020;
  __asm__ volatile("stmw 30,0(%0)" : : "b"(routine), "r"(r30), "r"(r31) : "memory");
  report("stmw", call_many(100));

  /* Bytes 2-5: the low half of li and the unchanged high half of blr. */
  __asm__ volatile("stw %1,2(%0)" : : "b"(routine), "r"(0x00064E80u) : "memory");
  report("misaligned", call_many(100));

  /* The li in the middle of a block: the second instruction of the block that starts
     at routine[2]. */
  words[2] = 0x60000000; /* nop */
  words[3] = 0x38600007; /* li r3,7 */
  words[4] = 0x4E800020; /* blr */
  words[0] = 0x48000008; /* b routine+8 */
  report("branch", call_many(10));
  words[3] = 0x38600008;
  report("middle", call_many(10));
  return 0;
}
