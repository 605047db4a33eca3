/*
 * Checks CInputSystem::ParseSource against a ScriptedSystem, where ScriptedSystem::Parse prints
 * each case's tree as its type name and a tree, and compares the result with the expected text. "-
 * null" means parsing gave no source. "any NONE" stands where the text names a device or part that
 * is not there, such as JOY3_BUTTON1 with only two joysticks. Further tests check that equal parts
 * come back as one object, how joystick parts are numbered and device prefixes read, that negation
 * runs reduce by parity, and that random text never crashes.
 */
#include "ScriptedSystem.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
  struct ParseCase
  {
    const char* mapping;
    // When true, members that cannot act as a full axis are dropped, so JOY1_XAXIS,KEY_A keeps
    // only the axis; a lone JOY1_XAXIS fails without it.
    bool fullAxis;
    const char* expected;
  };

  class MappingTest : public ::testing::Test
  {
  protected:
    MappingTest() : scripted(-1, 2)
    {
      // AddJoystick queues, polls and updates the count, so the pad is JOY1 before any case is
      // parsed. With buttons 1 to 12, JOY1_BUTTON20 reads NONE, while BUTTON129 lies past the part
      // table and fails.
      scripted.AddJoystick("Pad", 6, 12, 1);
      scripted.AddJoystick("Wheel", 2, 8, 0, true);
    }
    ScriptedSystem scripted;
  };

  // Two mice, one system keyboard, a pad with 6 axes, 12 buttons and a hat, a wheel with 2 axes.
  const ParseCase kCases[] = {
    { "NONE", false, "- null" },
    { "none", false, "- null" },
    { "", false, "- null" },
    { " NONE", false, "- null" },
    { "KEY_A,NONE", false, "switch KEY_A" },
    { "KEY_A , key_b", false, "switch or(KEY_A,KEY_B)" },
    { "KEY_A,,KEY_B", false, "switch or(KEY_A,KEY_B)" },
    { "KEY_A,", false, "switch KEY_A" },
    { "\"KEY_A\"", false, "switch KEY_A" },
    { "  KEY_A  ", false, "switch KEY_A" },
    { "KEY1_A", false, "any NONE" },
    { "KEY0_A", false, "switch KEY_A" },
    { "a", false, "switch KEY_A" },
    { "JOY3_BUTTON1", false, "any NONE" },
    { "JOY1_BUTTON20", false, "any NONE" },
    { "JOY2_RZAXIS_POS", false, "any NONE" },
    { "JOY1_BUTTON0", false, "- null" },
    { "JOY1_BUTTON129", false, "- null" },
    { "JOY1_BUTTON", false, "- null" },
    { "JOY1_BUTTON01", false, "switch JOY1_BUTTON1" },
    { "JOY2_POV1_UP", false, "any NONE" },
    { "JOY1_POV1_LEFT", false, "switch JOY1_POV1_LEFT" },
    { "joy1_left", false, "half JOY1_XAXIS_NEG" },
    { "KEY_SHIFT", false, "switch or(KEY_LEFTSHIFT,KEY_RIGHTSHIFT)" },
    { "SHIFT", false, "any NONE" },
    { "KEY_EXCLAIM", false, "any NONE" },
    { "!KEY_A", false, "switch not(KEY_A)" },
    { "!! KEY_A", false, "switch not(not(KEY_A))" },
    { "!!!KEY_A", false, "switch not(KEY_A)" },
    { "! ! ! !KEY_A", false, "switch not(not(KEY_A))" },
    { "!!!", false, "- null" },
    { "!!JOY3_BUTTON1", false, "any NONE" },
    { "!JOY3_BUTTON1", false, "any NONE" },
    { "JOY1_XAXIS,KEY_A", true, "full JOY1_XAXIS" },
    { "JOY1_XAXIS+JOY1_YAXIS", true, "- null" },
    { "KEY_A+JOY1_XAXIS_POS", false, "half and(KEY_A,JOY1_XAXIS_POS)" },
    { "KEY_A+JOY1_XAXIS_POS", true, "- null" },
    { "JOY1_XAXIS,JOY2_XAXIS", true, "invalid or(JOY1_XAXIS,JOY2_XAXIS)" },
    { "JOY1_XAXIS", false, "- null" },
    // The any-device copies of one axis are that axis.
    { "MOUSE_XAXIS", true, "full or(MOUSE1_XAXIS,MOUSE2_XAXIS)" },
    { "JOY_XAXIS", true, "full or(JOY1_XAXIS,JOY2_XAXIS)" },
    { "JOY_RZAXIS", true, "full or(JOY1_RZAXIS,NONE)" },
    { "JOY_RXAXIS_NEG", false, "half or(JOY1_RXAXIS_NEG,NONE)" },
    { "JOY_BUTTON12", false, "switch or(JOY1_BUTTON12,NONE)" },
    { "JOY_SLIDER2", true, "any or(NONE,NONE)" },
    { "MOUSE2_WHEEL_UP", false, "half MOUSE2_ZAXIS_POS" },
    { "MOUSE1_BUTTON3", false, "switch MOUSE1_RIGHT_BUTTON" },
    { "MOUSE3_LEFT_BUTTON", false, "any NONE" },
    { "MOUSE_XAXIS_INV", false, "- null" },
    { "KEY_", false, "- null" },
    { "KEY_FOO", false, "- null" },
    { "KEY99999999999_A", false, "- null" },
    { "MOUSE_", false, "- null" },
    { "+,+", false, "- null" },
    { "KEY_A+", false, "switch KEY_A" },
    { "KEY_A+KEY_B,KEY_C", false, "switch or(and(KEY_A,KEY_B),KEY_C)" },
  };

  TEST_F(MappingTest, ParsesMappingsIntoSourceTrees)
  {
    for (const ParseCase& c : kCases)
      EXPECT_EQ(c.expected, scripted.Parse(c.mapping, c.fullAxis)) << "[" << c.mapping << "] full " << c.fullAxis;
  }

  TEST_F(MappingTest, SharedPartsAreOneObject)
  {
    CInputSystem& system = *scripted.system;
    // Device 0 means any keyboard, so KEY0_A is the very same source as KEY_A. A leading zero in a
    // button number changes nothing either.
    EXPECT_EQ(system.ParseSource("KEY_A", false), system.ParseSource("KEY0_A", false));
    EXPECT_EQ(system.ParseSource("JOY1_BUTTON1", false), system.ParseSource("JOY1_BUTTON01", false));
    EXPECT_NE(system.ParseSource("JOY1_BUTTON1", false), system.ParseSource("JOY_BUTTON1", false));
  }

  TEST_F(MappingTest, JoystickPartNames)
  {
    const struct
    {
      const char* name;
      int part;
    } parts[] = { { "XAXIS", 0 },   { "RIGHT", 2 },    { "AXIS1_NEG", 3 }, { "UP", 7 },         { "SLIDER2_NEG", 31 },
                  { "AXIS8", 28 },  { "POV4_RIGHT", 47 }, { "BUTTON1", 48 }, { "button128", 175 }, { "BUTTON0", -1 },
                  { "BUTTON+1", -1 }, { "XAXIS_", -1 },   { "", -1 } };
    // Each of the 8 axes takes four numbers from 4*(n-1), with _POS at +2 and _NEG at +3, so AXIS8
    // is 28 and SLIDER2_NEG, 31, is the eighth axis. Hats take 32 to 47 with RIGHT last (44 + 3),
    // and BUTTONn is 47 + n up to 175.
    for (const auto& p : parts)
      EXPECT_EQ(p.part, CInputSystem::ParseJoyPart(p.name)) << p.name;
    // The inverse lookup: BUTTON12 is 47 + 12 = 59, and 176, one past BUTTON128, has no name.
    EXPECT_STREQ("XAXIS", CInputSystem::GetJoyPartName(0));
    EXPECT_STREQ("POV1_UP", CInputSystem::GetJoyPartName(32));
    EXPECT_STREQ("BUTTON12", CInputSystem::GetJoyPartName(59));
    EXPECT_STREQ("BUTTON128", CInputSystem::GetJoyPartName(175));
    EXPECT_EQ(nullptr, CInputSystem::GetJoyPartName(176));
  }

  TEST_F(MappingTest, DevicePrefixes)
  {
    const struct
    {
      const char* text;
      int position;
      int device;
    } prefixes[] = { { "KEY_A", 4, -1 }, { "key1_A", 5, 0 }, { "KEY0_A", 5, -1 }, { "KEY12_A", 6, 11 },
                     { "KEY_", -1, -1 }, { "KEY1", -1, -1 }, { "KEYPAD0", -1, -1 }, { "KEY1x_A", -1, 0 } };
    for (const auto& p : prefixes)
    {
      int device = 99;
      // Returns the index just past the underscore that follows the prefix and any number. The
      // number n is stored as device n-1, and no number or 0 stores -1 for any device. KEYPAD0
      // fails because a letter follows the prefix.
      EXPECT_EQ(p.position, CInputSystem::ParseDevicePrefix(p.text, "KEY", device)) << p.text;
      if (p.position >= 0)
      {
        EXPECT_EQ(p.device, device) << p.text;
      }
    }
  }

  // A long run of negations costs its length: it keeps one negation, or two when even.
  TEST_F(MappingTest, LongNegationRunsParseInOnePass)
  {
    // An even count of 100000 keeps two negations; one more makes it odd and keeps one.
    const std::string run(100000, '!');
    EXPECT_EQ("switch not(not(KEY_A))", scripted.Parse((run + "KEY_A").c_str()));
    EXPECT_EQ("switch not(KEY_A)", scripted.Parse(("!" + run + "KEY_A").c_str()));
    EXPECT_EQ("half and(not(KEY_A),JOY1_XAXIS_POS)", scripted.Parse(("!" + run + "KEY_A+JOY1_XAXIS_POS").c_str()));
    EXPECT_EQ("- null", scripted.Parse(run.c_str()));
    EXPECT_EQ("- null", scripted.Parse((run + "KEY_FOO").c_str()));
  }

  // Any text of any length parses to null or a tree and frees what it made.
  TEST_F(MappingTest, ArbitraryTextNeverCrashes)
  {
    std::mt19937 random(20);
    // Prefix letters, digits, separators, quote, space, tab and bytes above 0x7F, so texts land
    // both near valid names and far from them.
    const std::string alphabet = "KEYMOUSJ_0123456789ABXZ+,!\" \t\xc3\xa9\xff";
    for (int round = 0; round < 3000; round++)
    {
      std::string text;
      const size_t length = random() % 300;
      for (size_t i = 0; i < length; i++)
        text += alphabet[random() % alphabet.size()];
      for (bool full : { false, true })
      {
        CInputSource* source = scripted.system->ParseSource(text.c_str(), full);
        if (source)
        {
          source->Acquire();
          source->Release();
        }
      }
    }
    std::string bytes;
    // Every byte value but 0, which would end the C string, in one mapping.
    for (int c = 1; c < 256; c++)
      bytes += static_cast<char>(c);
    EXPECT_EQ("- null", scripted.Parse(bytes.c_str()));
    EXPECT_EQ("- null", scripted.Parse(nullptr));
  }
}
