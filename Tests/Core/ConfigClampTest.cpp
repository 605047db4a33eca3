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
    {"InputDigitalSensitivity", "-3", "100"},
    {"CutDistanceScale", "1e30", "64"},
    {"CameraCutAngleDegrees", "0.25", "1"},
  };

  // Values within their limits, or of keys without distinct limits, pass unchanged.
  const ClampCase kKept[] = {
    {"PostGlow", "55", "55"},
    {"XResolution", "123456", "123456"},
    {"BezelBrightness", "10", "10"},
    {"CutDistanceScale2", "1e30", "1e30"},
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
