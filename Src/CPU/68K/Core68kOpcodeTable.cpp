// Builds the jump and cycle tables from the pattern table, one pass per mask group.

#include "CPU/68K/Core68kOpcodeTable.h"
#include "CPU/68K/Core68kState.h"

// Indexed by the full 16-bit opcode; the run loop calls the handler and charges the cycles.
Core68kHandler Core68kJumpTable[65536];
uint8_t Core68kCycleTable[65536];

namespace
{

void Store(uint32_t opcode, const Core68kPattern& entry)
{
  // A count field of 0 means 8, so 0xE148, with field 0, adds 16.
  uint32_t cycles = entry.Cycles;
  // A shift or rotate of a data register by an immediate count pays 2 cycles per bit.
  if ((opcode & 0xF000) == 0xE000 && (opcode & 0x00C0) != 0x00C0 && !(opcode & 0x0020))
  {
    uint32_t count = (opcode >> 9) & 7;
    cycles += 2 * (count ? count : 8);
  }
  Core68kJumpTable[opcode] = entry.Handler;
  Core68kCycleTable[opcode] = uint8_t(cycles);
}

} // namespace

// Every opcode starts as illegal at 0 cycles; later stores overwrite, so the last matching pattern
// wins.
void Core68kBuildOpcodeTable()
{
  for (uint32_t i = 0; i < 65536; ++i)
  {
    Core68kJumpTable[i] = Core68kExceptionIllegal;
    Core68kCycleTable[i] = 0;
  }
  const Core68kPattern* entry = Core68kHandlerTable;
  // The generic pass tests all 65536 opcodes per entry; it and each group loop run only while
  // entries are of their kind, so the entries must follow this order.
  for (; entry->Handler && entry->Mask != 0xFF00 && entry->Mask != 0xF1F8 && entry->Mask != 0xFFF0 &&
         entry->Mask != 0xF1FF && entry->Mask != 0xFFF8 && entry->Mask != 0xFFFF;
       ++entry)
  {
    for (uint32_t k = 0; k < 65536; ++k)
      if ((k & entry->Mask) == entry->Match)
        Store(k, *entry);
  }
  // The group loops OR the free bits into Match: 256 low-byte values here.
  for (; entry->Mask == 0xFF00; ++entry)
    for (uint32_t i = 0; i < 256; ++i)
      Store(entry->Match | i, *entry);
  // Register fields at bits 11-9 and 2-0: 64 opcodes per entry.
  for (; entry->Mask == 0xF1F8; ++entry)
    for (uint32_t i = 0; i < 8; ++i)
      for (uint32_t j = 0; j < 8; ++j)
        Store(entry->Match | (i << 9) | j, *entry);
  for (; entry->Mask == 0xFFF0; ++entry)
    for (uint32_t i = 0; i < 16; ++i)
      Store(entry->Match | i, *entry);
  for (; entry->Mask == 0xF1FF; ++entry)
    for (uint32_t i = 0; i < 8; ++i)
      Store(entry->Match | (i << 9), *entry);
  for (; entry->Mask == 0xFFF8; ++entry)
    for (uint32_t i = 0; i < 8; ++i)
      Store(entry->Match | i, *entry);
  for (; entry->Handler && entry->Mask == 0xFFFF; ++entry)
    Store(entry->Match, *entry);
}
