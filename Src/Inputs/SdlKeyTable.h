#pragma once
// The 112 keys the SDL input system reads: the key names of the mapping language that SDL's
// scancodes can tell apart, each with the scancode read for it. A key's index is its row.

#include <span>
#include <string_view>

struct SdlKeyRow
{
  const char* name;
  int scancode;
};

std::span<const SdlKeyRow> SdlKeyTable();
// The row whose name equals the text without regard to letter case, -1 when none.
int SdlKeyTableIndex(std::string_view name);
