// Which names a settings file can hold: what the reader takes and what every writer writes.
#include "Core/IniNames.h"

#include <gtest/gtest.h>

#include <string>

TEST(IniNamesTest, NamesAndWhyTheyCannotBeHeld)
{
  using namespace Util::Config;
  struct Case
  {
    std::string name;
    std::string key;      // as one node's key
    std::string section;  // as a section's name
    std::string setting;  // as a setting's name
  };
  const std::string ok;
  const Case cases[] = {
    { "PostCRT", ok, ok, ok },
    { "Input Start 1", ok, ok, ok },
    { "Global", ok, "it is the global section's name", ok },
    { "scud/PostCRT", "it holds '/'", "it holds '/'", ok },
    { "scud/Deep/Key", "it holds '/'", "it holds '/'", ok },
    { "Global/PostCRT", "it holds '/'", "it holds '/'", "it begins with 'Global/'" },
    { "scud/Global", "it holds '/'", "it holds '/'", ok },
    { "PostGain/", "it holds '/'", "it holds '/'", "it begins or ends with '/'" },
    { "/PostGain", "it holds '/'", "it holds '/'", "it begins or ends with '/'" },
    { "a//b", "it holds '/'", "it holds '/'", "it has an empty part between two '/'" },
    { "a /b", "it holds '/'", "it holds '/'", "a part of it begins or ends with a blank" },
    { " a", "it begins or ends with a blank", "it begins or ends with a blank", "it begins or ends with a blank" },
    { "", "it is empty", "it is empty", "it is empty" },
    { "my=game", "it holds '='", "it holds '='", "it holds '='" },
    { "a;b", "it holds ';'", "it holds ';'", "it holds ';'" },
    { "a\"b", "it holds '\"'", "it holds '\"'", "it holds '\"'" },
    { "[x", "it holds '['", "it holds '['", "it holds '['" },
    { "x]", "it holds ']'", "it holds ']'", "it holds ']'" },
    { "a,b", "it holds ','", "it holds ','", "it holds ','" },
    { "a\nb", "it holds a line break", "it holds a line break", "it holds a line break" },
    { std::string("a\0b", 3), "it holds a zero byte", "it holds a zero byte", "it holds a zero byte" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniKeyFault(c.name), c.key);
    EXPECT_EQ(IniSectionNameFault(c.name), c.section);
    EXPECT_EQ(IniSettingNameFault(c.name), c.setting);
  }
}

// The one form every writer gives a value: as it is when the reader gives it back so, else
// between quotes; a quoted line keeps its quotes when they read back too; before a comment,
// only a text that closes its quotes.
TEST(IniNamesTest, ValuesAndTheTextThatGivesThemBack)
{
  using namespace Util::Config;
  const std::string none = "<none>";
  struct Case
  {
    std::string value;
    std::string plain;          // IniValueText(value)
    std::string quoted;         // IniValueText(value, true)
    std::string beforeComment;  // IniValueText(value, false, true)
    std::string fault;
  };
  const std::string ok;
  const Case cases[] = {
    { "60", "60", "\"60\"", "60", ok },
    { "", "", "\"\"", "", ok },
    { "a;b", "\"a;b\"", "\"a;b\"", "\"a;b\"", ok },
    { " x", "\" x\"", "\" x\"", "\" x\"", ok },
    { "x\r", "\"x\r\"", "\"x\r\"", "\"x\r\"", ok },
    { "\"q\"", "\"\"q\"\"", "\"\"q\"\"", "\"\"q\"\"", ok },
    { "a=b #c", "a=b #c", "\"a=b #c\"", "a=b #c", ok },
    { "a\"b;c", "a\"b;c", "a\"b;c", none, ok },
    // A value holding a quote stands between quotes whenever they give it back.
    { "say \"hi\"", "\"say \"hi\"\"", "\"say \"hi\"\"", "\"say \"hi\"\"", ok },
    { "\"open", "\"\"open\"", "\"\"open\"", none, ok },
    { "a;b\"c;d", none, none, none, "its value holds a ';' that no double quotes keep out of a comment" },
    { "\" ; \"", none, none, none, "its value holds a ';' that no double quotes keep out of a comment" },
    { "x\ny", none, none, none, "its value holds a line break" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IniValueText(c.value).value_or(none), c.plain);
    EXPECT_EQ(IniValueText(c.value, true).value_or(none), c.quoted);
    EXPECT_EQ(IniValueText(c.value, false, true).value_or(none), c.beforeComment);
    EXPECT_EQ(IniValueFault(c.value), c.fault);
  }
}
