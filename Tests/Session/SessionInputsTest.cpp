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

// "-config-inputs" for a game the settings file has no section for: the bindings go into a
// new section of the game, and the file gets no global setting of the game's name. Without a
// game they are the file's global ones.
TEST(SessionInputs, TheConfigurationOfAGameWithoutASectionMakesOnlyTheSection)
{
  CTempDir dir;
  const std::string path = dir.File("Kestrel.ini");
  WriteWholeFile(path, "; mine\n[ Global ]\nInputStart1 = KEY_1\n");
  Util::Config::Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
  CInputs inputs(nullptr);
  inputs.Find("Start1")->SetMapping("KEY_2");
  inputs.StoreToConfig(InputConfigurationSection(file, "scud"));
  testing::internal::CaptureStdout();
  {
    CLogCapture log;
    ASSERT_TRUE(Util::Config::SaveIniChanges(path, file, "Updated from input configuration."));
    EXPECT_EQ(log->errors, std::vector<std::string>{});
  }
  testing::internal::GetCapturedStdout();
  const std::string text = ReadWholeFile(path);
  EXPECT_EQ(text.find("\nscud ="), std::string::npos) << text;
  Util::Config::Node reread("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(reread, path));
  ASSERT_NE(reread.Find("scud"), nullptr) << text;
  EXPECT_FALSE(reread.Find("scud")->HasValue()) << text;
  EXPECT_TRUE(reread.Find("scud")->IsSection());
  EXPECT_EQ(reread.At("scud/InputStart1").ReadAsOr<std::string>(""), "KEY_2");
  EXPECT_EQ(reread.At("InputStart1").ReadAsOr<std::string>(""), "KEY_1");

  EXPECT_EQ(&InputConfigurationSection(file, ""), &file);
  EXPECT_EQ(&InputConfigurationSection(file, "scud"), file.Find("scud")) << "a second run takes the same section";
}

// "-config-inputs" writes the bindings the player changed, into the file as it is then: a
// hand edit of another key made while the configuration ran stays, and the bindings left
// as they were add no line.
TEST(SessionInputs, TheConfigurationWritesOnlyTheBindingsItChanged)
{
  CTempDir dir;
  const std::string path = dir.File("Kestrel.ini");
  WriteWholeFile(path, "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 100\n");
  Util::Config::Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, path));
  Util::Config::Node session("Global");
  Util::Config::CombineSections(session, BuildDefaultSettings(), file);
  CInputs inputs(nullptr);
  inputs.LoadFromConfig(session);
  inputs.Find("Start1")->SetMapping("KEY_2");
  Util::Config::Node configured("Global");
  inputs.StoreToConfig(configured);
  const std::vector<Util::Config::IniSetting> changes = ChangedBindings(configured, session, "scud");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].section, "scud");
  EXPECT_EQ(changes[0].name, "InputStart1");
  EXPECT_EQ(changes[0].value, "KEY_2");

  WriteWholeFile(path, "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 40\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Util::Config::EditIniFile(path, changes));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadWholeFile(path), "; mine\n[ Global ]\nInputStart1 = KEY_1\nSoundVolume = 40\n\n[ scud ]\n\nInputStart1 = KEY_2\n");
}
