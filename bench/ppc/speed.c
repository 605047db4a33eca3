/* The compiled workload that compares the translator with the interpreter and with
   qemu-ppc: hashing, a sieve of Eratosthenes and a double-precision matrix product.
   Built with -O2 against the test programs' runtime. */
#include "runtime.h"

/* hash_buffer reads the buffer a second time as HASH_BYTES / 4 words, so the size has to stay a
   multiple of 4. */
#define HASH_BYTES 65536
#ifndef HASH_ROUNDS
#define HASH_ROUNDS 240
#endif
#define SIEVE_LIMIT 2000000
#ifndef SIEVE_ROUNDS
#define SIEVE_ROUNDS 12
#endif
#define MATRIX 96
#ifndef MATRIX_ROUNDS
#define MATRIX_ROUNDS 6
#endif

static unsigned char data[HASH_BYTES];
/* sieve[n] stays 1 while n still counts as prime; count_primes sums the array, so each entry must
   be exactly 0 or 1. */
static unsigned char sieve[SIEVE_LIMIT];
static double a[MATRIX][MATRIX], b[MATRIX][MATRIX], c[MATRIX][MATRIX];

/* FNV-1a over the buffer, then a 32-bit mix per word. */
static u32 hash_buffer(u32 seed)
{
  u32 h = 2166136261u ^ seed;
  for (u32 i = 0; i < HASH_BYTES; i++)
  {
    h ^= data[i];
    h *= 16777619u;
  }
  const u32* words = (const u32*)data;
  for (u32 i = 0; i < HASH_BYTES / 4; i++)
  {
    u32 k = words[i] * 0xCC9E2D51u;
    k = (k << 15) | (k >> 17);
    h ^= k * 0x1B873593u;
    h = ((h << 13) | (h >> 19)) * 5 + 0xE6546B64u;
  }
  return h;
}

static u32 count_primes(void)
{
  for (u32 i = 0; i < SIEVE_LIMIT; i++)
    sieve[i] = 1;
  sieve[0] = sieve[1] = 0;
  /* The outer loop stops once i * i reaches the limit: i = 1414 (1999396) runs and i = 1415
     (2002225) does not. Crossing out starts at i * i because each smaller multiple of i has a
     smaller prime factor that was already handled. */
  for (u32 i = 2; i * i < SIEVE_LIMIT; i++)
  {
    if (!sieve[i])
      continue;
    for (u32 j = i * i; j < SIEVE_LIMIT; j += i)
      sieve[j] = 0;
  }
  u32 count = 0;
  for (u32 i = 0; i < SIEVE_LIMIT; i++)
    count += sieve[i];
  return count;
}

static double multiply(void)
{
  for (int i = 0; i < MATRIX; i++)
  {
    for (int j = 0; j < MATRIX; j++)
    {
      double sum = 0.0;
      for (int k = 0; k < MATRIX; k++)
        sum += a[i][k] * b[k][j];
      c[i][j] = sum;
    }
  }
  double trace = 0.0;
  for (int i = 0; i < MATRIX; i++)
    trace += c[i][i];
  return trace;
}

int main(void)
{
  for (u32 i = 0; i < HASH_BYTES; i++)
    data[i] = (unsigned char)(next_random() >> 24);
  u32 h = 0;
  /* Each round seeds the next with its result, so the reported hash depends on every round. */
  for (u32 r = 0; r < HASH_ROUNDS; r++)
    h = hash_buffer(h);
  report("hash", h);

  u32 primes = 0;
  for (u32 r = 0; r < SIEVE_ROUNDS; r++)
    primes += count_primes();
  report("primes", primes);

  for (int i = 0; i < MATRIX; i++)
  {
    for (int j = 0; j < MATRIX; j++)
    {
      a[i][j] = (double)((i * 7 + j * 3) % 17) / 8.0 - 1.0;
      b[i][j] = (double)((i * 5 + j * 11) % 13) / 4.0 - 1.5;
    }
  }
  double trace = 0.0;
  for (int r = 0; r < MATRIX_ROUNDS; r++)
  {
    trace += multiply();
    /* Raising one diagonal entry of a after each product makes every round multiply a different
       matrix. r indexes a row, so MATRIX_ROUNDS must not exceed MATRIX. */
    a[r][r] += 1.0;
  }
  /* Scaling by 1000 keeps three decimals, and the conversion through s32 keeps a negative trace as
     its two's-complement bits. */
  report("trace", (u32)(s32)(trace * 1000.0));
  return 0;
}
