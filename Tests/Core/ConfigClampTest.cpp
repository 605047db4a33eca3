// Settings files merged over the defaults: a value outside its declared limits is brought to
// the nearer limit, said once per key, and the file's own tree keeps what it read.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using Util::Config::Node;

namespace
{
  struct ClampCase
  {
    const char* key;
    const char* written;
    const char* merged;  // the merged value read as text
  };

  // Each key here appears in no other case of the program: a key out of range is said once
  // for the whole process.
  const ClampCase kCases[] = {
    {"PostMaskScale", "1073741824", "8"},
    {"PostScanlines", "2796203", "1024"},
    {"PostGain", "-7", "100"},
    {"SindenBorderWidth", "0x7FFFFFFF", "256"},
    {"SoundVolume", "99999999999", "200"},
    {"OutputsTCPPort", "80", "1024"},
    // Negative text of an unsigned key is below its range, not a wrapped huge number.
    {"InputDigitalSensitivity", "-3", "0"},
    {"InputMouseXDeadZone", "-1", "0"},
    {"PowerPCFrequency", "-1", "0"},
    {"InputKeySensitivity", "-0x10", "0"},
    {"CutDistanceScale", "1e30", "64"},
    {"CameraCutAngleDegrees", "0.25", "1"},
  };

  // Values within their limits, or of keys without distinct limits, pass unchanged.
  const ClampCase kKept[] = {
    {"PostGlow", "55", "55"},
    {"XResolution", "123456", "123456"},
    {"BezelBrightness", "10", "10"},
    {"CutDistanceScale2", "1e30", "1e30"},
    {"InputKeyDecaySpeed", "-0", "-0"},
  };

  class ConfigClampTest : public ::testing::Test
  {
  protected:
    Node LoadFile()
    {
      const std::string path = dir.File("Kestrel.ini");
      std::ofstream out(path);
      for (const ClampCase& c : kCases)
        out << c.key << " = " << c.written << "\n";
      for (const ClampCase& c : kKept)
        out << c.key << " = " << c.written << "\n";
      out.close();
      Node file("Global");
      EXPECT_FALSE(Util::Config::LoadIniFile(file, path));
      return file;
    }

    CTempDir dir;
  };
}

TEST_F(ConfigClampTest, ValuesOutsideTheirLimitsAreBroughtToTheNearerLimit)
{
  CLogCapture log;
  const Node file = LoadFile();
  Node merged("Global");
  Util::Config::CombineSections(merged, BuildDefaultSettings(), file);

  for (const ClampCase& c : kCases)
  {
    EXPECT_EQ(c.merged, merged.Require(c.key).ReadAs<std::string>()) << c.key;
    EXPECT_EQ(c.written, file.Require(c.key).ReadAs<std::string>()) << c.key << ": the file's tree keeps its text";
    ASSERT_NE(nullptr, merged.Require(c.key).GetValue()->Range()) << c.key << ": the clamped value keeps the range";
    EXPECT_EQ(1, log->CountLogged(std::string("Settings: ") + c.key + " = " + c.written + " is outside its range"))
      << c.key;
  }
  EXPECT_EQ(1, log->CountLogged("Settings: PostMaskScale = 1073741824 is outside its range 1 to 8; using 8."));
  EXPECT_EQ(8, merged.Require("PostMaskScale").ReadAs<int>());
  for (const ClampCase& c : kKept)
  {
    EXPECT_EQ(c.merged, merged.Require(c.key).ReadAs<std::string>()) << c.key;
    EXPECT_EQ(file.Require(c.key).GetValue(), merged.Require(c.key).GetValue()) << c.key << ": still shared";
  }
  EXPECT_EQ(static_cast<int>(std::size(kCases)), log->CountLogged("is outside its range"));

  // Start-up and every launch merge the same file again, over the defaults and over an
  // earlier merge: no second warning, and the values stay clamped.
  Node again("Global");
  Util::Config::CombineSections(again, BuildDefaultSettings(), file);
  Node layered("Global");
  Util::Config::CombineSections(layered, merged, file);
  for (const ClampCase& c : kCases)
  {
    EXPECT_EQ(c.merged, again.Require(c.key).ReadAs<std::string>()) << c.key;
    EXPECT_EQ(c.merged, layered.Require(c.key).ReadAs<std::string>()) << c.key;
  }
  EXPECT_EQ(static_cast<int>(std::size(kCases)), log->CountLogged("is outside its range"));

  // Another value out of range for a key already reported is clamped without a new line.
  Node other("Global");
  other.StoreAt("PostMaskScale", "99");
  Node otherMerged("Global");
  Util::Config::CombineSections(otherMerged, BuildDefaultSettings(), other);
  EXPECT_EQ(8, otherMerged.Require("PostMaskScale").ReadAs<int>());
  EXPECT_EQ(static_cast<int>(std::size(kCases)), log->CountLogged("is outside its range"));
}

TEST(ConfigClamp, TheCommandLineAndTypedValuesAreClampedToo)
{
  CLogCapture log;
  Node overlay("Global");
  overlay.StoreAt<int>("PostGlowLevels", -40);
  overlay.StoreAt<std::string>("PaceAssumePanelHz", "4000.5");
  overlay.StoreAt<unsigned>("GamepadSteeringSensitivity", 7u);
  Node merged("Global");
  Util::Config::CombineSections(merged, BuildDefaultSettings(), overlay);
  EXPECT_EQ(1, merged.Require("PostGlowLevels").ReadAs<int>());
  EXPECT_FLOAT_EQ(1000.0f, merged.Require("PaceAssumePanelHz").ReadAs<float>());
  EXPECT_EQ(25u, merged.Require("GamepadSteeringSensitivity").ReadAs<unsigned>());
  EXPECT_EQ(-40, overlay.Require("PostGlowLevels").ReadAs<int>());
  EXPECT_EQ(3, log->CountLogged("is outside its range"));
}

TEST(ConfigClamp, ANegativeUnsignedValueTakesTheLowerLimit)
{
  CLogCapture log;
  Node file("Global");
  file.StoreAt("InputDigitalDecaySpeed", "-1");
  file.StoreAt<int>("InputMouseYDeadZone", -5);
  Node merged("Global");
  Util::Config::CombineSections(merged, BuildDefaultSettings(), file);
  EXPECT_EQ(0u, merged.Require("InputDigitalDecaySpeed").ReadAs<unsigned>());
  EXPECT_EQ(0u, merged.Require("InputMouseYDeadZone").ReadAs<unsigned>());
  EXPECT_EQ(1, log->CountLogged("Settings: InputDigitalDecaySpeed = -1 is outside its range 0 to 100; using 0."));
  EXPECT_EQ(1, log->CountLogged("Settings: InputMouseYDeadZone = -5 is outside its range 0 to 100; using 0."));
}

namespace
{
  struct ListCase
  {
    const char* key;
    const char* written;
    const char* merged;  // the merged value read as text
    const char* warning; // the one line logged, or empty
  };
}

// Each key in one case only, as above.
// Keys with a list of allowed values and no limits: a value off the list takes the default.
TEST(ConfigClamp, AValueOffItsListTakesTheDefault)
{
  const ListCase cases[] = {
    {"CRTcolors", "99", "0", "Settings: CRTcolors = 99 is not one of its allowed values 0, 1, 2, 3, 4, 5; using 0."},
    {"MSAA", "3", "0", "Settings: MSAA = 3 is not one of its allowed values 0, 2, 4, 8; using 0."},
    {"UpscaleMode", "-1", "2", "Settings: UpscaleMode = -1 is not one of its allowed values 0, 1, 2, 3; using 2."},
    {"FixedRefreshRate", "100", "120", "Settings: FixedRefreshRate = 100 is not one of its allowed values"},
    {"SoundFreq", "44100", "57.6", "Settings: SoundFreq = 44100 is not one of its allowed values 57.5242, 60; using 57.6."},
    // Listed values, as the writers print them.
    {"TexFilter", "2", "2", ""},
    {"NbSoundChannels", "6", "6", ""},
    {"ExclusiveRefreshRate", "57.5242", "57.5242", ""},
    {"RefreshRate", "60.000", "60.000", ""},
  };
  CLogCapture log;
  Node file("Global");
  for (const ListCase& c : cases)
    file.StoreAt(c.key, c.written);
  Node merged("Global");
  Util::Config::CombineSections(merged, BuildDefaultSettings(), file);
  int warnings = 0;
  for (const ListCase& c : cases)
  {
    EXPECT_EQ(c.merged, merged.Require(c.key).ReadAs<std::string>()) << c.key;
    EXPECT_EQ(c.written, file.Require(c.key).ReadAs<std::string>()) << c.key << ": the file's tree keeps its text";
    if (*c.warning)
    {
      EXPECT_EQ(1, log->CountLogged(c.warning)) << c.key;
      warnings++;
    }
  }
  EXPECT_EQ(warnings, log->CountLogged("is not one of its allowed values"));

  // An older file's own rate is migrated at launch from what it says: no warning, no change.
  Node legacy("Global");
  legacy.StoreAt("RefreshRate", "144");
  legacy.StoreAt("ExclusiveRefreshRate", "60");
  Node migrated("Global");
  Util::Config::CombineSections(migrated, BuildDefaultSettings(), legacy);
  EXPECT_EQ("144", migrated.Require("RefreshRate").ReadAs<std::string>());
  EXPECT_EQ("60", migrated.Require("ExclusiveRefreshRate").ReadAs<std::string>());
  EXPECT_EQ(warnings, log->CountLogged("is not one of its allowed values"));

  // The default of a key whose default is off its list is accepted as it is.
  Node defaultRate("Global");
  defaultRate.StoreAt("SoundFreq", "57.6");
  Node again("Global");
  Util::Config::CombineSections(again, BuildDefaultSettings(), defaultRate);
  EXPECT_EQ("57.6", again.Require("SoundFreq").ReadAs<std::string>());
  // A second merge says nothing new.
  Util::Config::CombineSections(again, merged, file);
  EXPECT_EQ(warnings, log->CountLogged("is not one of its allowed values"));
}

// A key is warned about once a process; the keys here are in no other case.
TEST(ConfigClamp, TextThatIsNoNumberTakesTheDefault)
{
  CLogCapture log;
  Node file("Global");
  file.StoreAt("AlphaSortMode", "banana");
  file.StoreAt("PostGlowThreshold", "loud");
  file.StoreAt("InputMouseZDeadZone", "");
  file.StoreAt("PaceAssumePanelHz", ".5e3");
  Node merged("Global");
  Util::Config::CombineSections(merged, BuildDefaultSettings(), file);
  EXPECT_EQ(0, merged.Require("AlphaSortMode").ReadAs<int>());
  EXPECT_EQ(1, log->CountLogged("Settings: AlphaSortMode = banana is not a number; using the default 0."));
  EXPECT_EQ(BuildDefaultSettings().Require("PostGlowThreshold").ReadAs<int>(), merged.Require("PostGlowThreshold").ReadAs<int>());
  EXPECT_EQ(1, log->CountLogged("Settings: PostGlowThreshold = loud is not a number; using the default"));
  EXPECT_EQ(1, log->CountLogged("Settings: InputMouseZDeadZone =  is not a number; using the default 0."));
  EXPECT_EQ(".5e3", merged.Require("PaceAssumePanelHz").ReadAs<std::string>()) << "a decimal may start with its point";
  EXPECT_EQ(3, log->CountLogged("is not a number"));
}
