// The interface's text tables and lookups, and the gui-texts harness that prints them.

#include "GUI/GuiTextTables.h"
#include "GUI/GuiTexts.h"
#include "Support/Command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using GuiTexts::TextEntry;

  // The printf conversions of a text in order ("%%" included), as printf reads them.
  std::vector<std::string> Conversions(const std::string& text)
  {
    // Worked example: "%5.2f%%" gives "%5.2f" and "%%", and a '%' with no valid conversion after
    // it adds nothing.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i)
    {
      if (text[i] != '%')
        continue;
      size_t j = i + 1;
      while (j < text.size() && std::strchr("-+ #0", text[j]))
        ++j;
      while (j < text.size() && isdigit(static_cast<unsigned char>(text[j])))
        ++j;
      // A '.' with no digits after it leaves this '%' unrecorded, and scanning resumes at the next
      // character.
      if (j < text.size() && text[j] == '.')
      {
        size_t k = j + 1;
        while (k < text.size() && isdigit(static_cast<unsigned char>(text[k])))
          ++k;
        if (k == j + 1)
          continue;
        j = k;
      }
      while (j < text.size() && std::strchr("hlz", text[j]))
        ++j;
      // Only a recognised conversion letter records the span and moves i onto it, so the second
      // '%' of "%%" is not read as the start of another conversion.
      if (j < text.size() && std::strchr("diouxXeEfgGcsp%", text[j]))
      {
        out.push_back(text.substr(i, j - i + 1));
        i = j;
      }
    }
    return out;
  }

  // ImGui treats everything from "##" on as a hidden ID, so this suffix, "##" included, must match
  // on both sides for a translated widget to keep its ID; text with no "##" gives an empty string.
  std::string IdSuffix(const std::string& text)
  {
    const size_t at = text.find("##");
    return at == std::string::npos ? std::string() : text.substr(at);
  }

  // Puts back the language read at construction when the test ends, so a test that switches
  // language leaves the next test unaffected.
  struct LanguageGuard
  {
    int saved = GetUiLanguage();
    ~LanguageGuard() { SetUiLanguage(saved); }
  };

  struct TableCase
  {
    const char* name;
    const TextEntry* entries;
    size_t count;
    // The entry count each table must have, pinned so that an added or lost entry fails the count
    // check.
    size_t expected;
  };

  std::vector<TableCase> Tables()
  {
    return {{"ui", GuiTexts::kUiTexts, GuiTexts::kUiTextCount, 610},
            {"title", GuiTexts::kGameTitles, GuiTexts::kGameTitleCount, 27},
            {"version", GuiTexts::kVersionTexts, GuiTexts::kVersionTextCount, 21},
            {"input", GuiTexts::kInputNames, GuiTexts::kInputNameCount, 197}};
  }

  // The string literals of a C++ source, adjacent pieces joined, escapes resolved, with
  // the line each begins on; comments and character literals are skipped.
  std::vector<std::pair<int, std::string>> StringLiterals(const std::string& source)
  {
    std::vector<std::pair<int, std::string>> out;
    int line = 1;
    bool joinable = false;  // only blanks and comments since the last literal
    for (size_t i = 0; i < source.size(); ++i)
    {
      const char c = source[i];
      if (c == '\n')
        ++line;
      // Stops before the newline, so the next pass of the loop still counts it.
      if (c == '/' && i + 1 < source.size() && source[i + 1] == '/')
      {
        while (i + 1 < source.size() && source[i + 1] != '\n')
          ++i;
        continue;
      }
      if (c == '/' && i + 1 < source.size() && source[i + 1] == '*')
      {
        // The loop skips the comment's characters itself, so any newlines inside it are counted
        // here.
        for (i += 2; i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'); ++i)
          line += source[i] == '\n' ? 1 : 0;
        // Steps onto the closing '/'; the loop's ++i then moves past it, and joinable is left as
        // it was, since comments may sit between joined pieces.
        ++i;
        continue;
      }
      if (c == '\'')
      {
        // A backslash skips the character after it, so '\'' doesn't end early; a character literal
        // between two strings stops them being joined.
        for (++i; i < source.size() && source[i] != '\''; ++i)
          i += source[i] == '\\' ? 1 : 0;
        joinable = false;
        continue;
      }
      if (c == '"')
      {
        std::string text;
        const int start = line;
        for (++i; i < source.size() && source[i] != '"'; ++i)
        {
          if (source[i] != '\\')
          {
            text += source[i];
            continue;
          }
          const char e = source[++i];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        // Adjacent pieces such as "ab" "cd" become one entry "abcd" under the first piece's line,
        // as the compiler joins them.
        if (joinable && !out.empty())
          out.back().second += text;
        else
          out.emplace_back(start, text);
        joinable = true;
        continue;
      }
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
        joinable = false;
    }
    return out;
  }

  // A CJK ideograph (U+4E00 to U+9FFF) anywhere in the UTF-8 text.
  bool HasChinese(const std::string& text)
  {
    // Three-byte UTF-8 sequences start with bytes from 0xE0 to 0xEF, and continuation bytes are
    // 0x80 to 0xBF, so only a lead byte can match this test.
    for (unsigned char c : text)
      if (c >= 0xE4 && c <= 0xE9)
        return true;
    return false;
  }

  struct SourceText
  {
    std::string where;
    std::string text;
  };

  // Every literal of the interface code that holds Chinese: the texts the pages show, held
  // in their Chinese form. The tables themselves, the font's glyph list and the language's
  // own name are left out.
  std::vector<SourceText> ChineseInterfaceTexts()
  {
    std::vector<SourceText> texts;
    const std::filesystem::path folder = std::filesystem::path(KESTREL_SOURCE_DIR) / "Src/GUI";
    // directory_iterator lists only the folder's own entries, so sources in its subfolders are not
    // scanned.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cpp" || name == "GuiTextTables.cpp" || name == "GuiFonts.cpp" ||
          name == "GuiTexts.cpp")
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const auto& [line, text] : StringLiterals(source))
        if (HasChinese(text))
          texts.push_back({name + ":" + std::to_string(line), text});
    }
    return texts;
  }

  // Reverse lookup by exact string comparison: returns the key of the first ui entry whose value
  // equals the given English text, or nullptr when none matches.
  const char* UiKeyOf(const char* english)
  {
    for (size_t i = 0; i < GuiTexts::kUiTextCount; ++i)
      if (std::strcmp(GuiTexts::kUiTexts[i].value, english) == 0)
        return GuiTexts::kUiTexts[i].key;
    return nullptr;
  }
}

// The two sides of each entry must hold the same printf conversions in the same order and the same
// ID suffix, so the same arguments format either language and a widget's ID doesn't change with
// the language.
TEST(GuiTextTables, EveryEntryKeepsItsConversionsAndIdOnBothSides)
{
  for (const TableCase& table : Tables())
  {
    EXPECT_EQ(table.count, table.expected) << table.name;
    for (size_t i = 0; i < table.count; ++i)
    {
      const std::string key = table.entries[i].key;
      const std::string value = table.entries[i].value;
      EXPECT_FALSE(key.empty()) << table.name << " " << i;
      EXPECT_FALSE(value.empty()) << table.name << " " << i;
      EXPECT_EQ(Conversions(key), Conversions(value)) << table.name << " " << i << ": " << value;
      EXPECT_EQ(IdSuffix(key), IdSuffix(value)) << table.name << " " << i << ": " << value;
    }
  }
}

// The ui table has one repeated key, and its first entry must translate to "Disable White Flash";
// the input table repeats only "Select", and every other table repeats nothing.
TEST(GuiTextTables, KeysAreDistinctButForTheKnownDuplicates)
{
  for (const TableCase& table : Tables())
  {
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    for (size_t i = 0; i < table.count; ++i)
      if (!seen.insert(table.entries[i].key).second)
        repeated.push_back(table.entries[i].key);
    if (std::string(table.name) == "ui")
    {
      ASSERT_EQ(repeated.size(), 1u);
      LanguageGuard guard;
      SetUiLanguage(0);
      EXPECT_STREQ(TranslateUi(repeated[0].c_str()), "Disable White Flash");
    }
    else if (std::string(table.name) == "input")
      EXPECT_EQ(repeated, std::vector<std::string>{"Select"});
    else
      EXPECT_TRUE(repeated.empty()) << table.name;
  }
}

// In the ui table the key is the Chinese text and the value the English, so languages 0, 2 and the
// out-of-range -1 all give the English value.
TEST(GuiTexts, InterfaceLookupFollowsTheLanguage)
{
  LanguageGuard guard;
  const char* key = UiKeyOf("Interface language##UiLanguage");
  ASSERT_NE(key, nullptr);
  for (int language : {0, 2, -1})
  {
    SetUiLanguage(language);
    EXPECT_STREQ(TranslateUi(key), "Interface language##UiLanguage") << language;
  }
  SetUiLanguage(1);
  // In language 1 the key itself comes back as the same pointer, so the pointers are compared
  // rather than the strings.
  EXPECT_EQ(TranslateUi(key), key);

  SetUiLanguage(0);
  const char* english = "Start Game";
  const char* empty = "";
  // A text with no entry, an empty text and nullptr come back unchanged as the same pointer.
  EXPECT_EQ(TranslateUi(english), english);
  EXPECT_EQ(TranslateUi(empty), empty);
  EXPECT_EQ(TranslateUi(nullptr), nullptr);
  // The id is part of the key: the same label without it is another text.
  std::string bare(key);
  bare.resize(bare.find("##"));
  EXPECT_STRNE(TranslateUi(bare.c_str()), "Interface language##UiLanguage");
}

TEST(GuiTexts, DuplicateKeysResolveToTheFirstEntry)
{
  LanguageGuard guard;
  SetUiLanguage(0);
  EXPECT_STREQ(TranslateUi(UiKeyOf("Disable White Flash")), "Disable White Flash");
  SetUiLanguage(1);
  // The expected Chinese value is taken from entry 22 of the input table.
  const char* select = TranslateInputName("Select");
  EXPECT_STREQ(select, GuiTexts::kInputNames[22].value);
}

// The title, input and version tables are keyed by English, so languages 0 and 2 return the
// argument as it is and only language 1 changes it.
TEST(GuiTexts, EnglishSourcedLookupsOnlyChangeInChinese)
{
  LanguageGuard guard;
  const char* title = "Scud Race";
  const char* input = "P1 Start";
  for (int language : {0, 2})
  {
    SetUiLanguage(language);
    EXPECT_EQ(TranslateGameTitle(title), title);
    EXPECT_EQ(TranslateInputName(input), input);
    EXPECT_EQ(TranslateVersionText("Japan, Deluxe"), "Japan, Deluxe");
  }
  SetUiLanguage(1);
  EXPECT_STRNE(TranslateGameTitle(title), title);
  EXPECT_STRNE(TranslateInputName(input), input);
  const char* unknown = "Not A Game";
  EXPECT_EQ(TranslateGameTitle(unknown), unknown);
  EXPECT_EQ(TranslateGameTitle(nullptr), nullptr);
  EXPECT_EQ(TranslateInputName(nullptr), nullptr);
}

// Version text is split at ", " and each part is looked up alone: "Japan, 1998, Deluxe" gives
// japan + ", 1998, " + deluxe, a part with no entry such as "1998" passes through, and an empty
// part after a trailing separator stays empty.
TEST(GuiTexts, VersionTextIsTranslatedPartByPart)
{
  LanguageGuard guard;
  SetUiLanguage(1);
  const std::string japan = GuiTexts::kVersionTexts[0].value;
  const std::string deluxe = GuiTexts::kVersionTexts[6].value;
  struct Case
  {
    std::string in, out;
  } cases[] = {
    {"Japan", japan},
    {"Japan, Deluxe", japan + ", " + deluxe},
    {"Japan, 1998, Deluxe", japan + ", 1998, " + deluxe},
    {"", ""},
    {"Japan, ", japan + ", "},
    {"1998", "1998"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TranslateVersionText(c.in), c.out) << c.in;
}

TEST(GuiTexts, LanguageNamesAndLabelArrays)
{
  LanguageGuard guard;
  // Every language other than 1 is named "English", including the out-of-range 7.
  EXPECT_STREQ(UiLanguageName(0), "English");
  EXPECT_STREQ(UiLanguageName(7), "English");
  EXPECT_STREQ(UiLanguageName(1), "中文");
  SetUiLanguage(0);
  const char* labels[] = {UiKeyOf("Light (eye-care)"), UiKeyOf("Dark"), "plain"};
  const char* out[3] = {};
  // TranslateLabels fills the given array and returns it; a label with no entry keeps its original
  // pointer.
  EXPECT_EQ(TranslateLabels(labels, 3, out), out);
  EXPECT_STREQ(out[0], "Light (eye-care)");
  EXPECT_STREQ(out[1], "Dark");
  EXPECT_EQ(out[2], labels[2]);
}

TEST(GuiTexts, Fnv1a64MatchesThePublishedValues)
{
  // The length is passed explicitly, so zero bytes is valid and hashes to the starting value of
  // 64-bit FNV-1a.
  EXPECT_EQ(Fnv1a64("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a64("foobar", 6), 0x85944171f73967e8ull);
}

TEST(GuiTextsHarness, PrintsEveryEntryEscaped)
{
  // Runs the built gui-texts program, which must print one line per entry with four tab-separated
  // fields: the table name, the index, the key and the value.
  const CommandResult run = RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/gui-texts"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  size_t count = 0;
  std::string firstUi, lineBreakValue;
  while (std::getline(lines, line))
  {
    ++count;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    // Splitting on tabs means a raw tab or newline in a text would break the four-field count, so
    // the harness must print such characters escaped.
    while (std::getline(parts, field, '\t'))
      fields.push_back(field);
    ASSERT_EQ(fields.size(), 4u) << line;
    if (count == 1)
      firstUi = line;
    if (fields[0] == "ui" && fields[1] == "12")
      lineBreakValue = fields[3];
  }
  // The total must equal the sum of the pinned table sizes, so every entry is printed exactly
  // once.
  EXPECT_EQ(count, 610u + 27u + 21u + 197u);
  EXPECT_EQ(firstUi.substr(0, 5), "ui\t0\t");
  // Entry 12 of the ui table holds a line break, which must appear as a backslash followed by n.
  EXPECT_NE(lineBreakValue.find("\\nHybrid JIT"), std::string::npos);
  EXPECT_NE(run.output.find("ui\t442\t"), std::string::npos);
  // Paths are shown the Linux way; no text holds a backslash for the harness to escape.
  EXPECT_NE(run.output.find("Replacements: Data/Assets/HDTextures/<set>/"), std::string::npos);
  EXPECT_EQ(run.output.find("\\\\"), std::string::npos);
  EXPECT_NE(run.output.find("input\t196\tReel Speed\t"), std::string::npos);
}

// An English page shows English: every Chinese text of the interface code has an English
// value, and no English value holds Chinese.
TEST(GuiTextTables, EveryChineseTextOfThePagesHasAnEnglishValue)
{
  LanguageGuard guard;
  SetUiLanguage(0);
  const std::vector<SourceText> texts = ChineseInterfaceTexts();
  // The lower bound keeps an empty scan from passing with nothing checked.
  ASSERT_GT(texts.size(), 400u);
  for (const SourceText& text : texts)
  {
    const char* english = TranslateUi(text.text.c_str());
    // TranslateUi returns its argument when it has no entry, so an unchanged pointer means the
    // text has no English value.
    EXPECT_NE(english, text.text.c_str()) << text.where << " has no English value: " << text.text;
    EXPECT_FALSE(HasChinese(english)) << text.where << ": " << english;
  }
}

// What the pages show points at what this build has: no Windows control panel, no
// Windows-only controller interfaces, no backslash paths.
TEST(GuiTextTables, NoShownTextGivesWindowsOnlyAdvice)
{
  LanguageGuard guard;
  SetUiLanguage(0);
  const char* const windowsOnly[] = {"NVIDIA Control Panel", "NVIDIA 控制面板", "Windows", "XInput/DirectInput",
                                     "through XInput", "XInput 读取", "\\Config", "README.txt",
                                     "Show console window", "显示控制台窗口"};
  for (const SourceText& text : ChineseInterfaceTexts())
  {
    // Both the Chinese source text and its English value are searched for every phrase in the
    // list.
    const std::string english = TranslateUi(text.text.c_str());
    for (const char* advice : windowsOnly)
    {
      EXPECT_EQ(text.text.find(advice), std::string::npos) << text.where << ": " << text.text;
      EXPECT_EQ(english.find(advice), std::string::npos) << text.where << ": " << english;
    }
  }
}
