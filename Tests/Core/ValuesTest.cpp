/*
 * Checks integer parsing from text, the typed value holder GenericValue with its conversions and
 * type errors, ValueRange limits and tags, and the text helpers. Values are built through Make,
 * which wraps any T in a ValueInstance<T> behind a GenericValue pointer; Text is Make for
 * std::string. Most tests walk a table of cases, and each failure carries the case's text or
 * label.
 */
#include "Core/GenericValue.h"
#include "Core/TextUtil.h"
#include "Core/ValueRange.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

using Util::GenericValue;
using Util::ValueInstance;

namespace
{
  // The template argument picks the stored type: Make(7) stores int, Make(4000000000u) stores
  // unsigned.
  template <typename T>
  std::shared_ptr<GenericValue> Make(T value)
  {
    return std::make_shared<ValueInstance<T>>(value);
  }

  std::shared_ptr<GenericValue> Text(const char* text) { return Make<std::string>(text); }

  struct IntCase
  {
    const char* text;
    int expected;
  };

  // Each row names the rule it checks: the hex form needs its prefix at the very start, gives
  // up on the first non-digit, and keeps only the last eight digits.
  const IntCase kParseIntCases[] = {
    { "0x1F", 31 },         { "0X1f", 31 },         { "-0x10", -16 },   { "+0x10", 16 },
    { "0xFFFFFFFF", -1 },   { "0x123456789", 0x23456789 },               { "0x", 0 },
    { "-0x", 0 },           { "0x1G", 0 },          { " 0x10", 0 },     { "42", 42 },
    { "12abc", 12 },        { "abc", 0 },           { "", 0 },          { "-7", -7 },
    { " 13", 13 },
  };
}

// Worked rows: "0x123456789" keeps the last eight digits, 0x23456789, and "0xFFFFFFFF" read as int
// is -1. " 0x10" gives 0 because the prefix is not at the start, while the decimal " 13" skips the
// blank and gives 13. "12abc" stops at the first non-digit, giving 12.
TEST(ParseIntTest, HexAndDecimalForms)
{
  for (const IntCase& c : kParseIntCases)
    EXPECT_EQ(c.expected, Util::ParseInt(c.text)) << "text '" << c.text << "'";
}

TEST(ParseIntTest, UnsignedNegationWraps)
{
  // "-0x1" reads as 1, then is negated in unsigned arithmetic, which wraps to 2^32 - 1 =
  // 4294967295.
  EXPECT_EQ(4294967295u, Util::ParseUInt("-0x1"));
  EXPECT_EQ(0x80000000u, Util::ParseUInt("0x80000000"));
  EXPECT_EQ(16384u, Util::ParseUInt("0x4000"));
  EXPECT_EQ(17u, Util::ParseUInt("17"));
}

TEST(ConvertTest, TableOfConversions)
{
  struct Case
  {
    const char* what;
    std::shared_ptr<GenericValue> value;
    std::string asText;
    int asInt;
    unsigned asUnsigned;
    float asFloat;
    bool asBool;
  };
  // Rows show that yes, on and true in any case convert to true and other words to false. "1e3" is
  // 1 as an integer but 1000 as a float, and "0x10" is 16 as an integer but 0 as a float. A float
  // prints with six significant digits, so 57.524158 becomes "57.5242". 0.75 truncates to 0 and
  // false. -5 as unsigned wraps to 4294967291, and 4000000000 as int clamps to INT_MAX.
  const Case cases[] = {
    { "text Yes", Text("Yes"), "Yes", 0, 0, 0.0f, true },
    { "text ON", Text("ON"), "ON", 0, 0, 0.0f, true },
    { "text TRUE", Text("TRUE"), "TRUE", 0, 0, 0.0f, true },
    { "text No", Text("No"), "No", 0, 0, 0.0f, false },
    { "text off", Text("off"), "off", 0, 0, 0.0f, false },
    { "text FALSE", Text("FALSE"), "FALSE", 0, 0, 0.0f, false },
    { "text 1", Text("1"), "1", 1, 1, 1.0f, true },
    { "text 0", Text("0"), "0", 0, 0, 0.0f, false },
    { "text maybe", Text("maybe"), "maybe", 0, 0, 0.0f, false },
    { "text 1e3", Text("1e3"), "1e3", 1, 1, 1000.0f, true },
    { "text 0.5", Text("0.5"), "0.5", 0, 0, 0.5f, false },
    { "text 0x10", Text("0x10"), "0x10", 16, 16, 0.0f, false },
    { "float 57.524158", Make(57.524158f), "57.5242", 57, 57, 57.524158f, true },
    { "float 0.75", Make(0.75f), "0.75", 0, 0, 0.75f, false },
    { "float 1e6", Make(1000000.0f), "1e+06", 1, 1, 1000000.0f, true },
    { "bool true", Make(true), "1", 1, 1, 1.0f, true },
    { "bool false", Make(false), "0", 0, 0, 0.0f, false },
    { "int -5", Make(-5), "-5", -5, 4294967291u, -5.0f, true },
    { "int 3", Make(3), "3", 3, 3, 3.0f, true },
    { "unsigned 4000000000", Make(4000000000u), "4000000000", std::numeric_limits<int>::max(), 4000000000u,
      4000000000.0f, true },
  };
  for (const Case& c : cases)
  {
    // Tags any failure inside the loop with the case's label.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.asText, c.value->ConvertTo<std::string>());
    EXPECT_EQ(c.asInt, c.value->ConvertTo<int>());
    EXPECT_EQ(c.asUnsigned, c.value->ConvertTo<unsigned>());
    EXPECT_FLOAT_EQ(c.asFloat, c.value->ConvertTo<float>());
    EXPECT_EQ(c.asBool, c.value->ConvertTo<bool>());
  }
}

TEST(GenericValueTest, WrongTypeThrowsWithBothTypeNames)
{
  auto value = Make(7);
  try
  {
    (void)value->Value<std::string>();
    FAIL() << "no exception";
  }
  catch (const std::logic_error& e)
  {
    std::string text = e.what();
    // Comparing find with 0 checks that the message starts with this text, naming both the
    // requested type and the stored one.
    EXPECT_EQ(0u, text.find("GenericValue::Value(): cannot get value as std::string because it is stored as int"))
      << text;
  }
  try
  {
    // Set does not convert either: a float cannot go into an int holder, and the 7 stays as it
    // was.
    value->Set<float>(1.0f);
    FAIL() << "no exception";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_EQ(0u, std::string(e.what()).find("GenericValue::Set(): cannot set value as float because it is stored as int"));
  }
  EXPECT_EQ("7", value->ConvertTo<std::string>());
}

TEST(GenericValueTest, DuplicateSharesTheRangeAndCopiesTheValue)
{
  auto range = std::make_shared<Util::ValueRange>("Sound", 0, 200, std::vector<int>{});
  auto value = std::make_shared<ValueInstance<int>>(100, range);
  // The copy points at the same range object but holds a value of its own, so setting it leaves
  // the original at 100.
  auto copy = value->Duplicate();
  EXPECT_EQ(range, copy->Range());
  copy->Set<int>(50);
  EXPECT_EQ(100, value->Value<int>());
  EXPECT_EQ(50, copy->Value<int>());
  std::ostringstream printed;
  // PrintTo writes the bare value with no decoration.
  value->PrintTo(printed);
  EXPECT_EQ("100", printed.str());
}

TEST(ValueRangeTest, TagsAndDistinctLimits)
{
  // A list of text choices is tagged as text in minimum and has no distinct limits.
  Util::ValueRange text("Video", { "bmp", "vector" });
  EXPECT_EQ(Util::RangeTagText, Util::RangeTag(text.minimum));
  EXPECT_FALSE(text.HasDistinctLimits());
  ASSERT_EQ(2u, text.allowedValues.size());
  EXPECT_EQ("vector", std::get<std::string>(text.allowedValues[1]));

  // Equal limits are not distinct even with allowed values, while a NaN maximum counts as distinct
  // from 0.
  EXPECT_FALSE(Util::ValueRange("Video", 0, 0, std::vector<int>{ 0, 1, 2 }).HasDistinctLimits());
  EXPECT_TRUE(Util::ValueRange("Core", 0u, 200u, std::vector<unsigned>{}).HasDistinctLimits());
  EXPECT_TRUE(Util::ValueRange("Video", 0.0f, std::nanf(""), std::vector<float>{}).HasDistinctLimits());
  EXPECT_FALSE(Util::ValueRange("Video", false, false, std::vector<bool>{}).HasDistinctLimits());

  Util::ValueRange ints("Sound", 1, 2, std::vector<int>{ 1, 2, 4, 6 });
  EXPECT_EQ(Util::RangeTagInt, Util::RangeTag(ints.minimum));
  EXPECT_EQ(Util::RangeTagUnsigned, Util::RangeTag(Util::ValueRange("N", 1u, 2u, std::vector<unsigned>{}).minimum));
  EXPECT_EQ(Util::RangeTagFloat, Util::RangeTag(Util::ValueRange("N", 1.f, 2.f, std::vector<float>{}).minimum));
  EXPECT_EQ(Util::RangeTagBool, Util::RangeTag(Util::ValueRange("N", false, false, std::vector<bool>{}).minimum));
  // editValue was never set, so it carries the none tag.
  EXPECT_EQ(Util::RangeTagNone, Util::RangeTag(ints.editValue));
  // Limits of different types count as distinct, two empty ones do not.
  ints.maximum = 2.0f;
  EXPECT_TRUE(ints.HasDistinctLimits());
  ints.minimum = std::monostate{};
  ints.maximum = std::monostate{};
  EXPECT_FALSE(ints.HasDistinctLimits());
}

TEST(TextUtilTest, StripLowerCompare)
{
  EXPECT_EQ("a b", Util::StripSpaces("  a b \t"));
  EXPECT_EQ("", Util::StripSpaces("   "));
  // Every whitespace kind, \r \n \v \f included, is trimmed from both ends; inner spaces stay.
  EXPECT_EQ("x", Util::StripSpaces("\r\n\v\fx\r"));
  EXPECT_EQ("mixed case 1", Util::LowerCaseCopy("MiXeD Case 1"));
  EXPECT_EQ(0, Util::CaseFoldCompare("On", "on"));
  EXPECT_LT(Util::CaseFoldCompare("o", "on"), 0);
  EXPECT_GT(Util::CaseFoldCompare("on", "o"), 0);
  // The result is the difference of the folded characters, 'b' - 'a' = 1; a string that is a
  // prefix of the other compares less.
  EXPECT_EQ('b' - 'a', Util::CaseFoldCompare("B", "a"));
}

TEST(TextUtilTest, FormatTextHoldsTheWholeText)
{
  EXPECT_EQ("", Util::FormatText("%s", ""));
  EXPECT_EQ("7 frames at 57.52 Hz", Util::FormatText("%d frames at %.2f Hz", 7, 57.524));
  // Longer than any fixed buffer the callers used to have.
  const std::string long_(3000, 'x');
  // The result is 3002 characters, returned whole.
  EXPECT_EQ("[" + long_ + "]", Util::FormatText("[%s]", long_.c_str()));
}

TEST(TextUtilTest, SplitKeepsEmptyPieces)
{
  using Pieces = std::vector<std::string>;
  auto split = [](const std::string& text, char delimiter) {
    std::istringstream stream(text);
    return SplitStreamText(stream, delimiter);
  };
  EXPECT_EQ((Pieces{ "a", "", "b" }), split("a//b", '/'));
  EXPECT_EQ((Pieces{ "a", "" }), split("a/", '/'));
  EXPECT_EQ((Pieces{ "" }), split("", '/'));
  // The string is built with an explicit length of 6 so it holds the zero byte; the split stops
  // there and drops "/c".
  EXPECT_EQ((Pieces{ "a", "b" }), split(std::string("a/b\0/c", 6), '/')) << "a zero byte ends the walk";
  EXPECT_EQ((Pieces{ "x", "", "y" }), SplitCommaList("x,,y"));
  EXPECT_EQ((Pieces{ "" }), SplitCommaList(""));
}

TEST(TextUtilTest, TextBuilderChains)
{
  // TextBuilder converts to std::string implicitly; Text() gives the same string explicitly.
  std::string text = Util::TextBuilder() << "Node \"" << std::string("A/B") << "\" has " << 3u << " parts";
  EXPECT_EQ("Node \"A/B\" has 3 parts", text);
  EXPECT_EQ("-1", (Util::TextBuilder() << -1).Text());
}
