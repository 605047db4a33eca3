#pragma once
// The name tables of the mapping language: the 138 key names, the mouse part names and
// the joystick part names, each in the order the capture tools walk them.

#include <span>
#include <string_view>

struct MappingPartName
{
  const char* name;
  int part;
};

// The 138 key names.
std::span<const char* const> MappingKeyNames();
// 40 rows; a part may have several names, the first is the one the capture writes.
std::span<const MappingPartName> MappingMouseParts();
// 116 rows; BUTTON33 to BUTTON128 are read by rule, not by table.
std::span<const MappingPartName> MappingJoyParts();

// Part of a name in one of the tables (whole name, letter case ignored), or -1.
int FindMappingPart(std::span<const MappingPartName> table, std::string_view name);
// Whether two texts are equal without regard to letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);
