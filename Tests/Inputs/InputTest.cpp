/*
 * Checks single inputs in isolation: switch edges, axes built from two halves, signed positions,
 * the latched gear shift, the auto trigger, and how mapping strings are edited, cut and replaced
 * by defaults. ScriptedSystem lets a test hold keys and poll; inputs without a system are driven
 * by writing value and prevValue before Poll.
 */
#include "ScriptedSystem.h"
#include "Core/Config.h"
#include "Inputs/Input.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
  std::shared_ptr<CSwitchInput> Switch(const char* mapping)
  {
    return std::make_shared<CSwitchInput>("Test", "Test", 1, mapping, 0, 1);
  }

  std::shared_ptr<CAnalogInput> Half(uint16_t value)
  {
    // Mapped to NONE, so in these tests its value is only what is written here.
    auto half = std::make_shared<CAnalogInput>("Half", "Half", 2, "NONE", 0, 255);
    half->value = value;
    return half;
  }

  TEST(InputTest, SwitchEdges)
  {
    ScriptedSystem scripted;
    auto unbound = Switch("NONE");
    auto bound = Switch("KEY_A");
    unbound->SetInputSystem(scripted.system);
    bound->SetInputSystem(scripted.system);
    // The key stays held for all three polls: value reads 1 each time, but Pressed is true only on
    // the first, as it marks a change from the previous poll.
    scripted.Key("A", true);
    const bool pressed[] = { true, false, false };
    for (bool expected : pressed)
    {
      scripted.Poll();
      unbound->Poll();
      bound->Poll();
      EXPECT_EQ(0, unbound->value);
      EXPECT_FALSE(unbound->Pressed());
      EXPECT_EQ(1, bound->value);
      EXPECT_EQ(expected, bound->Pressed());
    }
  }

  TEST(InputTest, AxisFromHalves)
  {
    const struct
    {
      // Worked rows: a full negative half gives min, a full positive half gives max, both together
      // give 127, and a negative half of 128 lands halfway from the offset down to min, at 64.
      // Swapping min and max mirrors the results.
      uint16_t neg, pos, min, off, max, expected;
    } cases[] = {
      { 255, 0, 0, 128, 255, 0 },   { 0, 255, 0, 128, 255, 255 }, { 255, 255, 0, 128, 255, 127 },
      { 128, 0, 0, 128, 255, 64 },  { 255, 0, 255, 128, 0, 255 }, { 0, 255, 255, 128, 0, 0 },
    };
    for (const auto& c : cases)
    {
      CAxisInput axis("Axis", "Axis", 2, "NONE", Half(c.neg), Half(c.pos), c.min, c.off, c.max);
      axis.Poll();
      EXPECT_EQ(c.expected, axis.value) << c.neg << "/" << c.pos;
    }
  }

  TEST(InputTest, SignedPositions)
  {
    CAxisInput axis("Axis", "Axis", 2, "NONE", nullptr, nullptr, 0, 128, 255);
    // 0.5 of the span from 128 to 255 is 63.5 above 128, read back as 192; -2.0 is clamped to min,
    // 0.
    axis.SetFromSigned(0.5);
    EXPECT_EQ(192, axis.value);
    axis.SetFromSigned(-2.0);
    EXPECT_EQ(0, axis.value);
    axis.value = 128;
    EXPECT_EQ(0.0, axis.GetSignedPosition());
    axis.value = 255;
    EXPECT_EQ(1.0, axis.GetSignedPosition());
    EXPECT_EQ(1.0, axis.NormalisedPosition());
    CAxisInput flat("Flat", "Flat", 2, "NONE", nullptr, nullptr, 128, 128, 128);
    EXPECT_EQ(0.0, flat.GetSignedPosition());
  }

  TEST(InputTest, GearShiftLatches)
  {
    std::shared_ptr<CSwitchInput> s[7];
    for (auto& shift : s)
      shift = Switch("NONE");
    // The seven switches are, in order, gears 1 to 4, neutral, up and down; the gear starts in 1.
    CGearShift4Input gear("GearShift", "Gear Shift", 0x80, s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
    EXPECT_EQ(1, gear.value);
    // Edges on 1-4, N, Up, Down, one row per poll: {switch pressed this poll (or -1, or two)}, gear after.
    const struct
    {
      int first, second;
      uint16_t gear;
    } steps[] = { { 2, -1, 3 }, { -1, -1, 3 }, { 5, -1, 4 }, { 5, -1, 4 }, { 6, -1, 3 }, { 4, -1, 0 },
                  { 6, -1, 0 }, { 4, 5, 1 } };
    // Traced: switch 2 gives gear 3, which holds with no press; up gives 4 and a second up stays
    // at 4; down gives 3; neutral gives 0 and down from it stays 0; neutral and up in the same
    // poll end in 1.
    for (const auto& step : steps)
    {
      for (auto& shift : s)
      {
        // Clearing both fields each row makes every switch set below a fresh press and leaves all
        // others released.
        shift->prevValue = 0;
        shift->value = 0;
      }
      if (step.first >= 0)
        s[step.first]->value = 1;
      if (step.second >= 0)
        s[step.second]->value = 1;
      gear.Poll();
      EXPECT_EQ(step.gear, gear.value);
    }
  }

  TEST(InputTest, AutoTriggerShootsOffScreen)
  {
    auto trigger = Switch("NONE");
    auto offscreen = Switch("NONE");
    CTriggerInput input("AutoTrigger", "P1 Auto Trigger", 0x800, trigger, offscreen, 0, 1);
    input.autoTrigger = true;
    trigger->value = 1;
    offscreen->prevValue = 0;
    offscreen->value = 1;  // pressed at poll 0
    // With the trigger held and offscreen pressed once, the input reads 1 at poll 0, 0 for polls 1
    // to 6 and 1 from poll 7, while offscreenValue drops only at poll 11.
    const uint16_t values[] = { 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1 };
    const uint16_t offscreens[] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 };
    for (size_t poll = 0; poll < std::size(values); poll++)
    {
      input.Poll();
      offscreen->prevValue = offscreen->value;  // held, no new edge
      EXPECT_EQ(values[poll], input.value) << poll;
      EXPECT_EQ(offscreens[poll], input.offscreenValue) << poll;
    }
  }

  TEST(InputTest, MappingEdits)
  {
    ScriptedSystem scripted;
    auto input = Switch("NONE");
    input->SetInputSystem(scripted.system);
    input->AppendMapping("KEY_B");
    EXPECT_STREQ("KEY_B", input->mapping);
    input->AppendMapping("KEY_C");
    EXPECT_STREQ("KEY_B,KEY_C", input->mapping);
    EXPECT_TRUE(input->IsBound());
    input->ClearMapping();
    EXPECT_STREQ("NONE", input->mapping);
    EXPECT_FALSE(input->IsBound());
    std::string longText;
    while (longText.size() < 400)
      longText += "KEY_A,";
    // "KEY_A," is six characters, so 42 items take 41 × 6 + 5 = 251; a 43rd would reach 257, past
    // the 255 named in the log text below.
    input->SetMapping(longText.c_str());
    EXPECT_EQ(longText.substr(0, 251), input->mapping) << "cut after the last whole item that fits";
  }

  // A mapping never keeps part of an item: an append that does not fit is refused whole, and
  // a longer text (a settings file, say) keeps its leading items that fit, with a warning.
  TEST(InputTest, LongMappingsKeepWholeItems)
  {
    CLogCapture log;
    ScriptedSystem scripted;
    auto input = Switch("KEY_ESCAPE");
    input->SetInputSystem(scripted.system);
    std::string full = "KEY_S";
    for (int item = 0; item < 12; ++item)
      full += ",KEY_KEYPADMULTIPLY";
    input->SetMapping(full.c_str());
    // "KEY_S" plus twelve items of 19 characters each is 5 + 228 = 233.
    ASSERT_EQ(233u, full.size());
    EXPECT_TRUE(input->AppendMapping("KEY_KEYPADDIVIDE")); // 250 characters
    full += ",KEY_KEYPADDIVIDE";
    EXPECT_EQ(full, input->mapping);
    // From 250 characters, ",KEY_KEYPADMULTIPLY" would reach 269 and even ",KEY_A" 256, so each
    // append is refused whole and logged once.
    for (const char* more : {"KEY_KEYPADMULTIPLY", "KEY_A"})
    {
      EXPECT_FALSE(input->AppendMapping(more)) << more;
      EXPECT_EQ(full, input->mapping) << more;
      EXPECT_EQ(1, log->CountLogged(std::string("[") + more +
                                    "] was not added to the mapping of Test: together they are longer than 255 "
                                    "characters."));
    }
    EXPECT_TRUE(input->IsBound());

    const struct
    {
      std::string stored;
      std::string kept;
      const char* warning;
    } cases[] = {
      {full + ",KEY_B,JOY1_BUTTON12", full, "keeping its first items"},
      {std::string(300, '!') + "KEY_A,KEY_B", "KEY_ESCAPE", "its first item alone does not fit; using the default"},
      {full, full, nullptr},
    };
    // The first case keeps the 250 characters that fit; the second's first item alone is over 300
    // characters, so the constructor's KEY_ESCAPE is used; the third fits and logs nothing
    // containing "longer than".
    for (const auto& c : cases)
    {
      log->Clear();
      Util::Config::Node settings("Global");
      settings.StoreAt("InputTest", c.stored);
      input->ReadFromConfig(settings);
      EXPECT_EQ(c.kept, input->mapping) << c.stored;
      EXPECT_TRUE(input->IsBound()) << c.stored;
      EXPECT_EQ(c.warning ? 1 : 0, log->CountLogged(c.warning ? c.warning : "longer than")) << c.stored;
    }
  }

  TEST(InputTest, UnusableMappingFallsBackToTheDefault)
  {
    CLogCapture log;
    ScriptedSystem scripted;
    auto game = Switch("NONE");
    auto hotkey = std::make_shared<CSwitchInput>("UIExit", "Exit UI", 0, "KEY_ESCAPE", 0, 1);
    game->SetInputSystem(scripted.system);
    hotkey->SetInputSystem(scripted.system);
    // An unknown key name and a mouse axis on a switch both fail to map, so each input logs an
    // error and returns to the mapping it was constructed with.
    game->SetMapping("KEY_NOSUCH");
    hotkey->SetMapping("MOUSE_XAXIS");
    EXPECT_TRUE(log->HasError("Unable to map input Test to [KEY_NOSUCH] - switching to default [NONE].\n"));
    EXPECT_TRUE(log->HasError("Unable to map input UIExit to [MOUSE_XAXIS] - switching to default [KEY_ESCAPE].\n"));
    EXPECT_STREQ("NONE", game->mapping);
    EXPECT_FALSE(game->IsBound());
    EXPECT_STREQ("KEY_ESCAPE", hotkey->mapping);
    EXPECT_TRUE(hotkey->IsBound());
  }

  TEST(InputTest, InterfaceInputsAreReadButNeverWritten)
  {
    // Constructed with flags 0: its setting is read from InputUIExit, yet WriteToConfig stores
    // nothing for it, while the game switch below is written.
    auto hotkey = std::make_shared<CSwitchInput>("UIExit", "Exit UI", 0, "KEY_ESCAPE", 0, 1);
    Util::Config::Node settings("Global");
    settings.StoreAt("InputUIExit", "KEY_Q");
    hotkey->ReadFromConfig(settings);
    EXPECT_STREQ("KEY_Q", hotkey->mapping);
    Util::Config::Node written("Global");
    hotkey->WriteToConfig(written);
    EXPECT_EQ(nullptr, written.Find("InputUIExit"));
    auto game = Switch("KEY_A");
    game->WriteToConfig(written);
    EXPECT_EQ("KEY_A", written.Find("InputTest")->ReadAs<std::string>());
  }
}
