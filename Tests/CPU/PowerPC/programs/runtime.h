/* The little runtime of the test programs: entry point, the write and exit system calls,
   and hex output. Built with -static -nostdlib -ffreestanding. */
#ifndef KESTREL_PPC_RUNTIME_H
#define KESTREL_PPC_RUNTIME_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

int main(void);

/* The compiler calls these for structure copies and clears. */
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memset(void* to, int value, unsigned long count)
{
  unsigned char* p = (unsigned char*)to;
  while (count--)
    *p++ = (unsigned char)value;
  return to;
}

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memcpy(void* to, const void* from, unsigned long count)
{
  unsigned char* p = (unsigned char*)to;
  const unsigned char* q = (const unsigned char*)from;
  while (count--)
    *p++ = *q++;
  return to;
}

static long sys_call3(long number, long a, long b, long c)
{
  register long r0 __asm__("r0") = number;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12");
  return r3;
}

static void sys_exit(int status)
{
  for (;;)
    sys_call3(1, status, 0, 0);
}

static char out_buffer[4096];
static u32 out_length;

static void flush_out(void)
{
  if (out_length)
    sys_call3(4, 1, (long)out_buffer, out_length);
  out_length = 0;
}

static void put_char(char c)
{
  if (out_length == sizeof(out_buffer))
    flush_out();
  out_buffer[out_length++] = c;
}

static void put_text(const char* text)
{
  while (*text)
    put_char(*text++);
}

static void put_hex(u32 value)
{
  for (int i = 28; i >= 0; i -= 4)
    put_char("0123456789ABCDEF"[(value >> i) & 0xF]);
}

/* FNV-1a over words, so that one line stands for many results. */
static u32 hash_word(u32 hash, u32 value)
{
  for (int i = 0; i < 4; i++)
  {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 16777619u;
  }
  return hash;
}

#define HASH_START 2166136261u

static void report(const char* name, u32 value)
{
  put_text(name);
  put_text(": ");
  put_hex(value);
  put_char('\n');
  flush_out(); /* a program that dies shows how far it came */
}

static u32 rng_state = 0x12345678;
static u32 next_random(void)
{
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 17;
  rng_state ^= rng_state << 5;
  return rng_state;
}

/* Operands that reach the edges: zero, one, all ones, the sign bit and its neighbours,
   then random words. */
static u32 operand(u32 i)
{
  static const u32 edges[] = { 0, 1, 2, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0x7FFFFFFF, 0x80000001, 31, 32, 33, 63, 0x10000, 0xFFFF };
  if (i < sizeof(edges) / sizeof(edges[0]))
    return edges[i];
  return next_random();
}

__asm__(".pushsection .text\n"
        ".globl _start\n"
        "_start:\n"
        "  bl main\n"
        "  bl flush_and_exit\n"
        ".popsection\n");

void flush_and_exit(int status)
{
  flush_out();
  sys_exit(status);
}

#endif
