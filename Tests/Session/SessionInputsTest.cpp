// The launch's mouse fallbacks for player 1 of a light-gun game, and where the input
// configuration stores its bindings.
#include "Session/SessionInputs.h"
#include "Core/Config.h"
#include "Core/IniFile.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFileEdit.h"
#include "Inputs/Inputs.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SessionInputs, MouseFallbacksOnlyWhereNoPlainMouseIsMapped)
{
  CLogCapture log;
  CInputs inputs(nullptr);
  const std::pair<const char*, const char*> before[] = {
    { "GunX", "JOY1_XAXIS" },        { "GunY", "MOUSE1_YAXIS" },        { "Trigger", "NONE" },
    { "AnalogGunX", "MOUSE_XAXIS" }, { "AnalogGunY", "NONE" },          { "AnalogTriggerLeft", "KEY_A" },
    { "AnalogTriggerRight", "MOUSE_RIGHT_BUTTON" }, { "GunX2", "NONE" },
  };
  for (const auto& [id, mapping] : before)
    inputs.Find(id)->SetMapping(mapping);
  ApplyMouseFallbacks(inputs);
  const std::pair<const char*, const char*> after[] = {
    { "GunX", "JOY1_XAXIS,MOUSE_XAXIS" },  { "GunY", "MOUSE1_YAXIS,MOUSE_YAXIS" }, { "Trigger", "MOUSE_LEFT_BUTTON" },
    { "AnalogGunX", "MOUSE_XAXIS" },       { "AnalogGunY", "MOUSE_YAXIS" },        { "AnalogTriggerLeft", "KEY_A,MOUSE_LEFT_BUTTON" },
    { "AnalogTriggerRight", "MOUSE_RIGHT_BUTTON" }, { "GunX2", "NONE" },
  };
  for (const auto& [id, mapping] : after)
    EXPECT_STREQ(mapping, inputs.Find(id)->mapping) << id;
  EXPECT_TRUE(log->HasInfo("Input: mouse fallback mappings applied to player 1 light gun."));
}

// "-config-inputs" writes the bindings the player changed, into the file as it is then: a
// hand edit of another key made while the configuration ran stays, and the bindings left
// as they were add no line. A game the file has no section for gets one, and no global
// setting of its name; without a game the bindings are the file's global ones.
TEST(SessionInputs, TheConfigurationWritesOnlyTheBindingsItChanged)
{
  struct Case
  {
    const char* game;
    const char* start;  // Start1 as configured
    const char* expected;
  };
  const std::string atStart = "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 100\n";
  const std::string edited = "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 40\n";
  const Case cases[] = {
    { "scud", "KEY_2", "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 40\n\n[ scud ]\n\nInputStart1 = KEY_2\n" },
    { "", "KEY_2", "; mine\n[ Global ]\nInputStart1 = KEY_2\nSoundVolume = 40\n" },
    { "scud", "KEY_1", "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 40\n" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.game) + " " + c.start);
    CTempDir dir;
    const std::string path = dir.File("Kestrel.ini");
    WriteWholeFile(path, atStart);
    Util::Config::Node file("Global");
    ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
    Util::Config::Node session("Global");
    Util::Config::CombineSections(session, BuildDefaultSettings(), file);
    CInputs inputs(nullptr);
    inputs.LoadFromConfig(session);
    inputs.Find("Start1")->SetMapping(c.start);

    WriteWholeFile(path, edited);
    testing::internal::CaptureStdout();
    {
      CLogCapture log;
      EXPECT_TRUE(SaveConfiguredBindings(inputs, session, c.game, path));
      EXPECT_EQ(log->errors, std::vector<std::string>{});
    }
    testing::internal::GetCapturedStdout();
    // A written file gets the program's header above the player's lines; an unchanged one
    // stays as it was, header-less.
    const std::string text = ReadWholeFile(path);
    const bool written = std::string(c.expected) != edited;
    EXPECT_EQ(text.rfind(";;\n;; Kestrel Configuration File\n;; Updated from input configuration.\n", 0) == 0, written)
      << text;
    EXPECT_EQ(text.substr(text.find("; mine")), c.expected);
  }
}
