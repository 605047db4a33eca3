/* The smallest program: output, a loop, a call, and the exit status. */
#include "runtime.h"

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void)
{
  put_text("hello from the guest\n");
  report("fib20", fib(20));
  return 3;
}
