// The splash over a real window of an X display, read back from the screen, and the
// display list of that display.

#include "OSD/PlatformWindow.h"
#include "Session/Displays.h"
#include "Session/StartupSplash.h"
#include "Session/WindowModes.h"
#include "Core/Config.h"
#include "Support/Command.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdio>
#include <string>

namespace
{
  // The colour of one screen pixel as ImageMagick reads it from the root window.
  bool ScreenPixel(int x, int y, int& r, int& g, int& b)
  {
    const std::string command = "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
      return false;
    char line[256];
    bool found = false;
    while (fgets(line, sizeof(line), pipe))
      if (sscanf(line, "%*d,%*d: (%d,%d,%d", &r, &g, &b) == 3)
        found = true;
    pclose(pipe);
    return found;
  }

  class SplashWindowTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_TRUE(PlatformInit(PlatformInitVideo));
      PlatformWindowDesc desc;
      desc.title = "owner";
      desc.width = 320;
      desc.height = 240;
      desc.flags = PlatformWindowHidden;
      owner = PlatformWindow::Create(desc);
      ASSERT_NE(owner, nullptr);
    }
    void TearDown() override
    {
      CloseStartupSplash();
      PlatformWindow::Destroy(owner);
      PlatformShutdown();
    }
    PlatformWindow* owner = nullptr;
    CLogCapture log;
  };
}

TEST_F(SplashWindowTest, TheArtworkCoversItsSquareInTheMiddleOfTheScreen)
{
  ASSERT_TRUE(ShowStartupSplash(*owner, false));
  EXPECT_TRUE(ShowStartupSplash(*owner, false));  // already shown
  EXPECT_TRUE(log->Logged("Splash: 669x669 at (625,205) in work area (0,0 1920x1080)."));

  const std::vector<uint8_t> artwork = LoadSplashArtwork();
  int width = 0, height = 0;
  uint8_t* pixels = WebPDecodeRGBA(artwork.data(), artwork.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  const uint8_t* centre = pixels + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
  const int cr = centre[0], cg = centre[1], cb = centre[2];
  const uint8_t* corner = pixels;
  const int kr = corner[0], kg = corner[1], kb = corner[2];
  WebPFree(pixels);

  int r = 0, g = 0, b = 0;
  ASSERT_TRUE(ScreenPixel(960, 540, r, g, b));
  EXPECT_NEAR(r, cr, 12);
  EXPECT_NEAR(g, cg, 12);
  EXPECT_NEAR(b, cb, 12);
  // The top left of the square is the artwork's corner colour.
  ASSERT_TRUE(ScreenPixel(627, 207, r, g, b));
  EXPECT_NEAR(r, kr, 12);
  EXPECT_NEAR(g, kg, 12);
  EXPECT_NEAR(b, kb, 12);

  CloseStartupSplash();
  EXPECT_FALSE(StartupSplashShown());
  ASSERT_TRUE(ScreenPixel(960, 540, r, g, b));
  EXPECT_EQ(r + g + b, 0);  // the bare root window again
}

TEST_F(SplashWindowTest, TheDisplayListHasTheOneScreen)
{
  const std::vector<DisplayInfo>& displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].windowsNumber, 1);
  EXPECT_EQ(displays[0].boundsWidth, 1920);
  EXPECT_EQ(displays[0].boundsHeight, 1080);
  EXPECT_TRUE(displays[0].isPrimary);
  EXPECT_EQ(log->CountLogged("Display 1: "), 1);
  EnumerateDisplays();
  EXPECT_EQ(log->CountLogged("Display 1: "), 1);  // logged once per change
}

TEST_F(SplashWindowTest, ThePictureIsPlacedByTheViewportRules)
{
  PlatformWindow::SetSize(owner, 1920, 1080);
  Util::Config::Node config("Global");
  struct Case { bool integer; bool keepAspect; unsigned x, y, width, height; };
  const Case cases[] = {
    { false, true, 262, 0, 1395, 1080 },  // scaled up to the window height
    { true, true, 464, 156, 992, 768 },   // the largest whole multiple that fits
    { false, false, 0, 0, 1920, 1080 },   // stretched
  };
  for (const Case& c : cases)
  {
    config.StoreAt<bool>("IntegerScale", c.integer);
    GameScreenGeometry geometry;
    geometry.width = 496;
    geometry.height = 384;
    ComputeGameViewport(config, owner, geometry, c.keepAspect);
    EXPECT_EQ(geometry.windowWidth, 1920u);
    EXPECT_EQ(geometry.windowHeight, 1080u);
    EXPECT_EQ(geometry.xOffset, c.x) << c.integer << c.keepAspect;
    EXPECT_EQ(geometry.yOffset, c.y) << c.integer << c.keepAspect;
    EXPECT_EQ(geometry.width, c.width) << c.integer << c.keepAspect;
    EXPECT_EQ(geometry.height, c.height) << c.integer << c.keepAspect;
  }
  EXPECT_TRUE(log->HasInfo("Video: integer scaling 2x - visible area 992x768 in a 1920x1080 window."));
}

TEST_F(SplashWindowTest, ExclusiveKindDecisions)
{
  // The X server offers one 1920 x 1080 mode and no 57/58 Hz one, so a fixed arcade rate
  // falls back to the desktop mode; without a request nothing is reserved.
  struct Case
  {
    const char* name;
    float rate;     // ExclusiveRefreshRate (0: absent)
    bool exclusive; // ExclusiveFullscreen
    bool vsync;
    int kind;
    const char* line; // a line the decision logs (null: none of its lines)
  };
  const Case cases[] = {
    { "windowed", 0.0f, false, true, 0, nullptr },
    { "fixed rate without a matching mode", 57.5242f, false, true, 1,
      "Exclusive fullscreen: no usable 57/58 Hz display mode; falling back to G-SYNC/VRR at the desktop mode." },
    { "VRR without a known range", 0.0f, true, true, 1,
      "Exclusive fullscreen: G-SYNC/VRR path; the display timing range is unknown; the panel follows the rate chosen under Presentation cadence." },
    { "VRR with VSync off", 0.0f, true, false, 1,
      "Exclusive fullscreen: VSync is off; G-SYNC/VRR will not hold frames. Enable VSync for a locked refresh rate." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    log->Clear();
    Util::Config::Node config("Global");
    if (c.rate > 0.0f)
      config.StoreAt<float>("ExclusiveRefreshRate", c.rate);
    config.StoreAt<bool>("ExclusiveFullscreen", c.exclusive);
    config.StoreAt<bool>("VSync", c.vsync);
    EXPECT_EQ(c.kind, SelectDisplayAndExclusiveMode(config));
    if (c.line)
    {
      EXPECT_TRUE(log->HasInfo(c.line));
    }
    if (c.kind == 0)
    {
      EXPECT_EQ(log->CountLogged("Exclusive fullscreen:"), 0);
    }
    else
    {
      EXPECT_EQ(log->CountLogged("Exclusive fullscreen: desktop mode 1920x1080@"), 1);
    }
    if (c.rate > 0.0f)
    {
      EXPECT_FLOAT_EQ(c.rate, config["RefreshRate"].ReadAsOr<float>(0.0f));
    }
  }
}

TEST_F(SplashWindowTest, IntegerScalingOfTheConfiguredDisplay)
{
  Util::Config::Node config("Global");
  config.StoreAt<bool>("IntegerScale", true);
  const IntegerScaleInfo info = DescribeIntegerScaling(config);
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(1920, info.displayWidth);
  EXPECT_EQ(1080, info.displayHeight);
  EXPECT_EQ(2, info.factor);
  EXPECT_EQ(1152, info.nextScaledHeight); // three times would need more rows than the panel has
  EXPECT_TRUE(info.integerScaleActive);
}
