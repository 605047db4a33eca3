// The shared reads of a (d8,Ay,Xn) source operand.

#include "CPU/68K/Core68kEA.h"

using namespace M68k;

namespace
{

uint32_t IndexedSourceAddress()
{
  uint32_t base = A(RegY());
  uint32_t ext = Fetch16();
  return IndexedAddress(base, ext);
}

} // namespace

uint32_t Core68kReadAyIndexed8() { return ReadMem<1>(IndexedSourceAddress()); }
uint32_t Core68kReadAyIndexed16() { return ReadMem<2>(IndexedSourceAddress()); }
uint32_t Core68kReadAyIndexed32() { return ReadMem<4>(IndexedSourceAddress()); }
