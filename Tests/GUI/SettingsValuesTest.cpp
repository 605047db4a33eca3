// Settings files whose CRT values overflowed an int in the CRT section's arithmetic: opened as
// the settings window opens Kestrel.ini, loaded with "Load settings", and merged as a launch
// merges them, then drawn through the Video page and the in-game panel's video section on a
// 1024 x 768 display (SDL's dummy video driver), where integer scaling gives 768 rows. The
// sanitizer pass runs these under UBSan.

#include "Core/Config.h"
#include "Core/IniFile.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiVideoSection.h"
#include "GUI/HeadlessGui.h"
#include "Render/PostSettings.h"
#include "Session/CommandLine.h"
#include "Session/Displays.h"
#include "Session/LaunchSettings.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <fstream>

using Util::Config::Node;

namespace
{
  struct ValuesFile
  {
    const char* name;
    const char* text;
    const char* key;
    int clamped;
  };

  const ValuesFile kFiles[] = {
    {"mask pitch", "PostCRT = 2\nPostScanlines = 360\nPostMaskScale = 1073741824\n", "PostMaskScale", 8},
    {"scanline count", "PostCRT = 2\nPostScanlines = 2796203\nIntegerScale = 1\nFullScreen = 1\n", "PostScanlines",
     1024},
  };

  class SettingsValuesTest : public ::testing::TestWithParam<ValuesFile>
  {
  protected:
    static void SetUpTestSuite()
    {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
      videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    static void TearDownTestSuite()
    {
      if (videoUp)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::string WriteFile() const
    {
      const std::string path = dir.File("Kestrel.ini");
      std::ofstream(path) << GetParam().text;
      return path;
    }

    // Both pages over the tree, a few frames each; the values must come out of it clamped.
    void DrawPages(Node& tree)
    {
      if (std::string(GetParam().key) == "PostScanlines")
      {
        // The hint that multiplies the line count by the picture's rows is drawn.
        const IntegerScaleInfo info = DescribeIntegerScaling(tree);
        EXPECT_TRUE(info.valid && info.integerScaleActive);
        EXPECT_EQ(768, info.scaledHeight);
      }
      for (int frame = 0; frame < 3; ++frame)
        gui.Frame([&] { GuiVideoPage(tree, nullptr); });
      for (int frame = 0; frame < 3; ++frame)
        gui.Frame([&] { GuiVideoSection(tree, true); });
      EXPECT_EQ(GetParam().clamped, tree.At(GetParam().key).ReadAs<int>());
    }

    static inline bool videoUp = false;
    CTempDir dir;
    CHeadlessGui gui;
  };
}

TEST_P(SettingsValuesTest, TheSettingsWindowOpensTheFileWithItsValuesClamped)
{
  ASSERT_TRUE(videoUp) << SDL_GetError();
  Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, WriteFile()));
  Node saved("Global");
  Node edited("Global");
  GuiBuildConfigTrees(saved, edited, file);
  EXPECT_EQ(GetParam().clamped, edited.At(GetParam().key).ReadAs<int>());
  DrawPages(edited);
}

TEST_P(SettingsValuesTest, LoadSettingsClampsTheLoadedValues)
{
  ASSERT_TRUE(videoUp) << SDL_GetError();
  Node saved("Global");
  Node edited("Global");
  GuiBuildConfigTrees(saved, edited, Node("Global"));
  ASSERT_TRUE(GuiLoadSettingsFile(edited, WriteFile()));
  EXPECT_EQ(GetParam().clamped, edited.At(GetParam().key).ReadAs<int>());
  DrawPages(edited);
}

TEST_P(SettingsValuesTest, TheLaunchAndTheRendererReadTheClampedValues)
{
  ASSERT_TRUE(videoUp) << SDL_GetError();
  LaunchSettings launch;
  MergeBaseSettings(launch, WriteFile(), CommandLineSettings{});
  Node& session = launch.withCommandLine;
  EXPECT_EQ(GetParam().clamped, session.At(GetParam().key).ReadAs<int>());
  const Vulkan3D::PostSettings post = Vulkan3D::ReadPostSettings(session);
  EXPECT_LE(post.scanlines, 1024);
  EXPECT_LE(post.maskScale, 8);
  DrawPages(session);
}

INSTANTIATE_TEST_SUITE_P(DamagedFiles, SettingsValuesTest, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<ValuesFile>& param) {
                           return param.index == 0 ? std::string("MaskPitch") : std::string("ScanlineCount");
                         });
