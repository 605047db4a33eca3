/* Compiler-made code: sorting, checksums, 64-bit arithmetic through libgcc, floating
   point in loops, and structure copies. */
#include "runtime.h"

/* Reflected CRC-32, one bit at a time. The term 0u - (crc & 1) is all ones when the low bit is set
   and zero otherwise, so the polynomial is XORed in only after a 1 is shifted out. A length of 0
   returns ~0xFFFFFFFF, which is 0. */
static u32 crc32(const unsigned char* data, u32 length)
{
  u32 crc = 0xFFFFFFFF;
  for (u32 i = 0; i < length; i++)
  {
    crc ^= data[i];
    for (int k = 0; k < 8; k++)
      crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

static void shell_sort(s32* values, u32 count)
{
  /* The gap halves each pass; for 3000 values that is 1500, 750, 375 and so on down to 1. The last
     pass, with gap 1, is a plain insertion sort, so the array always ends up sorted. A count of 0
     or 1 runs no pass. */
  for (u32 gap = count / 2; gap > 0; gap /= 2)
    for (u32 i = gap; i < count; i++)
    {
      s32 v = values[i];
      u32 j = i;
      /* The j >= gap test comes first so that j - gap never wraps below zero as an unsigned value. */
      for (; j >= gap && values[j - gap] > v; j -= gap)
        values[j] = values[j - gap];
      values[j] = v;
    }
}

static u32 mandelbrot(void)
{
  u32 h = HASH_START;
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 48; x++)
    {
      /* A 48 by 24 grid spans the real range -2 to 1 and the imaginary range -1.2 to 1.2; for
         example x = 24 gives cr = -0.5. */
      double cr = -2.0 + x * (3.0 / 48), ci = -1.2 + y * (2.4 / 24);
      double zr = 0, zi = 0;
      int n = 0;
      /* Iteration stops once |z|² reaches 4 or after 200 steps. Each point adds its step count to
         the hash. */
      while (n < 200 && zr * zr + zi * zi < 4.0)
      {
        double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        n++;
      }
      h = hash_word(h, (u32)n);
    }
  return h;
}

typedef struct { double position[3]; float weight; s32 tag; unsigned short flags; unsigned char kind; } particle;

static u32 particles(void)
{
  static particle list[64];
  u32 h = HASH_START;
  for (int i = 0; i < 64; i++)
  {
    particle p = { { i * 0.5, -i * 0.25, i * i * 0.125 }, (float)i / 3.0f, -i, (unsigned short)(i * 977), (unsigned char)i };
    list[i] = p;
  }
  for (int step = 0; step < 50; step++)
    for (int i = 0; i < 64; i++)
    {
      /* Since 7 is odd, (i * 7 + step) & 63 visits every entry once per step. A read may see an
         entry already rewritten in the same step, which keeps the data flowing between particles. */
      particle p = list[(i * 7 + step) & 63];
      p.position[0] += p.position[1] * 0.01 - p.weight;
      p.position[2] = p.position[2] * 0.999 + (double)p.tag;
      p.weight = p.weight * 0.75f + 1.0f;
      p.flags = (unsigned short)(p.flags * 3 + 1);
      list[i] = p;
    }
  for (int i = 0; i < 64; i++)
  {
    /* The raw bit patterns of the doubles and the float are hashed, so any difference in rounding
       changes the result. */
    u64 bits = *(u64*)&list[i].position[0];
    h = hash_word(h, (u32)(bits >> 32));
    h = hash_word(h, (u32)bits);
    bits = *(u64*)&list[i].position[2];
    h = hash_word(h, (u32)(bits >> 32) ^ (u32)bits);
    h = hash_word(h, *(u32*)&list[i].weight);
    h = hash_word(h, list[i].flags ^ ((u32)list[i].kind << 16));
    h = hash_word(h, (u32)(s32)(list[i].position[0] * 1000.0));
  }
  return h;
}

static u32 wide_arithmetic(void)
{
  u32 h = HASH_START;
  u64 a = 0x0123456789ABCDEFull;
  long long s = -1234567890123ll;
  for (int i = 0; i < 2000; i++)
  {
    u64 b = ((u64)next_random() << 32) | next_random() | 1;
    /* A 64-bit linear congruential step; the 64-bit multiply, divide and modulo are the operations
       handed to libgcc. */
    a = a * 6364136223846793005ull + 1442695040888963407ull;
    u64 q = a / (b >> (i & 31));
    /* OR-ing in 1 keeps this divisor from ever being zero. */
    u64 r = a % (b >> (i & 15) | 1);
    s = s / 3 + (long long)(s32)next_random() * 7;
    h = hash_word(h, (u32)q ^ (u32)(q >> 32));
    h = hash_word(h, (u32)r ^ (u32)(r >> 32));
    h = hash_word(h, (u32)s ^ (u32)(s >> 32));
    h = hash_word(h, (u32)(a >> (i & 63)));
  }
  return h;
}

int main(void)
{
  static s32 values[3000];
  static unsigned char bytes[8192];
  for (u32 i = 0; i < 3000; i++)
    values[i] = (s32)next_random();
  shell_sort(values, 3000);
  u32 h = HASH_START;
  for (u32 i = 0; i < 3000; i++)
    h = hash_word(h, (u32)values[i]);
  report("sort", h);
  for (u32 i = 0; i < sizeof(bytes); i++)
    bytes[i] = (unsigned char)(next_random() >> 7);
  report("crc32", crc32(bytes, sizeof(bytes)));
  report("mandelbrot", mandelbrot());
  report("particles", particles());
  report("wide", wide_arithmetic());
  /* runtime.h's _start passes main's return value to flush_and_exit, so 7 becomes the exit status. */
  return 7;
}
