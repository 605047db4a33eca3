/* Misaligned loads and stores that start in the last bytes of RAM and run past its end:
   the bytes beyond read as 0 and take no writes on ppc-run's machine, whichever way the
   access runs (qemu-ppc has no such memory). */
#include "board.h"

int main(void)
{
  const u32 end = 0x800000;
  volatile unsigned char* top = (volatile unsigned char*)(end - 8);
  for (u32 i = 0; i < 8; i++)
    top[i] = (unsigned char)(0x11 * (i + 1));

  u32 word;
  __asm__ volatile("lwz %0,0(%1)" : "=r"(word) : "b"(end - 2) : "memory");
  report("lwz across", word);
  __asm__ volatile("lhz %0,0(%1)" : "=r"(word) : "b"(end - 1) : "memory");
  report("lhz across", word);
  __asm__ volatile("stw %0,0(%1)" : : "r"(0xA1B2C3D4u), "b"(end - 3) : "memory");
  report("after stw", top[5] << 16 | top[6] << 8 | top[7]);
  __asm__ volatile("sth %0,0(%1)" : : "r"(0xE5F6u), "b"(end - 1) : "memory");
  report("after sth", top[7]);
  double d;
  __asm__ volatile("lfd %0,0(%1)" : "=f"(d) : "b"(end - 4) : "memory");
  u32 halves[2];
  __asm__ volatile("stfd %0,0(%1)" : : "f"(d), "b"(halves) : "memory");
  report("lfd high", halves[0]);
  report("lfd low", halves[1]);
  __asm__ volatile("stfd %0,0(%1)" : : "f"(d), "b"(end - 6) : "memory");
  report("after stfd", top[2] << 24 | top[3] << 16 | top[4] << 8 | top[5]);
  u32 sum = 0;
  for (u32 i = 0; i < 8; i++)
    sum = sum * 31 + top[i];
  report("top", sum);
  return 0;
}
