// The repairs, presets and per-game volumes on settings nodes of the test's own.

#include "Core/DefaultSettings.h"
#include "Games/Game.h"
#include "Session/LaunchSettings.h"
#include "Session/PerGameOverride.h"
#include "Session/SettingsRepairs.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <cstring>

namespace
{
  // Each case starts from a node that holds only this one key, stored as text, so the repair under
  // test sees nothing else.
  Util::Config::Node WithText(const char* key, const std::string& value)
  {
    Util::Config::Node node("Global");
    node.StoreAt(key, value);
    return node;
  }

  // Copies the float's bytes into an integer, so a comparison is exact to the last bit rather than
  // within a tolerance; memcpy keeps the reinterpretation well defined.
  uint32_t Bits(float value)
  {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
}

TEST(SettingsRepairsTest, ArcadeRefreshRateApproximationsBecomeTheTrueRate)
{
  struct Case
  {
    const char* stored;
    bool migrated;
  };
  // Stored values from 57.49 to 57.51 are rewritten, including the endpoints. The neighbours 57.48
  // and 57.52, the long form 57.524158 and 60 stay exactly as stored.
  const Case cases[] = { { "57.5", true }, { "57.49", true }, { "57.51", true }, { "57.52", false },
                         { "57.48", false }, { "60", false }, { "57.524158", false } };
  for (const Case& test : cases)
  {
    CLogCapture capture;
    Util::Config::Node node = WithText("RefreshRate", test.stored);
    // The second argument turns the log line on; the call at 354 passes false and expects silence.
    MigrateArcadeRefreshRate(node, true);
    if (test.migrated)
    {
      // The result is checked bit for bit, so a float that prints the same but differs in its last
      // bit fails the case.
      EXPECT_EQ(Bits(node.At("RefreshRate").ReadAs<float>()), 0x426618BDu) << test.stored;
      EXPECT_EQ(capture->CountLogged("Pace: RefreshRate "), 1) << test.stored;
    }
    else
    {
      // An untouched value keeps its text, so "57.524158" is not reformatted, and nothing is
      // logged.
      EXPECT_EQ(node.At("RefreshRate").ReadAs<std::string>(), test.stored);
      EXPECT_TRUE(capture->lines.empty()) << test.stored;
    }
  }
  CLogCapture capture;
  Util::Config::Node node = WithText("RefreshRate", "57.5");
  MigrateArcadeRefreshRate(node, true);
  // The old value is logged with two decimals and the new one with five.
  EXPECT_TRUE(capture->HasInfo("Pace: RefreshRate 57.50 -> 57.52416 Hz (the old arcade preset stored an "
                                       "approximation; the loop ran 0.04% slow and slowly drained the audio buffer)."));
  Util::Config::Node quiet = WithText("RefreshRate", "57.5");
  capture->Clear();
  MigrateArcadeRefreshRate(quiet, false);
  EXPECT_TRUE(capture->lines.empty());
  // With no RefreshRate at all, the repair creates none.
  Util::Config::Node empty("Global");
  MigrateArcadeRefreshRate(empty, true);
  EXPECT_EQ(empty.Find("RefreshRate"), nullptr);
}

TEST(SettingsRepairsTest, InputSystemsOfOtherBuildsBecomeSdlGamepad)
{
  CLogCapture capture;
  Util::Config::Node node = WithText("InputSystem", "dinput");
  ForceSdlInputSystem(node, true);
  EXPECT_EQ(node.At("InputSystem").ReadAs<std::string>(), "sdlgamepad");
  EXPECT_TRUE(capture->HasInfo("Input: 'dinput' is not available in the SDL3 build; using 'sdlgamepad'."));
  // Both SDL input systems are left as they are and nothing is logged; only other names are
  // replaced.
  for (const char* kept : { "sdl", "sdlgamepad" })
  {
    capture->Clear();
    Util::Config::Node same = WithText("InputSystem", kept);
    ForceSdlInputSystem(same, true);
    EXPECT_EQ(same.At("InputSystem").ReadAs<std::string>(), kept);
    EXPECT_TRUE(capture->lines.empty());
  }
  // A node without InputSystem gets none added.
  Util::Config::Node empty("Global");
  ForceSdlInputSystem(empty, true);
  EXPECT_EQ(empty.Find("InputSystem"), nullptr);
}

TEST(SettingsRepairsTest, WholeAxisTokens)
{
  // Accepted tokens are JOYn_ followed by an axis name, in any letter case and with multi-digit
  // joystick numbers. AXIS8 passes but AXIS9 does not; a _POS half, a button, a key, a mouse axis,
  // a missing underscore and the empty string all fail.
  for (const char* yes : { "JOY1_ZAXIS", "joy2_slider1", "JOY1_XAXIS", "JOY3_AXIS8", "JOY1_RZAXIS", "Joy10_SLIDER2" })
    EXPECT_TRUE(IsWholeAxisToken(yes)) << yes;
  for (const char* no : { "JOY1_ZAXIS_POS", "JOY1_BUTTON3", "KEY_A", "MOUSE_XAXIS", "JOY1ZAXIS", "JOY1_AXIS9", "" })
    EXPECT_FALSE(IsWholeAxisToken(no)) << no;
}

TEST(SettingsRepairsTest, PositiveHalfAxisBindings)
{
  struct Case
  {
    const char* binding;
    const char* result;
    bool changed;
  };
  // Tokens split at ',' and '+', and spaces and tabs around them are dropped. A whole axis gains
  // "_POS" and keeps its own case ("joy1_zaxis_POS"). The result is trimmed even when changed
  // stays false, and a trailing empty token after a comma is kept.
  const Case cases[] = {
    { "KEY_A, JOY1_ZAXIS ,MOUSE_LEFT_BUTTON", "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON", true },
    { "JOY1_ZAXIS+KEY_A", "JOY1_ZAXIS_POS+KEY_A", true },
    { "KEY_A , JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1", false },
    { "", "", false },
    { "JOY1_XAXIS,JOY2_RZAXIS", "JOY1_XAXIS_POS,JOY2_RZAXIS_POS", true },
    { "\tjoy1_zaxis\t", "joy1_zaxis_POS", true },
    { "KEY_A,", "KEY_A,", false },
  };
  for (const Case& test : cases)
  {
    // Starts false, and the expectations show it is true only when some token gained "_POS".
    bool changed = false;
    EXPECT_EQ(PositiveHalfAxisBinding(test.binding, changed), test.result) << test.binding;
    EXPECT_EQ(changed, test.changed) << test.binding;
  }
}

TEST(SettingsRepairsTest, SwitchInputsLoseTheirWholeAxes)
{
  CLogCapture capture;
  Util::Config::Node node("Global");
  node.StoreAt("InputTrigger", std::string("KEY_A, JOY1_ZAXIS ,MOUSE_LEFT_BUTTON"));
  node.StoreAt("InputOffscreen", std::string("KEY_A , JOY1_BUTTON1"));
  node.StoreAt("InputAnalogJoyTrigger2", std::string("JOY2_SLIDER1"));
  node.StoreAt("InputSteering", std::string("JOY1_XAXIS"));
  FixSwitchAxisBindings(node);
  EXPECT_EQ(node.At("InputTrigger").ReadAs<std::string>(), "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON");
  // No token changed, so the stored text keeps its original spacing rather than the trimmed form
  // PositiveHalfAxisBinding returns.
  EXPECT_EQ(node.At("InputOffscreen").ReadAs<std::string>(), "KEY_A , JOY1_BUTTON1");
  EXPECT_EQ(node.At("InputAnalogJoyTrigger2").ReadAs<std::string>(), "JOY2_SLIDER1_POS");
  // The same whole-axis token that switch inputs lose is kept here.
  EXPECT_EQ(node.At("InputSteering").ReadAs<std::string>(), "JOY1_XAXIS") << "an axis input keeps its axis";
  // One info line per rewritten key, giving the old and new text; keys left alone log nothing.
  EXPECT_THAT(capture->infos,
              ::testing::ElementsAre("Input: 'InputTrigger' was 'KEY_A, JOY1_ZAXIS ,MOUSE_LEFT_BUTTON' - a switch input "
                                     "cannot use a whole axis; using 'KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON'.",
                                     "Input: 'InputAnalogJoyTrigger2' was 'JOY2_SLIDER1' - a switch input cannot use a "
                                     "whole axis; using 'JOY2_SLIDER1_POS'."));
}

TEST(SettingsRepairsTest, ControlPresets)
{
  CLogCapture capture;
  // Starts from the defaults and puts known values in InputSystem and InputTrigger, so the
  // preset's overwrite shows.
  Util::Config::Node node = BuildDefaultSettings();
  node.StoreAt("InputSystem", std::string("sdl"));
  node.StoreAt("InputTrigger", std::string("NONE"));
  // The preset stores its own name in ControlPreset and writes the bindings, which pair keys with
  // joystick buttons and the positive half of the Z axis.
  ApplyControlPreset(node, "standard");
  EXPECT_EQ(node.At("ControlPreset").ReadAs<std::string>(), "standard");
  EXPECT_EQ(node.At("InputTrigger").ReadAs<std::string>(), "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON");
  EXPECT_EQ(node.At("InputBrake").ReadAs<std::string>(), "KEY_DOWN,JOY1_ZAXIS_POS");
  EXPECT_EQ(node.At("InputVRNext").ReadAs<std::string>(), "KEY_D,JOY1_BUTTON4");
  EXPECT_TRUE(capture->HasInfo("Applied the 'standard' control preset."));

  // A second preset overwrites the first one's name and bindings.
  ApplyControlPreset(node, "keyboard");
  EXPECT_EQ(node.At("ControlPreset").ReadAs<std::string>(), "keyboard");
  EXPECT_EQ(node.At("InputStart1").ReadAs<std::string>(), "KEY_1");
  EXPECT_EQ(node.At("InputAccelerator").ReadAs<std::string>(), "KEY_UP");

  // Both the empty name and "custom" leave the name and the bindings as they were and log nothing.
  for (const char* nothing : { "", "custom" })
  {
    capture->Clear();
    ApplyControlPreset(node, nothing);
    EXPECT_EQ(node.At("ControlPreset").ReadAs<std::string>(), "keyboard");
    EXPECT_TRUE(capture->lines.empty());
  }
  capture->Clear();
  // Preset names are matched case-sensitively: "Standard" is refused with an error and nothing
  // changes.
  ApplyControlPreset(node, "Standard");
  EXPECT_EQ(node.At("ControlPreset").ReadAs<std::string>(), "keyboard");
  EXPECT_EQ(node.At("InputStart1").ReadAs<std::string>(), "KEY_1");
  EXPECT_THAT(capture->errors,
              ::testing::ElementsAre("Unknown control preset 'Standard'. Use standard, keyboard or custom."));
}

TEST(SettingsRepairsTest, PerGameOverrides)
{
  // A global value counts only when it differs from the default ("100" no, "80" yes). A game's own
  // section counts even at the default, but only for that game. Any command-line value counts,
  // even 100.
  Util::Config::Node file("Global");
  Util::Config::Node commandLine("CommandLine");
  EXPECT_FALSE(HasPerGameOverride(file, "scud", commandLine, "SoundVolume"));
  file.StoreAt("SoundVolume", std::string("100"));
  EXPECT_FALSE(HasPerGameOverride(file, "scud", commandLine, "SoundVolume")) << "the default does not count";
  file.StoreAt("SoundVolume", std::string("80"));
  EXPECT_TRUE(HasPerGameOverride(file, "scud", commandLine, "SoundVolume"));
  file.StoreAt("SoundVolume", std::string("100"));
  file.StoreAt("scud/SoundVolume", std::string("100"));
  EXPECT_TRUE(HasPerGameOverride(file, "scud", commandLine, "SoundVolume")) << "a game section always counts";
  EXPECT_FALSE(HasPerGameOverride(file, "daytona2", commandLine, "SoundVolume"));
  commandLine.StoreAt("SoundVolume", std::string("100"));
  EXPECT_TRUE(HasPerGameOverride(file, "daytona2", commandLine, "SoundVolume"));
}

TEST(SettingsRepairsTest, PerGameVolumeDefaults)
{
  struct Case
  {
    const char* name;
    const char* parent;
    const char* sectionSound;  // in the file's section of the game, or null
    const char* globalSound;   // in the file's global section, or null
    const char* commandLineMusic;
    int sound;
    int music;
    const char* line;  // null: nothing logged and nothing stored
  };
  // scud, and scudau through its parent, get SoundVolume 65, and swtrilgy gets MusicVolume 70. A
  // section value (90) or a non-default global value (80) wins, while a global 100 counts as the
  // default, so the balance still applies. With both keys already set by the player nothing is
  // logged, and vf3 gets no balance.
  const Case cases[] = {
    { "scud", "", nullptr, nullptr, nullptr, 65, 100, "Sound: per-game balance for scud (SoundVolume=65%, MusicVolume=100%)." },
    { "scudau", "scud", nullptr, nullptr, nullptr, 65, 100,
      "Sound: per-game balance for scudau (SoundVolume=65%, MusicVolume=100%)." },
    { "scud", "", "90", nullptr, nullptr, 90, 100, "Sound: per-game balance for scud (SoundVolume=90%, MusicVolume=100%)." },
    { "scud", "", nullptr, "80", nullptr, 80, 100, "Sound: per-game balance for scud (SoundVolume=80%, MusicVolume=100%)." },
    { "scud", "", nullptr, "100", nullptr, 65, 100, "Sound: per-game balance for scud (SoundVolume=65%, MusicVolume=100%)." },
    { "swtrilgy", "", nullptr, nullptr, nullptr, 100, 70,
      "Sound: per-game balance for swtrilgy (SoundVolume=100%, MusicVolume=70%)." },
    { "spikeofe", "", "50", nullptr, "40", 50, 40, nullptr },
    { "vf3", "", nullptr, nullptr, nullptr, 100, 100, nullptr },
  };
  for (const Case& test : cases)
  {
    CLogCapture capture;
    Game game;
    game.name = test.name;
    game.parent = test.parent;
    Util::Config::Node file("Global");
    Util::Config::Node commandLine("CommandLine");
    Util::Config::Node settings("Global");
    // The live settings mimic the merged layers: both volumes start at 100, and each layer a case
    // sets is also copied here, as merging would.
    settings.StoreAt("SoundVolume", 100);
    settings.StoreAt("MusicVolume", 100);
    if (test.sectionSound)
    {
      file.StoreAt(std::string(test.name) + "/SoundVolume", std::string(test.sectionSound));
      settings.StoreAt("SoundVolume", std::string(test.sectionSound));
    }
    if (test.globalSound)
    {
      file.StoreAt("SoundVolume", std::string(test.globalSound));
      settings.StoreAt("SoundVolume", std::string(test.globalSound));
    }
    if (test.commandLineMusic)
    {
      commandLine.StoreAt("MusicVolume", std::string(test.commandLineMusic));
      settings.StoreAt("MusicVolume", std::string(test.commandLineMusic));
    }
    // The file and the command line are passed alongside the merged settings, so the function can
    // tell values the player set from defaults.
    ApplyPerGameVolumeDefaults(settings, game, file, commandLine);
    EXPECT_EQ(settings.At("SoundVolume").ReadAs<int>(), test.sound) << test.name;
    EXPECT_EQ(settings.At("MusicVolume").ReadAs<int>(), test.music) << test.name;
    if (test.line)
      EXPECT_THAT(capture->infos, ::testing::ElementsAre(test.line));
    else
      EXPECT_TRUE(capture->lines.empty()) << test.name;
  }
}

TEST(SettingsRepairsTest, LegacyRefreshRatesPickAPresentationMode)
{
  struct Case
  {
    const char* rate;          // null: no RefreshRate
    const char* exclusive;     // null: no ExclusiveRefreshRate
    int mode;
    int fixed;                 // 0: no FixedRefreshRate stored
  };
  // Traced cases: 144 and 165 stay fixed, 100 becomes 120, 200 becomes 165, 1000 becomes 480 and
  // 90 becomes 60. 57.52 and 57.6 give mode 0 with no fixed rate, while 57.7 gives mode 2 at 60.
  // No RefreshRate also gives mode 2 at 60. An ExclusiveRefreshRate gives mode 0 even with a 240
  // rate.
  const Case cases[] = {
    { "144", nullptr, 2, 144 }, { "100", nullptr, 2, 120 }, { "90", nullptr, 2, 60 },  { "57.52", nullptr, 0, 0 },
    { "57.6", nullptr, 0, 0 },  { "57.7", nullptr, 2, 60 },  { nullptr, nullptr, 2, 60 }, { "240", "60", 0, 0 },
    { "1000", nullptr, 2, 480 }, { "165", nullptr, 2, 165 }, { "200", nullptr, 2, 165 },
  };
  for (const Case& test : cases)
  {
    CLogCapture capture;
    Util::Config::Node node("Global");
    if (test.rate)
      node.StoreAt("RefreshRate", std::string(test.rate));
    if (test.exclusive)
      node.StoreAt("ExclusiveRefreshRate", std::string(test.exclusive));
    MigrateLegacyRefreshRate(node);
    const std::string label = test.rate ? test.rate : "none";
    EXPECT_EQ(node.At("RefreshRateMode").ReadAs<int>(), test.mode) << label;
    if (test.fixed)
      EXPECT_EQ(node.At("FixedRefreshRate").ReadAs<int>(), test.fixed) << label;
    else
      EXPECT_EQ(node.Find("FixedRefreshRate"), nullptr) << label;
    // Every case, even one with no RefreshRate, logs exactly one info line.
    EXPECT_EQ(capture->infos.size(), 1u);
  }
  CLogCapture capture;
  Util::Config::Node node("Global");
  node.StoreAt("RefreshRate", std::string("144"));
  MigrateLegacyRefreshRate(node);
  // The legacy rate is logged with four decimals.
  EXPECT_TRUE(capture->HasInfo(
    "Pace: migrated legacy RefreshRate 144.0000 to Fixed 144 Hz presentation (logic stays 57.524 Hz)."));
  // The node already holds a RefreshRateMode and a FixedRefreshRate from the first call, yet a new
  // RefreshRate is migrated again.
  node.StoreAt("RefreshRate", std::string("57.52"));
  MigrateLegacyRefreshRate(node);
  EXPECT_TRUE(capture->HasInfo("Pace: migrated legacy RefreshRate 57.5200 to Original (arcade 57.524 Hz presentation)."));
}

// A GameXMLFile that names nothing gives way to the default in the default's own form, which
// a settings file keeps when the folder moves; anything else stays as the player wrote it.
TEST(SettingsRepairsTest, AStaleGameXmlFileBecomesTheDefaultsForm)
{
  // A file that exists, so that a player's own working path can be shown to be kept.
  CTempDir dir;
  const std::string mine = dir.File("My Games.xml");
  WriteWholeFile(mine, "<games/>");
  struct Case
  {
    std::string stored;
    std::string repaired;
  };
  // A missing relative path and a missing absolute path both become the default form. An existing
  // file, the empty value and the default form itself are kept.
  const Case cases[] = { { "gone/Games.xml", "Data/Config/Games.xml" },
                         { dir.File("gone.xml"), "Data/Config/Games.xml" },
                         { mine, mine },
                         { "", "" },
                         { "Data/Config/Games.xml", "Data/Config/Games.xml" } };
  for (const Case& test : cases)
  {
    Util::Config::Node settings = WithText("GameXMLFile", test.stored);
    CLogCapture log;
    RepairStaleGameXmlFile(settings);
    EXPECT_EQ(settings.At("GameXMLFile").ReadAs<std::string>(), test.repaired) << test.stored;
    // A log line is expected exactly when the value was changed.
    EXPECT_EQ(log->Logged("Config: repairing stale GameXMLFile '" + test.stored + "'"), test.repaired != test.stored)
      << test.stored;
  }
}
