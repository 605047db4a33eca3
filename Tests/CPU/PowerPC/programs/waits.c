/* Waits of every kind a game makes, each reporting how late it ended: a delay loop on
   the time base, a poll of the decrementer, a wait on a flag that an interrupt sets, a
   branch to itself that an interrupt leaves, and a wait that counts its passes. Every
   wait ends on the tick that ends it (a few ticks later at most, for the handler, or the
   program ends with status 1), and the interpreter and the translator print the same. */
#include "board.h"

static volatile u32 ticks;
static u32 late;

static void report_lateness(const char* name, u32 ticks_late)
{
  report(name, ticks_late);
  if (ticks_late > 4)
    late = 1;
}

static u32 time_base(void)
{
  u32 value;
  __asm__ volatile("mftb %0" : "=r"(value));
  return value;
}

static u32 get_dec(void)
{
  u32 value;
  __asm__ volatile("mfdec %0" : "=r"(value));
  return value;
}

/* The handler of the branch-only wait: it returns past the branch it interrupted. */
static void install_skip_handler(void)
{
  volatile u32* vector = (volatile u32*)0x900;
  u32 n = 0;
  vector[n++] = spr_form(467, 3, 273); /* mtsprg1 r3 */
  vector[n++] = spr_form(339, 3, 26);  /* mfsrr0 r3 */
  vector[n++] = d_form(14, 3, 3, 4);   /* addi r3,r3,4 */
  vector[n++] = spr_form(467, 3, 26);  /* mtsrr0 r3 */
  vector[n++] = spr_form(339, 3, 273); /* mfsprg1 r3 */
  vector[n++] = 0x4C000064;            /* rfi */
}

int main(void)
{
  /* A delay loop on the time base, at several lengths. */
  for (u32 round = 0; round < 4; round++)
  {
    u32 delay = 5000 + 7777 * round;
    u32 start = time_base();
    u32 now;
    do
      now = time_base();
    while (now - start < delay);
    report_lateness("time-base delay lateness", now - start - delay);
  }

  /* A poll of the decrementer, with interrupts off: the first negative value read. */
  for (u32 round = 0; round < 3; round++)
  {
    set_dec(3000 + 4321 * round);
    s32 dec;
    do
      dec = (s32)get_dec();
    while (dec >= 0);
    report_lateness("decrementer poll lateness", (u32)(-1 - dec));
  }

  /* A flag that the decrementer's handler sets (its pending interrupt is taken at once). */
  install_dec_handler(&ticks, ~0u);
  enable_interrupts();
  for (u32 round = 0; round < 4; round++)
  {
    u32 dec = 4000 + 12345 * round;
    u32 seen = ticks;
    u32 start = time_base();
    set_dec(dec);
    while (ticks == seen)
      ;
    report_lateness("flag wait lateness", time_base() - start - (dec + 1));
  }

  /* A wait that counts its passes in a register: never idle. */
  {
    u32 seen = ticks, passes = 0;
    set_dec(9000);
    do
      passes++;
    while (ticks == seen);
    report("counting wait passes", passes);
  }

  /* A branch to itself; the handler returns past it. */
  install_skip_handler();
  for (u32 round = 0; round < 3; round++)
  {
    u32 dec = 6000 + 11111 * round;
    u32 start = time_base();
    set_dec(dec);
    __asm__ volatile("b ." : : : "memory");
    report_lateness("branch wait lateness", time_base() - start - (dec + 1));
  }

  report("time base at the end", time_base());
  return (int)late;
}
