/*
 * Checks ParseInteger on signed decimal and 0x/0X hexadecimal text, and the join helpers, which
 * use whatever the stream already holds as their separator.
 */
#include "Games/ParseInteger.h"
#include "Games/TextJoin.h"

#include <gtest/gtest.h>

struct IntegerCase
{
  const char* text;
  int64_t expected;
};

class ParseIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ParseIntegerTest, ReadsDecimalAndHexadecimal)
{
  EXPECT_EQ(ParseInteger(GetParam().text), GetParam().expected) << GetParam().text;
}

// Hex longer than 64 bits keeps its low 64 bits, and all-F wraps to -1. An invalid hex digit or a
// leading space gives 0, while decimal stops at the first non-digit, so "12abc" gives 12.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerTest,
  ::testing::Values(IntegerCase{ "0x1F", 31 }, IntegerCase{ "0X1f", 31 }, IntegerCase{ "-0x10", -16 },
    IntegerCase{ "+0x10", 16 }, IntegerCase{ "0xFFFFFFFF", 0xFFFFFFFFll }, IntegerCase{ "-1", -1 },
    IntegerCase{ "0xFFFFFFFFFFFFFFFF", -1 }, IntegerCase{ "0x123456789ABCDEF012", 0x3456789ABCDEF012ll },
    IntegerCase{ "0x", 0 }, IntegerCase{ "-0x", 0 }, IntegerCase{ "0x1G", 0 }, IntegerCase{ " 0x10", 0 },
    IntegerCase{ "42", 42 }, IntegerCase{ "12abc", 12 }, IntegerCase{ "abc", 0 }, IntegerCase{ "", 0 },
    IntegerCase{ "-9000000000", -9000000000ll }));

// JoinToStream sorts its items ("b a c" becomes "a, b, c"), and JoinVectorToStream keeps their
// order. The separator written first is not itself output, so an empty list yields "".
TEST(TextJoinTest, JoinsWithTheSeparatorTheStreamHeld)
{
  std::ostringstream set;
  set << ", ";
  EXPECT_EQ(JoinToStream(set, { "b", "a", "c" }).str(), "a, b, c");
  std::ostringstream list;
  list << "', '";
  EXPECT_EQ(JoinVectorToStream(list, { "x.zip", "y.zip" }).str(), "x.zip', 'y.zip");
  std::ostringstream none;
  none << "-";
  EXPECT_EQ(JoinToStream(none, {}).str(), "");
}
