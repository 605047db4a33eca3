// The rules of the settings pages that need no window: snapping, presets, tiers, bindings,
// axis modes and clamps, labels and scopes.

#include "Core/DefaultSettings.h"
#include "Core/DefaultSettingsFile.h"
#include "Core/IniFile.h"
#include "GUI/GuiAxisRules.h"
#include "GUI/GuiBindingRules.h"
#include "GUI/GuiCommonRules.h"
#include "GUI/GuiCrtRules.h"
#include "GUI/GuiHardwareTiers.h"
#include "GUI/GuiPacingRules.h"
#include "GUI/GuiSettingKeys.h"
#include "GUI/GuiTexts.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

using Util::Config::Node;

namespace
{
  // Returns an empty node named "Global" with no settings, so each rules function under test has
  // to fall back on its own defaults. Tests that need the stored defaults use BuildDefaultSettings
  // instead.
  Node Tree()
  {
    return Node("Global");
  }
}

// The cases trace a ladder of steps that includes 60, 75, 90, 120, 165 and 480. A request at or
// below the panel's highest rate is kept (500 on 600). Otherwise the highest step not above the
// panel wins: 170 gives 165, and 89 gives 75. A highest rate of 0 or below counts as unknown and
// keeps the request. A panel below 60 (50) still gets 60.
TEST(SnapFixedRefreshRate, FollowsTheExamples)
{
  struct Case
  {
    // Each case holds the requested rate, the panel's highest rate and the snapped result.
    int requested, highest, expected;
  } cases[] = {{240, 165, 165}, {240, 170, 165}, {144, 100, 90}, {144, 60, 60},   {144, 50, 60},
               {500, 600, 500}, {500, 490, 480}, {144, 0, 144},  {120, 144, 120}, {144, -5, 144},
               {480, 74, 60},   {480, 75, 75},   {480, 89, 75},  {480, 143, 120}, {480, 239, 165}};
  for (const Case& c : cases)
    EXPECT_EQ(SnapFixedRefreshRate(c.requested, c.highest), c.expected) << c.requested << " on " << c.highest;
}

// The cases agree with a multiple n being offered when the panel rate is at least n x 60 Hz. So
// 240 carries 2, 3 and 4 but not 8 (480 needed), 144 carries only 2, and 119.9 just misses 2.
TEST(VrrMultiples, PanelsCarryTheMultiplesTheyScanFastEnoughFor)
{
  struct Case
  {
    double hz;
    bool two, three, four, eight;
  } cases[] = {{144, true, false, false, false}, {120, true, false, false, false}, {119.9, false, false, false, false},
               {240, true, true, true, false},   {60, false, false, false, false},  {0, false, false, false, false},
               {480, true, true, true, true}};
  // Every panel is checked against all four multiples, so a wrongly offered multiple fails as
  // surely as a missing one.
  for (const Case& c : cases)
  {
    EXPECT_EQ(VrrMultipleAvailable(2, c.hz), c.two) << c.hz;
    EXPECT_EQ(VrrMultipleAvailable(3, c.hz), c.three) << c.hz;
    EXPECT_EQ(VrrMultipleAvailable(4, c.hz), c.four) << c.hz;
    EXPECT_EQ(VrrMultipleAvailable(8, c.hz), c.eight) << c.hz;
  }
}

TEST(PresentRateForMode, EachModeGivesItsRate)
{
  Node tree = Tree();
  // With no RefreshRateMode stored, the present rate is the display's own rate.
  EXPECT_DOUBLE_EQ(PresentRateForMode(tree, 144.0), 144.0); // no value: follow the display
  // A display rate of 0 (unknown) falls back to 60 Hz.
  EXPECT_DOUBLE_EQ(PresentRateForMode(tree, 0.0), 60.0);
  tree.StoreAt<int>("RefreshRateMode", 5);
  // Mode 5 derives its rate from the 60 Hz display. The check allows 0.005 of rounding.
  EXPECT_NEAR(PresentRateForMode(tree, 60.0), 230.10, 0.005);
  tree.StoreAt<int>("RefreshRateMode", 2);
  EXPECT_DOUBLE_EQ(PresentRateForMode(tree, 60.0), 120.0);
  // Once FixedRefreshRate is stored, mode 2 presents at it instead of the 120 seen just before.
  tree.StoreAt<int>("FixedRefreshRate", 75);
  EXPECT_DOUBLE_EQ(PresentRateForMode(tree, 60.0), 75.0);
  // Mode 0 ignores both the display rate and the fixed rate.
  tree.StoreAt<int>("RefreshRateMode", 0);
  EXPECT_DOUBLE_EQ(PresentRateForMode(tree, 60.0), kArcadeRateHz);
}

// Choice 0 turns exclusive fullscreen off with no rate. Choice 1 turns it on with a rate of 0.
// Choice 2 turns it on with a stored rate. ExclusiveFullscreenChoice must read each case back as
// the choice that wrote it.
TEST(GuiExclusiveFullscreenRow, StoresTheChoice)
{
  struct Case
  {
    int choice;
    bool exclusive;
    float rate;
  } cases[] = {{0, false, 0.0f}, {1, true, 0.0f}, {2, true, 57.5242f}};
  for (const Case& c : cases)
  {
    // Each case starts from fresh defaults, so one choice's writes cannot leak into the next.
    Node tree = BuildDefaultSettings();
    GuiExclusiveFullscreenRow(tree, c.choice);
    EXPECT_EQ(tree["ExclusiveFullscreen"].ReadAs<bool>(), c.exclusive);
    EXPECT_EQ(tree["ExclusiveRefreshRate"].ReadAs<float>(), c.rate);
    EXPECT_EQ(ExclusiveFullscreenChoice(tree), c.choice);
  }
  // A stored rate wins over the switch.
  Node tree = Tree();
  // The switch is off here, yet the nonzero rate below still makes the choice read as 2.
  tree.StoreAt<bool>("ExclusiveFullscreen", false);
  tree.StoreAt<float>("ExclusiveRefreshRate", 57.5242f);
  EXPECT_EQ(ExclusiveFullscreenChoice(tree), 2);
}

TEST(CrtPresets, ScanlineCountsOnTheExamplePanels)
{
  // The expected line counts are indexed by preset, so both arrays must hold kCrtPresetCount
  // entries. Presets 0 and 1 give a third of the panel height (2160 / 3 = 720), and presets 2 and
  // 3 give a sixth (2160 / 6 = 360).
  const int at2160[] = {720, 720, 360, 360};
  const int at1080[] = {360, 360, 180, 180};
  for (int p = 0; p < kCrtPresetCount; ++p)
  {
    EXPECT_EQ(CrtPresetScanlines(p, 2160), at2160[p]);
    EXPECT_EQ(CrtPresetScanlines(p, 1080), at1080[p]);
    // Even a panel one row tall yields at least one scan line, never zero.
    EXPECT_GE(CrtPresetScanlines(p, 1), 1);
  }
}

TEST(CrtPresets, EachPresetStoresItsRowAndMatchesItselfAgain)
{
  struct Stored
  {
    int scanlines, strength, pitch, mask, gain;
  } expected[] = {{720, 70, 3, 35, 167}, {720, 70, 6, 45, 182}, {360, 70, 3, 35, 167}, {360, 70, 6, 50, 191}};
  // Each preset is applied to fresh defaults at 2160 rows and then matched again. Each row's
  // expected stored values are listed above in the order scanlines, strength, pitch, mask, gain.
  for (int p = 0; p < kCrtPresetCount; ++p)
  {
    Node tree = BuildDefaultSettings();
    // Mask type 2 is stored first, so the checks below show the preset overwriting it with 1.
    tree.StoreAt<int>("PostMaskType", 2);
    ApplyCrtPreset(tree, p, 2160);
    EXPECT_EQ(tree["PostCRT"].ReadAs<int>(), 2);
    EXPECT_EQ(tree["PostMaskType"].ReadAs<int>(), 1);
    EXPECT_EQ(tree["PostScanlines"].ReadAs<int>(), expected[p].scanlines);
    EXPECT_EQ(tree["PostScanlineIntensity"].ReadAs<int>(), expected[p].strength);
    EXPECT_EQ(tree["PostMaskScale"].ReadAs<int>(), expected[p].pitch);
    EXPECT_EQ(tree["PostMaskIntensity"].ReadAs<int>(), expected[p].mask);
    EXPECT_EQ(tree["PostGain"].ReadAs<int>(), expected[p].gain);
    EXPECT_EQ(MatchCrtPreset(tree, 2160), p);
    // Another panel height gives other scan lines, so no preset matches there.
    EXPECT_EQ(MatchCrtPreset(tree, 1000), -1);
  }
}

// Any one of the five compared values moved by one turns a preset into custom (-1). The mask type
// is compared too, but PostCRT is not.
TEST(CrtPresets, AnyChangedValueIsCustom)
{
  const char* keys[] = {"PostScanlineIntensity", "PostMaskScale", "PostMaskIntensity", "PostGain", "PostScanlines"};
  for (const char* key : keys)
  {
    Node tree = BuildDefaultSettings();
    ApplyCrtPreset(tree, 0, 2160);
    // Storing the current value plus one always makes a real difference from the preset's row,
    // whatever that row holds.
    tree.StoreAt<int>(key, tree[key].ReadAs<int>() + 1);
    EXPECT_EQ(MatchCrtPreset(tree, 2160), -1) << key;
  }
  Node tree = BuildDefaultSettings();
  ApplyCrtPreset(tree, 3, 2160);
  // Mask type 0 differs from the 1 the preset wrote, so preset 3 no longer matches.
  tree.StoreAt<int>("PostMaskType", 0);
  EXPECT_EQ(MatchCrtPreset(tree, 2160), -1);
  tree.StoreAt<int>("PostMaskType", 1);
  // PostCRT is set to 0 here, yet the match below still finds preset 3.
  tree.StoreAt<int>("PostCRT", 0); // not compared
  EXPECT_EQ(MatchCrtPreset(tree, 2160), 3);
  EXPECT_EQ(MatchCrtPreset(Tree(), 2160), -1); // fallbacks match nothing
}

TEST(CrtBeat, WholeRatiosAndBands)
{
  // The arguments are panel height, scan lines, mask type and mask scale. 2160 / 360 gives a pitch
  // of 6 rows. With mask type 1 the period is twice the scale, 2 x 3 = 6, so the ratio is 1 and
  // whole.
  CrtBeat whole = AnalyseCrtBeat(2160, 360, 1, 3);
  EXPECT_DOUBLE_EQ(whole.scanlinePitch, 6.0);
  EXPECT_EQ(whole.maskPeriod, 6);
  EXPECT_NEAR(whole.ratio, 1.0, 1e-9);
  EXPECT_TRUE(whole.whole);
  // With mask scale 2 the period is 4 rows against a pitch of 6, so the ratio is 4 / 6 ≈ 0.67.
  // That is not whole, and the bands repeat every 12 rows.
  CrtBeat bands = AnalyseCrtBeat(2160, 360, 1, 2);
  EXPECT_EQ(bands.maskPeriod, 4);
  EXPECT_NEAR(bands.ratio, 0.67, 0.005);
  EXPECT_FALSE(bands.whole);
  EXPECT_NEAR(bands.bandSpacing, 12.0, 1e-9);
  EXPECT_EQ(AnalyseCrtBeat(2160, 360, 2, 3).maskPeriod, 3); // other masks: the pitch itself
  // 4000 lines on 2160 rows make a pitch below one row, so the ratio rounds to 0 and is not whole.
  EXPECT_FALSE(AnalyseCrtBeat(2160, 4000, 1, 1).whole);     // ratio rounds to 0
}

// Values from outside (a settings file, a script) reach the CRT arithmetic only within the
// keys' limits, whatever the tree holds.
TEST(CrtBeat, ComputesWithValuesWithinTheLimits)
{
  // Each case feeds an out-of-range scan line count or mask scale straight to AnalyseCrtBeat. The
  // expected period and pitch show the value clamped first. A huge scale gives a period of 16
  // (scale 8), the lowest int gives 2 (scale 1), and 2796203 lines act as 1024, giving a pitch of
  // 2160 / 1024.
  const struct
  {
    int scanlines;
    int maskScale;
    int period;
    double pitch;
  } cases[] = {
    {360, 1073741824, 16, 6.0},     // 2 x the pitch overflowed an int
    {360, 2147483647, 16, 6.0},
    {360, -2147483647 - 1, 2, 6.0}, // below the lowest pitch
    {2796203, 3, 6, 2160.0 / 1024}, // more lines than the slider offers
  };
  for (const auto& c : cases)
  {
    // Every case uses mask type 1, so the period stays twice the clamped scale.
    const CrtBeat beat = AnalyseCrtBeat(2160, c.scanlines, 1, c.maskScale);
    EXPECT_EQ(beat.maskPeriod, c.period) << c.maskScale;
    EXPECT_DOUBLE_EQ(beat.scanlinePitch, c.pitch) << c.scanlines;
  }

  // The values are stored as text, as a settings file would deliver them, and ReadCrtValue has to
  // parse and clamp them.
  Node tree = Tree();
  tree.StoreAt("PostScanlines", "2796203");
  tree.StoreAt("PostMaskScale", "1073741824");
  // Scan lines are capped at 1024 and mask scale at 8.
  EXPECT_EQ(ReadCrtValue(tree, kCrtScanlines), 1024);
  EXPECT_EQ(ReadCrtValue(tree, kCrtMaskScale), 8);
  tree.StoreAt("PostScanlines", "-5");
  tree.StoreAt("PostMaskScale", "0");
  // A negative line count rises to 0, and a mask scale of 0 rises to 1.
  EXPECT_EQ(ReadCrtValue(tree, kCrtScanlines), 0);
  EXPECT_EQ(ReadCrtValue(tree, kCrtMaskScale), 1);
  EXPECT_EQ(ReadCrtValue(Tree(), kCrtMaskScale), 2); // no value: the fallback

  // The integer-scaling hint: lines x 768 rows overflowed an int from 2,796,203 lines on.
  EXPECT_EQ(VisibleCrtScanlines(2796203, 768, 768), 1024);
  // The cases agree with lines x second argument / third argument, with lines capped at 1024
  // first. That gives 1024 x 768 / 768 = 1024 instead of an overflow, and here 1024 x 384 / 1.
  EXPECT_EQ(VisibleCrtScanlines(1024, 384, 1), 1024 * 384); // a display shorter than the picture
  EXPECT_EQ(VisibleCrtScanlines(0, 768, 800), 384 * 768 / 800); // 0: the board's 384 lines
  // A second argument of 0 gives no visible lines.
  EXPECT_EQ(VisibleCrtScanlines(360, 0, 800), 0);
}

// The neutral keeps the key inputs of its own binding and drops its joystick inputs. The negated
// joystick inputs of all gears follow, joined by "+". Without joystick gears the result is empty.
// When the neutral has no keys of its own, or no binding at all, "KEY_T" leads. Inputs are
// trimmed, incomplete "JOY" and "KEY_" entries are dropped, and repeats collapse without regard to
// case while the first spelling is kept.
TEST(GuiGearShiftBindings, BuildsTheNeutralFromTheGears)
{
  struct Case
  {
    const char* gear1;
    const char* gear2;
    const char* gear3;
    const char* gear4;
    const char* neutral;
    const char* expected;
  } cases[] = {
    {"KEY_Q,JOY1_BUTTON1", "KEY_W,JOY1_BUTTON2", "KEY_E,JOY1_BUTTON3", "KEY_R,JOY1_BUTTON4", "KEY_T,JOY1_BUTTON1",
     "KEY_T,!JOY1_BUTTON1+!JOY1_BUTTON2+!JOY1_BUTTON3+!JOY1_BUTTON4"},
    {"KEY_Q", "KEY_W", "KEY_E", "KEY_R", "KEY_T", ""},
    {"KEY_Q,!JOY1_BUTTON1+joy1_button2", "JOY1_BUTTON1", nullptr, nullptr, "KEY_T",
     "KEY_T,!JOY1_BUTTON1+!joy1_button2"},
    {"JOY2_BUTTON3", nullptr, nullptr, nullptr, "JOY1_BUTTON9", "KEY_T,!JOY2_BUTTON3"},
    {"JOY2_BUTTON3", nullptr, nullptr, nullptr, nullptr, "KEY_T,!JOY2_BUTTON3"},
    {" ! JOY1_UP ,JOY", "JOY1_up", nullptr, nullptr, " key_y , KEY_U,KEY_", "key_y,KEY_U,!JOY1_UP"},
  };
  for (const Case& c : cases)
  {
    Node tree = Tree();
    // A null gear stays unstored, so the rules see a missing key rather than an empty one.
    const char* gears[] = {c.gear1, c.gear2, c.gear3, c.gear4};
    for (int i = 0; i < 4; ++i)
      if (gears[i])
        tree.StoreAt<std::string>("InputGearShift" + std::to_string(i + 1), gears[i]);
    if (c.neutral)
      tree.StoreAt<std::string>("InputGearShiftN", c.neutral);
    // The message names the first gear, which tells the failing case apart.
    EXPECT_EQ(GuiGearShiftBindings(tree), c.expected) << c.gear1;
  }
  // Keys without values are skipped; the default tree has no joystick gears.
  Node tree = Tree();
  // AddPath creates the key without a value, and that key must not count as a gear.
  tree.AddPath("InputGearShift1");
  EXPECT_EQ(GuiGearShiftBindings(tree), "");
  EXPECT_EQ(GuiGearShiftBindings(BuildDefaultSettings()), "");
}

// A gamepad input system reads a pad's sticks and its two triggers (Z left, RZ right, from
// rest to full); the plain joystick path reads every axis. Only a brake the chosen system
// cannot read at all is reported.
TEST(BrakeBinding, OnlyABrakeTheInputSystemCannotReadIsReported)
{
  // The cases show the gamepad system accepting ZAXIS_POS, RZAXIS, AXIS6 and non-axis inputs. It
  // flags negative trigger halves, sliders and axes it cannot read, even on another pad. The plain
  // "sdl" system flags nothing here. The repair text depends only on the input system and is given
  // even when nothing is flagged.
  struct Case
  {
    const char* system;
    const char* brake;
    bool mismatch;
    const char* repair;
  } cases[] = {{"sdlgamepad", "KEY_DOWN,JOY1_ZAXIS_POS", false, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "KEY_DOWN,JOY1_RZAXIS", false, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "KEY_DOWN,JOY1_ZAXIS_NEG", true, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "KEY_DOWN,JOY1_RZAXIS_NEG", true, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "KEY_DOWN, JOY1_SLIDER1", true, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "KEY_DOWN+joy2_axis8_pos", true, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "JOY1_AXIS6", false, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdlgamepad", "JOY1_XAXIS_NEG,JOY1_BUTTON8,JOY1_POV1_DOWN,MOUSE_LEFT_BUTTON", false,
                "KEY_DOWN,JOY1_RZAXIS"},
               {"xinput", "JOY1_AXIS3_NEG", true, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdl", "KEY_DOWN,JOY1_RZAXIS", false, "KEY_DOWN,JOY1_ZAXIS_POS"},
               {"sdl", "KEY_DOWN,JOY1_ZAXIS_POS", false, "KEY_DOWN,JOY1_ZAXIS_POS"},
               {"sdl", "JOY1_SLIDER1,JOY1_ZAXIS_NEG", false, "KEY_DOWN,JOY1_ZAXIS_POS"},
               {"sdlgamepad", "KEY_DOWN", false, "KEY_DOWN,JOY1_RZAXIS"},
               {"sdl", "KEY_DOWN", false, "KEY_DOWN,JOY1_ZAXIS_POS"}};
  for (const Case& c : cases)
  {
    Node tree = Tree();
    tree.StoreAt<std::string>("InputSystem", c.system);
    tree.StoreAt<std::string>("InputBrake", c.brake);
    // The check reads InputSystem and InputBrake from the tree. A space after a comma or a "+"
    // joining inputs must still be parsed.
    BrakeBindingCheck check = CheckBrakeBinding(tree);
    EXPECT_EQ(check.mismatch, c.mismatch) << c.system << " " << c.brake;
    // The repair is a C string, so it is compared by content.
    EXPECT_STREQ(check.repair, c.repair);
  }
  // With no brake stored there is nothing to flag.
  EXPECT_FALSE(CheckBrakeBinding(Tree()).mismatch); // no brake binding at all
}

// The first start: the settings file written then, over the defaults as the settings window
// merges them, with no controller. Its brake ("JOY1_ZAXIS_POS") is read by the default
// gamepad system, so nothing is reported.
TEST(BrakeBinding, TheFirstStartsSettingsReportNothing)
{
  CTempDir dir;
  // The composed default settings file is written to a temporary directory and then read back like
  // a real first start.
  WriteWholeFile(dir.File("Kestrel.ini"), ComposeDefaultSettingsFile());
  Node file("Global");
  // The test stops unless LoadIniFile returns false for this file.
  ASSERT_FALSE(Util::Config::LoadIniFile(file, dir.File("Kestrel.ini")));
  ASSERT_EQ(file["InputBrake"].ReadAs<std::string>(), "KEY_DOWN,JOY1_ZAXIS_POS");
  Node merged("Global");
  // Defaults are merged with the loaded file, as the settings window does, so InputSystem comes
  // out as the gamepad system.
  Util::Config::CombineSections(merged, BuildDefaultSettings(), file);
  EXPECT_EQ(merged["InputSystem"].ReadAs<std::string>(), "sdlgamepad");
  EXPECT_FALSE(CheckBrakeBinding(merged).mismatch);
  EXPECT_FALSE(CheckBrakeBinding(BuildDefaultSettings()).mismatch);
}

TEST(SettingKeys, LabelsCarryTheKeyAsTheirId)
{
  // The UI language is global state. Setting English first keeps an earlier test's choice from
  // changing these labels.
  SetUiLanguage(0);
  EXPECT_EQ(SettingLabel("PowerPCFrequency"), "PowerPC Frequency (MHz, 0=auto)##PowerPCFrequency");
  EXPECT_EQ(SettingLabel("SoundFreq"), "Audio Rate##SoundFreq");
  EXPECT_EQ(SettingLabel("InputMouseZDeadZone"), "Mouse Z Dead Zone##InputMouseZDeadZone");
  EXPECT_EQ(SettingLabel("AsyncSoundBoardThread"), "Asynchronous sound board thread##AsyncSoundBoardThread");
  // An unknown key is returned as it is, with no "##" id, and an empty key gives an empty label.
  EXPECT_EQ(SettingLabel("NoSuchSetting"), "NoSuchSetting");
  EXPECT_EQ(SettingLabel(""), "");
}

// Every row a page draws from the default settings shows a label of its own (not just its
// settings key) in both languages; a key without a row on this platform (the console) gets none.
TEST(SettingKeys, EveryDefaultRowHasALabelInBothLanguages)
{
  // Only rows in these six groups are checked. Keys from other groups are skipped.
  const std::string groups[] = {"Core", "Video", "Sound", "ForceFeedback", "Sensitivity", "Network"};
  int rows = 0;
  for (int language : {0, 1})
  {
    SetUiLanguage(language);
    for (const Node& child : BuildDefaultSettings())
    {
      // A key without a value or without a range is not drawn from the defaults, so it needs no
      // label.
      if (!child.HasValue() || !child.GetValue()->Range())
        continue;
      const std::string& group = child.GetValue()->Range()->group;
      // Keys outside the listed groups and keys with no row on this platform are left out.
      if (std::find(std::begin(groups), std::end(groups), group) == std::end(groups) || SettingKeyHasNoRow(child.Key()))
        continue;
      ++rows;
      const std::string label = SettingLabel(child.Key());
      const size_t id = label.find("##");
      ASSERT_NE(id, std::string::npos) << child.Key() << " is shown by its key";
      EXPECT_EQ(label.substr(id), "##" + child.Key());
      // The English label is English, the Chinese one is not the English one.
      const bool ascii = std::all_of(label.begin(), label.end(), [](char c) { return (c & 0x80) == 0; });
      EXPECT_EQ(ascii, language == 0) << label;
    }
  }
  // Rows are counted over both languages, so more than 80 means more than 40 labelled rows in
  // each.
  EXPECT_GT(rows, 2 * 40);
  // English is restored so later tests see the usual language.
  SetUiLanguage(0);
  EXPECT_TRUE(SettingKeyHasNoRow("ShowConsole"));
}

TEST(SettingKeys, HelpTextsOnlyForFourKeys)
{
  const char* withHelp[] = {"NoWhiteFlash", "SurroundUpmix51", "RecordWav", "RecordWavFormat"};
  for (const char* key : withHelp)
    ASSERT_NE(SettingHelpText(key), nullptr) << key;
  SetUiLanguage(0);
  // Only the first 27 characters are compared, which keeps the check off the rest of the help
  // text.
  EXPECT_EQ(std::strncmp(TranslateUi(SettingHelpText("NoWhiteFlash")), "The arcade hardware flashes", 27), 0);
  EXPECT_EQ(SettingHelpText("SoundFreq"), nullptr);
  // Lookup is case-sensitive: "noWhiteFlash" has no help.
  EXPECT_EQ(SettingHelpText("noWhiteFlash"), nullptr);
}

TEST(SettingKeys, RendererScopes)
{
  struct Case
  {
    const char* key;
    int scope;
  } cases[] = {{"MSAA", 1},           {"SindenBorderBrightness", 1}, {"BezelImage", 1}, {"Supersampling", 2},
               {"QuadRendering", 3},  {"MultiTexture", 4},           {"VertexShader", 4}, {"FragmentShader", 4},
               {"Throttle", 0},       {"msaa", 0}};
  // Keys are matched exactly and by case, so "msaa" falls to scope 0.
  for (const Case& c : cases)
    EXPECT_EQ(SettingRendererScope(c.key), c.scope) << c.key;

  // Rows by scope for (vulkan, div3o).
  struct Shows
  {
    bool vulkan, div3o;
    bool s0, s1, s2, s3, s4;
  } shows[] = {{true, true, true, true, false, false, false},
               {true, false, true, true, false, false, false},
               {false, true, true, false, true, true, false},
               {false, false, true, false, true, false, true}};
  // Scope 0 always shows. Scope 1 shows only with Vulkan. Scope 2 shows only without it. Scope 3
  // needs both no Vulkan and div3o, and scope 4 needs no Vulkan without div3o.
  for (const Shows& s : shows)
  {
    EXPECT_EQ(RendererScopeShows(0, s.vulkan, s.div3o), s.s0);
    EXPECT_EQ(RendererScopeShows(1, s.vulkan, s.div3o), s.s1);
    EXPECT_EQ(RendererScopeShows(2, s.vulkan, s.div3o), s.s2);
    EXPECT_EQ(RendererScopeShows(3, s.vulkan, s.div3o), s.s3);
    EXPECT_EQ(RendererScopeShows(4, s.vulkan, s.div3o), s.s4);
  }
}

TEST(SettingKeys, SkipListAndRowlessKeys)
{
  const char* skipped[] = {"Vulkan3DEngine", "AddressOut", "AddressIn", "PostGain", "BorderlessWindow", "RefreshRate",
                           "DirectInputFrictionMax", "XInputVibrateMax", "DirectInput", "XInput"};
  // Each listed key has no row of its own on the pages.
  for (const char* key : skipped)
    EXPECT_TRUE(SettingKeyHasNoRow(key)) << key;
  // Near misses in case or spelling ("Directinput", "RefreshRateX") still get rows, so the skip
  // list matches whole keys exactly.
  const char* shown[] = {"Throttle", "SoundFreq", "SDLVibrateMax", "Directinput", "addressout", "RefreshRateX"};
  for (const char* key : shown)
    EXPECT_FALSE(SettingKeyHasNoRow(key)) << key;
  // RefreshRate has no row, yet it is not a hand-written key. The two lists are kept apart.
  EXPECT_FALSE(IsHandWrittenSettingKey("RefreshRate"));

  // Every key of the list exists in the default settings but for a few the list names for
  // the older engines, so the list counts 76 distinct keys.
  int listed = 0;
  // Only keys present in the default settings are counted, one per key.
  for (const Node& child : BuildDefaultSettings())
    listed += IsHandWrittenSettingKey(child.Key()) ? 1 : 0;
  EXPECT_GT(listed, 60);
}

TEST(SettingKeys, OptionLabelsNeedTheKeyAndTheCount)
{
  // Labels are returned only when both the key and the option count match. The array holds
  // untranslated texts that pass through TranslateUi.
  const char* const* channels = SettingOptionLabels("NbSoundChannels", 4);
  ASSERT_NE(channels, nullptr);
  SetUiLanguage(0);
  EXPECT_STREQ(TranslateUi(channels[3]), "6 (5.1 Surround)");
  EXPECT_STREQ(TranslateUi(SettingOptionLabels("SoundFreq", 2)[0]), "57.524 Hz");
  EXPECT_STREQ(TranslateUi(SettingOptionLabels("Crosshairs", 4)[2]), "Player 2 only");
  EXPECT_STREQ(TranslateUi(SettingOptionLabels("RecordWavFormat", 4)[1]), "WAV - 16-bit PCM (Standard Integer)");
  // SoundFreq has two options, so asking for three gives null, as does a key without labels.
  EXPECT_EQ(SettingOptionLabels("SoundFreq", 3), nullptr);
  EXPECT_EQ(SettingOptionLabels("Outputs", 3), nullptr);
}

TEST(HardwareTiers, MatchingTheExamples)
{
  Node tree = BuildDefaultSettings();
  tree.StoreAt<int>("XResolution", 1920);
  tree.StoreAt<int>("YResolution", 1080);
  tree.StoreAt<int>("MSAA", 2);
  tree.StoreAt<int>("AlphaSortMode", 0);
  tree.StoreAt<int>("TexFilter", 1);
  tree.StoreAt<int>("InternalResolution", 0);
  // A default AppliedTier records no applied tier, so the tier has to be recognised from the
  // settings alone.
  AppliedTier none;
  // 1920 x 1080 with 2x MSAA matches tier 3, 4x MSAA matches no tier, and no MSAA matches tier 2.
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), none), 3);
  tree.StoreAt<int>("MSAA", 4);
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), none), kCustomHardwareTier);
  tree.StoreAt<int>("MSAA", 0);
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), none), 2);
  AppliedTier custom;
  custom.customChosen = true;
  // A recorded custom choice wins even when the settings match a tier.
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), custom), kCustomHardwareTier);
}

TEST(HardwareTiers, ApplyCutsToTheDesktopAndKeepsShowingTheTier)
{
  Node tree = BuildDefaultSettings();
  AppliedTier applied;
  // Tier 5's own size (3840 wide, seen below) exceeds this 2560 x 1440 desktop, so the desktop
  // size is stored.
  ApplyHardwareTier(tree, 5, 2560, 1440, applied);
  EXPECT_EQ(tree["XResolution"].ReadAs<int>(), 2560);
  EXPECT_EQ(tree["YResolution"].ReadAs<int>(), 1440);
  EXPECT_EQ(tree["MSAA"].ReadAs<int>(), 4);
  EXPECT_EQ(tree["AlphaSortMode"].ReadAs<int>(), 1);
  EXPECT_EQ(tree["TexFilter"].ReadAs<int>(), 2);
  // The record kept in applied makes the cut-down size still show as tier 5.
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), applied), 5);
  // After a restart the record is gone; 2560 x 1440 with 4x MSAA is no tier.
  EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), AppliedTier{}), kCustomHardwareTier);
  // An unknown desktop leaves the tier's own size.
  ApplyHardwareTier(tree, 5, 0, 0, applied);
  EXPECT_EQ(tree["XResolution"].ReadAs<int>(), 3840);
}

TEST(HardwareTiers, UltraLowTiersSetTheFastPathAndTestIt)
{
  for (int tierIndex : {0, 1})
  {
    Node tree = BuildDefaultSettings();
    // The log is captured while the tier is applied, so its info line can be checked afterwards.
    CLogCapture log;
    AppliedTier applied;
    ApplyHardwareTier(tree, tierIndex, 3840, 2160, applied);
    EXPECT_TRUE(tree["IntegerScale"].ReadAs<bool>());
    EXPECT_EQ(tree["RefreshRateMode"].ReadAs<int>(), 0);
    EXPECT_FALSE(tree["MotionInterpolation"].ReadAs<bool>());
    EXPECT_TRUE(tree["LowLatency"].ReadAs<bool>());
    EXPECT_FALSE(tree["UiFrostedGlass"].ReadAs<bool>());
    EXPECT_FALSE(tree["QuadInterpolation"].ReadAs<bool>());
    EXPECT_FALSE(tree["PostFXAA"].ReadAs<bool>());
    EXPECT_EQ(tree["PostCRT"].ReadAs<int>(), 0);
    EXPECT_EQ(tree["PostScanlines"].ReadAs<int>(), 0);
    EXPECT_EQ(tree["PostGlow"].ReadAs<int>(), 0);
    // Tier 0 stores internal resolution 1, and tier 1 stores 2.
    EXPECT_EQ(tree["InternalResolution"].ReadAs<int>(), tierIndex + 1);
    // The log names the tier as the table holds it.
    std::string line = std::string("GUI: applied the ultra-low preset (") + HardwareTierRow(tierIndex).label +
                       (tierIndex == 0 ? ", internal 496x384" : ", internal 992x768") +
                       ", no MSAA/interpolation/post, fast quad path).";
    // The expected line is built from the tier table's label, so a relabelled tier cannot break
    // the check.
    EXPECT_TRUE(log->Has("I", line)) << tierIndex;
    AppliedTier fresh;
    // With a fresh record, the fast-path settings alone are enough to recognise the tier.
    EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), fresh), tierIndex);
    // Scan lines are not part of the test; glow is.
    tree.StoreAt<int>("PostScanlines", 1);
    EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), fresh), tierIndex);
    tree.StoreAt<int>("PostGlow", 1);
    EXPECT_EQ(CurrentHardwareTier(ReadTierSettings(tree), fresh), kCustomHardwareTier);
  }
}

TEST(HardwareTiers, ExtrasOfEachFastPathSetting)
{
  // Only the fast-path fields are set here. The others keep TierSettings' defaults, and the match
  // below requires those defaults to fit tier 0.
  TierSettings fast;
  fast.integerScale = true;
  fast.internalResolution = 1;
  fast.quadInterpolation = false;
  fast.refreshRateMode = 0;
  fast.interpolation = false;
  fast.frostedGlass = false;
  const HardwareTier& ultra = HardwareTierRow(0);
  EXPECT_TRUE(TierMatchesExtras(fast, ultra));
  // The lambda copies the matching settings, applies one change and reports whether the copy still
  // matches. Each call below must then fail on its single change.
  auto broken = [&](auto change) {
    TierSettings s = fast;
    change(s);
    return TierMatchesExtras(s, ultra);
  };
  EXPECT_FALSE(broken([](TierSettings& s) { s.integerScale = false; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.quadInterpolation = true; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.refreshRateMode = 1; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.interpolation = true; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.postFXAA = true; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.postCRT = 1; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.frostedGlass = true; }));
  EXPECT_FALSE(broken([](TierSettings& s) { s.internalResolution = 2; }));
  // Other tiers test only the low-resolution renderer.
  EXPECT_TRUE(TierMatchesExtras(TierSettings{}, HardwareTierRow(4)));
  TierSettings low;
  low.internalResolution = 1;
  EXPECT_FALSE(TierMatchesExtras(low, HardwareTierRow(4)));
  // Interpolation counts as off when low latency is on.
  Node tree = Tree();
  tree.StoreAt<bool>("LowLatency", true);
  // With LowLatency on, interpolation reads as off even though MotionInterpolation was never
  // stored.
  EXPECT_FALSE(ReadTierSettings(tree).interpolation);
}

TEST(HardwareTiers, LowSizeWarning)
{
  TierSettings s;
  s.xResolution = 992;
  s.yResolution = 768;
  // 992 x 768 without integer scaling or a low internal resolution triggers the warning.
  EXPECT_TRUE(UltraLowSizeWithoutFastPath(s));
  s.integerScale = true;
  // Integer scaling or a nonzero internal resolution each silence the warning, and a 1920 width is
  // no ultra-low size.
  EXPECT_FALSE(UltraLowSizeWithoutFastPath(s));
  s.integerScale = false;
  s.internalResolution = 2;
  EXPECT_FALSE(UltraLowSizeWithoutFastPath(s));
  s.internalResolution = 0;
  s.xResolution = 1920;
  EXPECT_FALSE(UltraLowSizeWithoutFastPath(s));
}

TEST(AxisCalibration, ModesOfStoredValues)
{
  struct Case
  {
    // Mode 0 is centred, with rest at 0 between -32768 and 32767. Mode 1 rests at the minimum.
    // Mode 2 rests at the top, whether the axis is inverted or not. Any other layout, even all
    // zeros, is custom mode 3.
    int minVal, offVal, maxVal, mode;
  } cases[] = {{-32768, 0, 32767, 0},     {-32768, -32768, 32767, 1}, {32767, 32767, -32768, 2},
               {-32768, 32767, 32767, 2}, {-32768, 5, 32767, 3},      {0, 0, 0, 3}};
  for (const Case& c : cases)
  {
    AxisCalibration values;
    values.minVal = c.minVal;
    values.offVal = c.offVal;
    values.maxVal = c.maxVal;
    EXPECT_EQ(AxisModeOf(values), c.mode) << c.minVal << " " << c.offVal << " " << c.maxVal;
  }
}

TEST(AxisCalibration, ApplyingModesAndTheDeadZone)
{
  AxisCalibration values;
  // Mode 1 on a default calibration writes the pedal layout and lowers the dead zone from 3 to 1.
  EXPECT_TRUE(ApplyAxisMode(values, 1));
  EXPECT_EQ(values.minVal, -32768);
  EXPECT_EQ(values.offVal, -32768);
  EXPECT_EQ(values.maxVal, 32767);
  EXPECT_EQ(values.deadZone, 1u);
  EXPECT_EQ(values.saturation, 100u);
  AxisCalibration five;
  five.deadZone = 5;
  // Under mode 2 a dead zone of 5 stays at 5.
  EXPECT_TRUE(ApplyAxisMode(five, 2));
  EXPECT_EQ(five.deadZone, 5u);
  EXPECT_EQ(AxisModeOf(five), 2);
  AxisCalibration centred;
  EXPECT_TRUE(ApplyAxisMode(centred, 0));
  EXPECT_EQ(centred.deadZone, 3u); // only the pedal modes lower it
  AxisCalibration custom;
  custom.offVal = 7;
  // Custom mode 3 cannot be applied. It returns false and leaves the values as they were.
  EXPECT_FALSE(ApplyAxisMode(custom, 3));
  EXPECT_EQ(custom.offVal, 7);
  // Resetting returns to the centred layout and the dead zone of 3.
  ResetAxisCalibration(five);
  EXPECT_EQ(AxisModeOf(five), 0);
  EXPECT_EQ(five.deadZone, 3u);
}

TEST(AxisCalibration, KeysFallbacksAndClamps)
{
  // The first index is 0-based and names joystick index + 1. The second picks the axis: 0 is X, 5
  // is RZ and 7 is S2.
  EXPECT_EQ(AxisKeyPrefix(0, 0), "InputJoy1X");
  EXPECT_EQ(AxisKeyPrefix(1, 5), "InputJoy2RZ");
  EXPECT_EQ(AxisKeyPrefix(3, 7), "InputJoy4S2");
  Node tree = Tree();
  EXPECT_FALSE(AxisHasAnyKey(tree, "InputJoy1RZ"));
  // With no keys stored, the fallbacks are the full signed 16-bit range centred on 0, a dead zone
  // of 3 and a saturation of 100.
  AxisCalibration fallback = ReadAxisCalibration(tree, "InputJoy1RZ");
  EXPECT_EQ(fallback.minVal, -32768);
  EXPECT_EQ(fallback.offVal, 0);
  EXPECT_EQ(fallback.maxVal, 32767);
  EXPECT_EQ(fallback.deadZone, 3u);
  EXPECT_EQ(fallback.saturation, 100u);
  EXPECT_FALSE(AxisHasAnyKey(tree, "InputJoy1RZ")); // reading creates no key

  // The out-of-range values stored here show how each field is clamped on reading.
  tree.StoreAt<unsigned>("InputJoy1RZDeadZone", 150);
  tree.StoreAt<unsigned>("InputJoy1RZSaturation", 0);
  tree.StoreAt<int>("InputJoy1RZMinVal", -40000);
  EXPECT_TRUE(AxisHasAnyKey(tree, "InputJoy1RZ"));
  AxisCalibration read = ReadAxisCalibration(tree, "InputJoy1RZ");
  // A dead zone of 150 is clamped to 99, and a saturation of 0 is raised to 1.
  EXPECT_EQ(read.deadZone, 99u);
  EXPECT_EQ(read.saturation, 1u);
  EXPECT_EQ(read.minVal, -40000); // raw values stay until their field is edited
  // Storing writes the clamped dead zone and creates the missing OffVal key with 0.
  StoreAxisCalibration(tree, "InputJoy1RZ", read);
  EXPECT_EQ(tree["InputJoy1RZDeadZone"].ReadAs<unsigned>(), 99u);
  EXPECT_EQ(tree["InputJoy1RZOffVal"].ReadAs<int>(), 0);
  // Raw values are held to the signed 16-bit range.
  EXPECT_EQ(ClampRawAxisValue(-40000), -32768);
  EXPECT_EQ(ClampRawAxisValue(40000), 32767);
  EXPECT_EQ(ClampRawAxisValue(12), 12);
  EXPECT_FLOAT_EQ(AxisReadingFraction(-32768), 0.0f);
  EXPECT_FLOAT_EQ(AxisReadingFraction(32767), 1.0f);
  // 0 maps to 32768 / 65535, just above one half, which is why the check allows a tolerance.
  EXPECT_NEAR(AxisReadingFraction(0), 0.5f, 1e-4);
}

TEST(NetworkPorts, ClampedToTheirRange)
{
  struct Case
  {
    // The typed value is a long long, so negative and over-range input reaches the clamp
    // unchanged. The stored port is held to 1..65535.
    long long typed;
    unsigned stored;
  } cases[] = {{0, 1}, {-5, 1}, {70000, 65535}, {65535, 65535}, {1970, 1970}, {1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(ClampNetworkPort(c.typed), c.stored) << c.typed;
}

TEST(NetworkPorts, LoopbackLink)
{
  Node tree = BuildDefaultSettings();
  tree.StoreAt<unsigned>("PortIn", 1970);
  tree.StoreAt<unsigned>("PortOut", 1971);
  tree.StoreAt<std::string>("AddressOut", "10.1.2.3");
  tree.StoreAt<bool>("Network", false);
  tree.StoreAt<bool>("SimulateNet", false);
  ApplyLoopbackLink(tree);
  EXPECT_EQ(tree["PortOut"].ReadAs<unsigned>(), 1970u);
  EXPECT_EQ(tree["AddressOut"].ReadAs<std::string>(), "127.0.0.1");
  EXPECT_TRUE(tree["Network"].ReadAs<bool>());
  EXPECT_TRUE(tree["SimulateNet"].ReadAs<bool>());
}

TEST(Resolution, PresetsAndInternalResolution)
{
  struct Case
  {
    // The cases show internal resolution 0 staying 0. Otherwise preset 0 stores 1, preset 1 stores
    // 2, and presets 3 and 6 store 0.
    int internalBefore, index, internalAfter;
  } cases[] = {{1, 1, 2}, {2, 3, 0}, {0, 1, 0}, {2, 0, 1}, {1, 6, 0}};
  for (const Case& c : cases)
  {
    Node tree = BuildDefaultSettings();
    tree.StoreAt<int>("InternalResolution", c.internalBefore);
    ApplyResolutionPreset(tree, c.index);
    EXPECT_EQ(tree["XResolution"].ReadAs<int>(), ResolutionPresetRow(c.index).width);
    EXPECT_EQ(tree["YResolution"].ReadAs<int>(), ResolutionPresetRow(c.index).height);
    EXPECT_EQ(tree["InternalResolution"].ReadAs<int>(), c.internalAfter) << c.index;
  }
  // A size that is no preset's row gives kCustomResolutionIndex.
  EXPECT_EQ(ResolutionPresetIndex(1920, 1080), kCustomResolutionIndex);
  EXPECT_EQ(ResolutionPresetIndex(992, 768), 1);
  EXPECT_EQ(ResolutionPresetIndex(3968, 3072), 6);
}

TEST(Resolution, OutputSizeClamp)
{
  struct Case
  {
    // The cases show width held to 160..7680 and height to 120..4320. Each side is clamped on its
    // own.
    int width, height, clampedWidth, clampedHeight;
  } cases[] = {{100, 5000, 160, 4320}, {8000, 50, 7680, 120}, {1920, 1080, 1920, 1080}};
  for (const Case& c : cases)
  {
    Node tree = BuildDefaultSettings();
    tree.StoreAt<int>("XResolution", c.width);
    tree.StoreAt<int>("YResolution", c.height);
    ClampOutputSize(tree);
    EXPECT_EQ(tree["XResolution"].ReadAs<int>(), c.clampedWidth);
    EXPECT_EQ(tree["YResolution"].ReadAs<int>(), c.clampedHeight);
  }
}

TEST(DeviceNames, SelectedItem)
{
  std::vector<std::string> names = {"llvmpipe", "Radeon", "Radeon"};
  // An empty name selects item 0. A name listed twice selects its last entry, index 2.
  EXPECT_EQ(DeviceNameIndex(names, ""), 0);
  EXPECT_EQ(DeviceNameIndex(names, "Radeon"), 2);
  // Matching is case-sensitive, and a name that is not found, or an empty list, selects item 0.
  EXPECT_EQ(DeviceNameIndex(names, "radeon"), 0);
  EXPECT_EQ(DeviceNameIndex({}, "x"), 0);
}

TEST(TableLabels, HeldInChineseAndShownInEnglish)
{
  SetUiLanguage(0);
  // Table labels pass through TranslateUi, and language 0 gives the English text.
  EXPECT_STREQ(TranslateUi(HardwareTierRow(0).label), "Ultra low / fastest (496x384, integrated)");
  EXPECT_STREQ(TranslateUi(HardwareTierRow(5).label), "High-end discrete (4K, 4x)");
  EXPECT_STREQ(TranslateUi(CrtPresetRow(2).name), "Arcade original - closest scanline pitch");
  EXPECT_STREQ(TranslateUi(ResolutionPresetRow(4).label), "5x (2480 x 1920 - recommended for 4K)");
  SetUiLanguage(1);
  // In language 1 the label differs from the English one.
  EXPECT_STRNE(TranslateUi(HardwareTierRow(0).label), "Ultra low / fastest (496x384, integrated)");
  EXPECT_NE(SettingLabel("Throttle"), "Frame Limit##Throttle");
  // The "##Throttle" id stays the same in both languages, so the widget's identity does not change
  // with the language.
  EXPECT_EQ(SettingLabel("Throttle").substr(SettingLabel("Throttle").find("##")), "##Throttle");
  // English is restored for the tests that follow.
  SetUiLanguage(0);
}
