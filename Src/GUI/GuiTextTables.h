#pragma once
// The four text tables of the interface (GuiTextTables.cpp).

#include <cstddef>

namespace GuiTexts
{
  struct TextEntry
  {
    const char* key;
    const char* value;
  };

  // Chinese interface text -> English.
  extern const TextEntry kUiTexts[];
  extern const size_t kUiTextCount;
  // English game title -> Chinese.
  extern const TextEntry kGameTitles[];
  extern const size_t kGameTitleCount;
  // English version or region word -> Chinese.
  extern const TextEntry kVersionTexts[];
  extern const size_t kVersionTextCount;
  // English input or input-group name -> Chinese.
  extern const TextEntry kInputNames[];
  extern const size_t kInputNameCount;
}
