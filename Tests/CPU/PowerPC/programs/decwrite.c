/* Writes of DEC (0, 1, small and large values, and from within the handler) at every
   phase of the time-base tick: each must raise exactly one interrupt, as many as there
   are writes. */
#include "board.h"

static volatile u32 ticks;

static void spin(u32 n)
{
  for (u32 i = 0; i < n; i++)
    __asm__ volatile("nop");
}

static u32 run(u32 value, u32 writes)
{
  u32 start = ticks;
  for (u32 i = 0; i < writes; i++)
  {
    u32 before = ticks;
    spin(i % 13);
    set_dec(value);
    while (ticks == before)
      ;
  }
  return ticks - start;
}

int main(void)
{
  install_dec_handler(&ticks, ~0u);
  enable_interrupts();
  report("dec 0", run(0, 1000));
  report("dec 1", run(1, 500));
  report("dec 3", run(3, 300));
  report("dec 40", run(40, 100));

  /* The handler writes DEC 0 again: a stream of interrupts, counted over a spin. */
  install_dec_handler(&ticks, 0);
  u32 start = ticks;
  set_dec(0);
  spin(20000);
  set_dec(0x7FFFFFFF);
  u32 stream = ticks - start;
  report("stream above 1000", stream > 1000);
  report("stream", stream);
  return 0;
}
