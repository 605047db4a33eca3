#pragma once
// The pattern table from which the 65536-entry jump and cycle tables are built.

#include <cstdint>

struct Core68kPattern
{
  void (*Handler)();
  uint32_t Mask;
  uint32_t Match;
  uint8_t Cycles;
};

// Grouped by mask kind in build-pass order and ended by an all-zero entry; among the
// patterns that claim one opcode the last one wins.
extern const Core68kPattern Core68kHandlerTable[];

void Core68kBuildOpcodeTable();
