/* A wait loop that counts its passes in memory until the decrementer's handler sets a
   flag: every pass stores, so no pass may be skipped as idle, and the count is the same
   however the loop runs. Then a wait that only reads, which may be skipped. */
#include "board.h"

static volatile u32 ticks;
static volatile u32 passes;
static volatile u32 last;

int main(void)
{
  install_dec_handler(&ticks, ~0u);
  enable_interrupts();
  set_dec(20000);
  do
    passes++;
  while (ticks == 0);
  report("passes", passes);

  /* The same with the counter kept by a called function. */
  set_dec(3000);
  u32 seen = ticks;
  u32 calls = 0;
  do
  {
    last = calls;
    calls++;
  } while (ticks == seen);
  report("calls", calls);
  report("last", last);

  /* A wait that changes nothing: skipping it only moves time on. */
  set_dec(50000);
  seen = ticks;
  while (ticks == seen)
    ;
  report("ticks", ticks);
  return 0;
}
