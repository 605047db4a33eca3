/* A store into a later instruction of the block that is running. Until an isync the
   processor may run either the old or the new instruction, so that pass's result is not
   shown; after icbi and isync the new instruction must run. */
#include "runtime.h"

__asm__(".pushsection .selfblock,\"awx\",@progbits\n"
        ".globl patcher\n"
        "  .balign 32\n"
        "patcher:\n"
        "  stw 4,12(3)\n"
        "  addi 5,5,1\n"
        "  addi 5,5,1\n"
        "  li 3,1\n"
        "  blr\n"
        ".popsection\n");
extern u32 patcher[5];

typedef u32 (*patch_function)(u32* self, u32 word);

static volatile u32 sink;

int main(void)
{
  volatile patch_function call = (patch_function)patcher;
  /* Settle the code first, storing the instruction it already holds. */
  for (u32 i = 0; i < 50; i++)
    sink = call(patcher, 0x38600001);
  sink = call(patcher, 0x38600002); /* li r3,2 */
  __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(&patcher[3]) : "memory");
  report("after isync", call(patcher, 0x38600002));
  sink = call(patcher, 0x38600003);
  __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(&patcher[3]) : "memory");
  report("again", call(patcher, 0x38600003));
  return 0;
}
