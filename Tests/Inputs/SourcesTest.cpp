/*
 * Tests how parsed sources read once an input holds them, over a ScriptedSystem whose queued
 * device changes become current on each poll. HeldSource parses a mapping and keeps the source
 * acquired for its lifetime, reading it as a switch or as an analog value with -1 for rest. The
 * tests cover ScaleAnalog and CombinedSourceType on fixed numbers, key ramps and decay, or, and
 * and negation, joystick calibration from settings, mouse axes measured from the display centre,
 * the wheel and hat directions.
 */
#include "ScriptedSystem.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"

#include <gtest/gtest.h>

namespace
{
  // Reads a source held by a test, the way an input does.
  struct HeldSource
  {
    // Acquire on construction and Release on destruction hold the tree for the holder's whole
    // life; a failed parse leaves source null and neither is called.
    HeldSource(CInputSystem& system, const char* mapping, bool fullAxis = false)
      : source(system.ParseSource(mapping, fullAxis))
    {
      if (source)
        source->Acquire();
    }
    ~HeldSource()
    {
      if (source)
        source->Release();
    }
    // The analog value, or -1 at rest.
    int Analog(int minVal, int offVal, int maxVal)
    {
      int value = -1;
      return source->GetValueAsAnalog(value, minVal, offVal, maxVal) ? value : -1;
    }
    bool Switch()
    {
      bool on = false;
      return source->GetValueAsSwitch(on) && on;
    }
    CInputSource* source;
  };

  TEST(ScaleAnalogTest, WorkedNumbers)
  {
    const struct
    {
      int v, fromMin, fromOff, fromMax, toMin, toOff, toMax, expected;
    } cases[] = {
      { 2500, 0, 0, 10000, 0, 0, 255, 63 },          { 10000, 0, 0, 10000, 0, 0, 255, 255 },
      { 5, 7, 7, 7, 0, 128, 255, 128 },              { 0, -100, 0, 100, 0, 128, 255, 128 },
      { -50, -100, 0, 100, 0, 128, 255, 64 },        { 50, -100, 0, 100, 0, 128, 255, 191 },
      { 500, -100, 0, 100, 0, 128, 255, 255 },       { 50, -100, 0, 100, 255, 128, 0, 64 },
      { -100, -100, 0, 100, 255, 128, 0, 255 },      { -50, 100, 0, -100, 0, 128, 255, 191 },
      { 983, 983, 983, 32767, 0, 0, 3, 0 },          { 32767, 983, 983, 32767, 0, 0, 3, 3 },
    };
    // 2500 of 0 to 10000 is 2500 * 255 / 10000 = 63.75, rounded down to 63, and a collapsed range
    // 7/7/7 gives the target's rest, 128. With rest 0 in -100 to 100, -50 lands half way from 128
    // down to 0, at 64, and 50 lands at 128 + 63.5, rounded to 191; 500 is held to 255. Reversed
    // ranges mirror this: 50 into 255/128/0 is 64.
    for (const auto& c : cases)
      EXPECT_EQ(c.expected, ScaleAnalog(c.v, c.fromMin, c.fromOff, c.fromMax, c.toMin, c.toOff, c.toMax))
        << c.v << " " << c.fromMin << "/" << c.fromOff << "/" << c.fromMax << " -> " << c.toMin << "/" << c.toOff
        << "/" << c.toMax;
  }

  TEST(CombinedSourceTypeTest, Table)
  {
    CInputSource* none = nullptr;
    ScriptedSystem scripted(-1, 1);
    none = scripted.system->GetNoneSource();
    CInputSource* key = scripted.system->ParseSource("KEY_A", false);
    CInputSource* half = scripted.system->ParseSource("MOUSE_XAXIS_POS", false);
    CInputSource* full = scripted.system->ParseSource("MOUSE_YAXIS", true);
    CInputSource* full2 = scripted.system->ParseSource("MOUSE_ZAXIS", true);
    const struct
    {
      std::vector<CInputSource*> members;
      SourceType expected;
    } cases[] = {
      { {}, SourceTypeAny },
      { { key, key }, SourceTypeSwitch },
      { { key, none }, SourceTypeAny },
      { { key, full }, SourceTypeFullAxis },
      { { half, key, half }, SourceTypeHalfAxis },
      { { full, full2 }, SourceTypeInvalid },
      { { half, full }, SourceTypeInvalid },
      { { full, half }, SourceTypeInvalid },
    };
    // An empty list is any, and a none member makes the list any too. A switch beside one axis
    // takes the axis type, but two full axes, or a half and a full axis in either order, are
    // invalid.
    for (const auto& c : cases)
      EXPECT_EQ(c.expected, CombinedSourceType(c.members));
  }

  TEST(SourcesTest, KeyRampAndDecay)
  {
    ScriptedSystem scripted;
    HeldSource key(*scripted.system, "KEY_A");
    scripted.Key("A", true);
    scripted.Poll();
    EXPECT_TRUE(key.Switch());
    // Sensitivity 25: steps of 2500 of 10000 up; decay 50: steps of 1250 down.
    const int rising[] = { 2500, 5000, 7500, 10000, 10000 };
    // Each Analog read advances the ramp with no poll between reads: 2500 gives 63, 5000 gives
    // 127, 7500 gives 191, and 10000 gives 255 from then on.
    for (int ramp : rising)
      EXPECT_EQ(ramp * 255 / 10000, key.Analog(0, 0, 255));
    scripted.Key("A", false);
    scripted.Poll();
    EXPECT_FALSE(key.Switch());
    // After release the ramp falls 1250 per read, from 8750 (223) down to 1250 (31), and then
    // reads as rest.
    for (int ramp = 8750; ramp > 0; ramp -= 1250)
      EXPECT_EQ(ramp * 255 / 10000, key.Analog(0, 0, 255));
    EXPECT_EQ(-1, key.Analog(0, 0, 255));
  }

  TEST(SourcesTest, OrReadsItsFirstActiveMemberOnly)
  {
    ScriptedSystem scripted;
    HeldSource both(*scripted.system, "KEY_A,KEY_B");
    HeldSource b(*scripted.system, "KEY_B");
    scripted.Key("A", true);
    scripted.Key("B", true);
    scripted.Poll();
    // Only A, the first active member, is read: 63, then 127 on the next read.
    EXPECT_EQ(63, both.Analog(0, 0, 255));
    EXPECT_EQ(127, both.Analog(0, 0, 255));
    EXPECT_EQ(63, b.Analog(0, 0, 255));              // B's ramp did not move
  }

  TEST(SourcesTest, NegationAndEmptyCombinations)
  {
    ScriptedSystem scripted;
    HeldSource notA(*scripted.system, "!KEY_A");
    // With A up the negation is on and reads the full 255 at once, with no ramp.
    EXPECT_TRUE(notA.Switch());
    EXPECT_EQ(255, notA.Analog(0, 0, 255));
    scripted.Key("A", true);
    scripted.Poll();
    EXPECT_FALSE(notA.Switch());
    EXPECT_EQ(-1, notA.Analog(0, 0, 255));

    // The empty combination gives no switch value.
    CMultiInputSource emptyAnd(false, {});
    bool on = false;
    EXPECT_FALSE(emptyAnd.GetValueAsSwitch(on));
    int value = 7;
    // The none source reads nothing and leaves the output alone, so value keeps 7.
    EXPECT_FALSE(scripted.system->GetNoneSource()->GetValueAsSwitch(on));
    EXPECT_FALSE(scripted.system->GetNoneSource()->GetValueAsAnalog(value, 0, 0, 255));
    EXPECT_EQ(7, value);
  }

  TEST(SourcesTest, JoystickAxisCalibration)
  {
    ScriptedSystem scripted;
    scripted.AddJoystick("Pad", 2, 4, 0);
    HeldSource full(*scripted.system, "JOY1_XAXIS", true);
    HeldSource inverted(*scripted.system, "JOY1_XAXIS_INV", true);
    HeldSource positive(*scripted.system, "JOY1_XAXIS_POS");
    HeldSource negative(*scripted.system, "JOY1_XAXIS_NEG");
    const struct
    {
      int raw, full, inverted, positive, negative;
      bool positiveOn;
    } cases[] = {
      { 0, -1, -1, -1, -1, false },         { 983, -1, -1, -1, -1, false },   { -983, -1, -1, -1, -1, false },
      { 32767, 255, 0, 255, -1, true },     { -32768, 0, 255, -1, 255, false }, { 16875, 191, 64, 127, -1, false },
      { 22172, 212, 43, 169, -1, false },   { 22173, 212, 43, 170, -1, true },
    };
    // Raw values of ±983 still read as rest. The half axis spans 983 to 32767, so 16875 is exactly
    // half way (15892 of 31784) and reads 127, while the full axis reads 128 + 63.5, so 191. The
    // positive switch turns on past two thirds of that span, 983 + 21189.3, so 22172 is off and
    // 22173 is on.
    for (const auto& c : cases)
    {
      scripted.system->QueueJoystickAxis(0, 0, c.raw);
      scripted.Poll();
      EXPECT_EQ(c.full, full.Analog(0, 128, 255)) << c.raw;
      EXPECT_EQ(c.inverted, inverted.Analog(0, 128, 255)) << c.raw;
      EXPECT_EQ(c.positive, positive.Analog(0, 0, 255)) << c.raw;
      EXPECT_EQ(c.negative, negative.Analog(0, 0, 255)) << c.raw;
      EXPECT_EQ(c.positiveOn, positive.Switch()) << c.raw;
    }
  }

  TEST(SourcesTest, InvertedCalibrationReadsMaximumAtTheLowEnd)
  {
    ScriptedSystem scripted;
    scripted.AddJoystick("Pedal", 1, 0, 0);
    Util::Config::Node settings("Global");
    // A minimum above the maximum inverts the axis, so raw -32768, the low end, reads 255.
    settings.StoreAt<int>("InputJoy1XMinVal", 32767);
    settings.StoreAt<int>("InputJoy1XMaxVal", -32768);
    scripted.system->LoadSettings(settings);
    HeldSource pedal(*scripted.system, "JOY1_XAXIS", true);
    scripted.system->QueueJoystickAxis(0, 0, -32768);
    scripted.Poll();
    EXPECT_EQ(255, pedal.Analog(0, 128, 255));
  }

  // Any number of negations reads as one when odd and as two when even.
  TEST(SourcesTest, NegationRunsReadLikeOneOrTwo)
  {
    ScriptedSystem scripted;
    for (int count = 1; count <= 6; count++)
    {
      SCOPED_TRACE(count);
      const std::string mapping = std::string(static_cast<size_t>(count), '!') + "KEY_A";
      HeldSource negated(*scripted.system, mapping.c_str());
      const bool odd = count % 2 == 1;
      scripted.Key("A", false);
      scripted.Poll();
      EXPECT_EQ(odd, negated.Switch());
      EXPECT_EQ(odd ? 255 : -1, negated.Analog(0, 0, 255));
      scripted.Key("A", true);
      scripted.Poll();
      EXPECT_EQ(!odd, negated.Switch());
      // With A down, an even count reads 255 at once rather than ramping like plain KEY_A.
      EXPECT_EQ(odd ? -1 : 255, negated.Analog(0, 0, 255));
      scripted.Key("A", false);
      // Ten polls and reads with A up, more than the eight decay steps of 1250 from 10000, bring
      // any ramp on the shared KEY_A source back to rest before the next count.
      for (int poll = 0; poll < 10; poll++)
      {
        scripted.Poll();
        negated.Analog(0, 0, 255);
      }
    }
  }

  // Calibration values from a settings file that a device cannot report: they are held to
  // the axis range, and the bounds computed from them stay sane.
  TEST(SourcesTest, CalibrationBeyondTheAxisRangeIsClamped)
  {
    const struct
    {
      const char *minVal, *offVal, *maxVal, *saturation;
      int raw, positive, full;
    } cases[] = {
      // Saturation 200 % of a travel of 32767: the positive end is half way.
      { "-4000000000", "0", "4000000000", "200", 32767, 125, 190 },
      { "-2147483648", "0", "2147483647", "200", 32767, 125, 190 },
      // Read as integers these are -4 and 4; the saturation is held to 200 %.
      { "-4e9", "0", "4e9", "4000000000", 32767, 255, 255 },
      // Rest beyond the range reads as the top of the range: nothing is away from rest.
      { "-4000000000", "4000000000", "4000000000", "100", 32767, -1, -1 },
      { "4000000000", "-4000000000", "-4000000000", "100", -32768, -1, -1 },
      // Inverted, with the minimum far above the range.
      { "4000000000", "0", "-4000000000", "100", -32768, 255, 255 },
    };
    for (const auto& c : cases)
    {
      SCOPED_TRACE(std::string(c.minVal) + " " + c.offVal + " " + c.maxVal + " " + c.saturation);
      // A fresh system per case keeps one case's calibration out of the next.
      ScriptedSystem scripted;
      scripted.AddJoystick("Stick", 1, 0, 0);
      Util::Config::Node settings("Global");
      // Values are stored as text, so numbers outside the int range and forms such as 4e9 reach
      // the settings parser as written.
      settings.StoreAt<std::string>("InputJoy1XMinVal", c.minVal);
      settings.StoreAt<std::string>("InputJoy1XOffVal", c.offVal);
      settings.StoreAt<std::string>("InputJoy1XMaxVal", c.maxVal);
      settings.StoreAt<std::string>("InputJoy1XSaturation", c.saturation);
      scripted.system->LoadSettings(settings);
      HeldSource positive(*scripted.system, "JOY1_XAXIS_POS");
      HeldSource full(*scripted.system, "JOY1_XAXIS", true);
      scripted.system->QueueJoystickAxis(0, 0, c.raw);
      scripted.Poll();
      EXPECT_EQ(c.positive, positive.Analog(0, 0, 255));
      EXPECT_EQ(c.full, full.Analog(0, 128, 255));
    }
  }

  TEST(SourcesTest, MouseAxisFromTheMiddleOfTheDisplay)
  {
    ScriptedSystem scripted;
    // A 640 by 480 display at the origin puts the centre at 320.
    scripted.system->SetDisplayGeom(0, 0, 640, 480);
    HeldSource x(*scripted.system, "MOUSE1_XAXIS", true);
    HeldSource right(*scripted.system, "MOUSE1_XAXIS_POS");
    const struct
    {
      float position;
      int value;
      bool rightOn;
    } cases[] = { { 320, -1, false }, { 0, 0, false }, { 639, 255, true }, { 480, 191, false }, { 540, 215, true } };
    for (const auto& c : cases)
    {
      scripted.system->QueueMouseMove(0, c.position, 10);
      scripted.Poll();
      // At the centre the axis is at rest, 0 reads 0 and 639 reads 255. 480, which is 160 pixels
      // right of 320, reads 128 + 160 * 127 / 319, so 191. The right half-axis switch is on at 540
      // but not at 480.
      EXPECT_EQ(c.value, x.Analog(0, 128, 255)) << c.position;
      EXPECT_EQ(c.rightOn, right.Switch()) << c.position;
    }
    // A light gun at the centre still reports where it points.
    x.source->SetPointerMode(true);
    scripted.system->QueueMouseMove(0, 320, 10);
    scripted.Poll();
    EXPECT_EQ(128, x.Analog(0, 128, 255));
  }

  // The dead zone is a share of the display area of each read: bindings are made before the
  // first poll tells the area.
  TEST(SourcesTest, MouseDeadZoneFollowsTheDisplayArea)
  {
    ScriptedSystem scripted;
    Util::Config::Node settings("Global");
    settings.StoreAt<unsigned>("InputMouseXDeadZone", 10);
    scripted.system->LoadSettings(settings);
    HeldSource x(*scripted.system, "MOUSE1_XAXIS", true);
    scripted.system->SetDisplayGeom(0, 0, 640, 480);
    scripted.system->QueueMouseMove(0, 340, 0);  // 20 pixels right: inside a 64-pixel zone
    scripted.Poll();
    EXPECT_EQ(-1, x.Analog(0, 128, 255));
    scripted.system->QueueMouseMove(0, 352, 0);
    scripted.Poll();
    EXPECT_EQ(-1, x.Analog(0, 128, 255));
    scripted.system->QueueMouseMove(0, 360, 0);
    scripted.Poll();
    // 352, 32 pixels right of centre, is still inside the zone; 360, 8 pixels further, reads 131,
    // just over rest.
    EXPECT_EQ(131, x.Analog(0, 128, 255));
  }

  TEST(SourcesTest, WheelDirectionLastsOnePoll)
  {
    ScriptedSystem scripted;
    HeldSource up(*scripted.system, "MOUSE_WHEEL_UP");
    HeldSource down(*scripted.system, "MOUSE_WHEEL_DOWN");
    scripted.system->QueueWheel(1);
    scripted.Poll();
    // A wheel step shows for one poll only, and the next poll clears it.
    EXPECT_TRUE(up.Switch());
    EXPECT_FALSE(down.Switch());
    scripted.Poll();
    EXPECT_FALSE(up.Switch());
    scripted.system->QueueWheel(-2);
    scripted.Poll();
    EXPECT_TRUE(down.Switch());
    EXPECT_EQ(-5, scripted.system->GetMouseAxisValue(-1, 2));
  }

  TEST(SourcesTest, KeyWithHalfAxis)
  {
    ScriptedSystem scripted;
    scripted.AddJoystick("Pad", 2, 4, 0);
    HeldSource both(*scripted.system, "KEY_A+JOY1_XAXIS_POS");
    scripted.system->QueueJoystickAxis(0, 0, 32767);
    scripted.Poll();
    // The axis alone is not enough: with A up the and is off and at rest.
    EXPECT_FALSE(both.Switch());
    EXPECT_EQ(-1, both.Analog(0, 0, 255));
    scripted.Key("A", true);
    scripted.Poll();
    EXPECT_TRUE(both.Switch());
    // With A down the and reads the axis at its maximum, 255, with no key ramp.
    EXPECT_EQ(255, both.Analog(0, 0, 255));
  }

  TEST(SourcesTest, HatDirections)
  {
    ScriptedSystem scripted;
    scripted.AddJoystick("Pad", 0, 0, 1);
    HeldSource up(*scripted.system, "JOY1_POV1_UP");
    HeldSource left(*scripted.system, "JOY1_POV1_LEFT");
    const struct
    {
      int angle;
      bool up, left;
    } cases[] = { { -1, false, false }, { 0, true, false }, { 315, true, true }, { 45, true, false }, { 270, false, true } };
    for (const auto& c : cases)
    {
      scripted.system->QueueJoystickHat(0, 0, c.angle);
      scripted.Poll();
      EXPECT_EQ(c.up, up.Switch()) << c.angle;
      EXPECT_EQ(c.left, left.Switch()) << c.angle;
    }
  }
}
