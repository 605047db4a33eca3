// Prints the interface's four text tables, one entry a line in table order:
// table, index, key and value separated by tabs, with line breaks, tabs and
// backslashes written as \n, \t and \\.

#include "GUI/GuiTextTables.h"

#include <cstdio>
#include <string>

namespace
{
  std::string Escape(const char* text)
  {
    std::string out;
    for (const char* p = text; *p; ++p)
    {
      switch (*p)
      {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += *p; break;
      }
    }
    return out;
  }

  void PrintTable(const char* name, const GuiTexts::TextEntry* entries, size_t count)
  {
    for (size_t i = 0; i < count; ++i)
      std::printf("%s\t%zu\t%s\t%s\n", name, i, Escape(entries[i].key).c_str(), Escape(entries[i].value).c_str());
  }
}

int main()
{
  PrintTable("ui", GuiTexts::kUiTexts, GuiTexts::kUiTextCount);
  PrintTable("title", GuiTexts::kGameTitles, GuiTexts::kGameTitleCount);
  PrintTable("version", GuiTexts::kVersionTexts, GuiTexts::kVersionTextCount);
  PrintTable("input", GuiTexts::kInputNames, GuiTexts::kInputNameCount);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
