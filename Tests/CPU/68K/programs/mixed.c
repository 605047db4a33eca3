/* Compiled code for the 68000: recursion, sorting, checksums, structures and byte
   handling as a C compiler emits them. Results go to standard output. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

/* Eight Put32 calls fill 32 bytes, well inside the 4096-byte buffer. */
static u8 out[4096];
static unsigned outLength;

/* Most significant byte first, to match qemu's big-endian output. */
static void Put32(u32 v)
{
  for (int i = 3; i >= 0; --i)
    out[outLength++] = (u8)(v >> (8 * i));
}

static long Syscall3(long n, long a, long b, long c)
{
  /* D0 carries the call number and D1 to D3 the arguments, as RunCore reads them; D0 is "+d"
     because the result comes back in it. */
  register long d0 __asm__("d0") = n;
  register long d1 __asm__("d1") = a;
  register long d2 __asm__("d2") = b;
  register long d3 __asm__("d3") = c;
  __asm__ volatile("trap #0" : "+d"(d0) : "d"(d1), "d"(d2), "d"(d3) : "memory");
  return d0;
}

static u32 seed = 0x13579BDF;
/* Xorshift32 with shifts 13, 17 and 5; a nonzero seed never reaches zero. */
static u32 Next(void)
{
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

static u32 Crc32(const u8* data, unsigned length)
{
  u32 crc = 0xFFFFFFFF;
  for (unsigned i = 0; i < length; ++i)
  {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc >> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return ~crc;
}

/* Fib(18) is 2584; the recursion makes deep call chains. */
static u32 Fib(u32 n) { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

static void InsertionSort(short* v, int n)
{
  for (int i = 1; i < n; ++i)
  {
    short key = v[i];
    int j = i - 1;
    /* j >= 0 is tested first, so v[-1] is never read. */
    while (j >= 0 && v[j] > key)
    {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = key;
  }
}

struct Item
{
  u8 tag;
  short level;
  u32 weight;
};

/* The product is formed in 32 bits and then cut to 16: 0x8000 * 2 + 0 gives 0x10000, which becomes
   0. */
static u16 MulAdd(u16 a, u16 b, u16 c) { return (u16)((u32)a * b + c); }

void _start(void)
{
  static u8 bytes[512];
  static short values[200];
  static struct Item items[40];
  for (unsigned i = 0; i < sizeof bytes; ++i)
    bytes[i] = (u8)Next();
  Put32(Crc32(bytes, sizeof bytes));
  Put32(Fib(18));

  for (int i = 0; i < 200; ++i)
    values[i] = (short)Next();
  InsertionSort(values, 200);
  u32 check = 0;
  for (int i = 0; i < 200; ++i)
    check = (check << 3 | check >> 29) ^ (u16)values[i];
  Put32(check);
  Put32((u32)(long)values[0]);
  Put32((u32)(long)values[199]);

  for (int i = 0; i < 40; ++i)
  {
    items[i].tag = (u8)(Next() & 0x7F);
    /* A top-12-bit value of 0 to 4095, less 2048, gives a level from -2048 to 2047. */
    items[i].level = (short)(Next() >> 20) - 2048;
    items[i].weight = Next() >> 8;
  }
  u32 weights = 0;
  int levels = 0;
  for (int i = 0; i < 40; ++i)
  {
    if (items[i].tag & 1)
      weights += items[i].weight;
    else
      levels -= items[i].level;
    if (items[i].level < 0 && items[i].tag > 64)
      weights ^= (u32)items[i].level << 7;
  }
  Put32(weights);
  Put32((u32)levels);

  u16 acc = 1;
  for (int i = 0; i < 100; ++i)
    acc = MulAdd(acc, (u16)(Next() | 1), (u16)i);
  Put32(acc);

  /* Writes the whole buffer to descriptor 1, then makes the exit call with status 0. */
  Syscall3(4, 1, (long)out, (long)outLength);
  Syscall3(1, 0, 0, 0);
  /* _start has no caller to return to. */
  for (;;)
  {
  }
}
