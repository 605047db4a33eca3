// Placement of the layers, the clip and the bezel bars, and the display settings' limits.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Render/CompositeLayout.h"
#include "Render/PostSettings.h"

#include <gtest/gtest.h>

using namespace Vulkan3D;

// The expected margins fit yRes / 384 * 2 rounded to the nearest whole: 1080 gives 5.625, so 6;
// 600 gives 3.125, so 3; 96 gives exactly 0.5, which rounds up to 1.
TEST(CompositeLayout, MarginFollowsTheLineCount)
{
  struct Case
  {
    int32_t yRes, margin;
  } cases[] = { { 384, 2 }, { 1080, 6 }, { 768, 4 }, { 600, 3 }, { 96, 1 }, { 0, 0 } };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeMargin(c.yRes), c.margin) << c.yRes;
}

// Offsets count from the bottom of the window, so the game rectangle's y is h minus the y offset
// minus yRes: 500 - 20 - 384 = 96 in "from the bottom", and 384 + 50 - 768 = -334 when the picture
// is larger than the window. The tile rectangle is the game rectangle moved up and left by the
// margin. The clip is moved down and right by the margin and is two margins smaller.
TEST(CompositeLayout, RectanglesCountFromTheTop)
{
  struct Case
  {
    const char* name;
    GameGeometry geometry;
    uint32_t w, h;
    bool fullWidth;
    // In "full width" the clip spans x 0 to 1920 but keeps the margin rows. In "larger than the
    // window" it is cut to the window, while in "wholly outside" it keeps its x of 1002 with width
    // 0.
    PixelRect game, tiles, clip;
  } cases[] = {
    { "native", { 0, 0, 496, 384, 2 }, 496, 384, false, { 0, 0, 496, 384 }, { -2, -2, 496, 384 }, { 2, 2, 492, 380 } },
    { "centred 1080p",
      { 262, 0, 1395, 1080, 6 },
      1920,
      1080,
      false,
      { 262, 0, 1395, 1080 },
      { 256, -6, 1395, 1080 },
      { 268, 6, 1383, 1068 } },
    { "full width", { 262, 0, 1395, 1080, 6 }, 1920, 1080, true, { 262, 0, 1395, 1080 }, { 256, -6, 1395, 1080 },
      { 0, 6, 1920, 1068 } },
    { "from the bottom", { 10, 20, 496, 384, 2 }, 600, 500, false, { 10, 96, 496, 384 }, { 8, 94, 496, 384 },
      { 12, 98, 492, 380 } },
    { "larger than the window", { -100, -50, 992, 768, 4 }, 496, 384, false, { -100, -334, 992, 768 },
      { -104, -338, 992, 768 }, { 0, 0, 496, 384 } },
    { "wholly outside", { 1000, 0, 496, 384, 2 }, 496, 384, false, { 1000, 0, 496, 384 }, { 998, -2, 496, 384 },
      { 1002, 2, 0, 380 } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GameRect(c.geometry, c.h), c.game);
    EXPECT_EQ(TileRect(c.geometry, c.h), c.tiles);
    EXPECT_EQ(ClipRect(c.geometry, c.w, c.h, c.fullWidth), c.clip);
  }
}

// Rectangles that only touch, at x 10 or at y 10, share no pixel, so their intersection is empty.
TEST(CompositeLayout, IntersectionIsEmptyWhenApart)
{
  EXPECT_EQ(Intersect({ 0, 0, 10, 10 }, { 5, 5, 10, 10 }), (PixelRect{ 5, 5, 5, 5 }));
  EXPECT_TRUE(Intersect({ 0, 0, 10, 10 }, { 20, 0, 10, 10 }).Empty());
  EXPECT_TRUE(Intersect({ 0, 0, 10, 10 }, { 0, 10, 10, 10 }).Empty());
}

// Bars come in the order top, bottom, left, right. The side bars cover only the clip's rows, and
// the right one takes the rest of the width: 1920 - (268 + 1383) = 269. A zero-height clip at y 0
// leaves a single bottom bar covering the whole window.
TEST(CompositeLayout, BezelBarsSurroundTheClip)
{
  BezelBars bars = ComputeBezelBars({ 268, 6, 1383, 1068 }, 1920, 1080);
  ASSERT_EQ(bars.count, 4);
  EXPECT_EQ(bars.bars[0], (PixelRect{ 0, 0, 1920, 6 }));
  EXPECT_EQ(bars.bars[1], (PixelRect{ 0, 1074, 1920, 6 }));
  EXPECT_EQ(bars.bars[2], (PixelRect{ 0, 6, 268, 1068 }));
  EXPECT_EQ(bars.bars[3], (PixelRect{ 1651, 6, 269, 1068 }));

  // A clip filling the window leaves no bar; one filling the width only top and bottom.
  EXPECT_EQ(ComputeBezelBars({ 0, 0, 496, 384 }, 496, 384).count, 0);
  BezelBars wide = ComputeBezelBars({ 0, 6, 1920, 1068 }, 1920, 1080);
  ASSERT_EQ(wide.count, 2);
  EXPECT_EQ(wide.bars[0].height, 6);
  EXPECT_EQ(wide.bars[1].y, 1074);
  // An empty clip row range gives no side bars.
  EXPECT_EQ(ComputeBezelBars({ 10, 0, 10, 0 }, 100, 100).count, 1);
}

// Each test starts from BuildDefaultSettings and overrides single keys, given as strings, through
// Set.
class PostSettingsTest : public ::testing::Test
{
protected:
  Util::Config::Node config = BuildDefaultSettings();
  void Set(const char* key, const char* value) { config.StoreAt<std::string>(key, value); }
};

TEST_F(PostSettingsTest, DefaultsLeavePostProcessingOff)
{
  PostSettings s = ReadPostSettings(config);
  EXPECT_FALSE(s.Enabled());
  EXPECT_FLOAT_EQ(s.gain, 1.0f);
  PostPushConstants pc = MakePostPushConstants(s, 1920, 1080, 11);
  EXPECT_FLOAT_EQ(pc.scanlineCount, 384.0f);
  EXPECT_EQ(pc.glowLevels, 4);
  EXPECT_FLOAT_EQ(pc.resolution[0], 1920.0f);
  EXPECT_FLOAT_EQ(pc.maskScale, 2.0f);
}

// PostGain is read as a percentage, so 190 gives 1.9, but only once PostCRT is set; before that
// the gain stays 1.
TEST_F(PostSettingsTest, GainAppliesOnlyWithTheCrtMode)
{
  Set("PostGain", "190");
  EXPECT_FLOAT_EQ(ReadPostSettings(config).gain, 1.0f);
  Set("PostCRT", "1");
  PostSettings s = ReadPostSettings(config);
  EXPECT_FLOAT_EQ(s.gain, 1.9f);
  EXPECT_TRUE(s.Enabled());
}

// A CRTcolors value out of range on either side falls back to 0 rather than to the nearest end, so
// post-processing stays off. The other keys are limited to their ends: mask scale at least 1, glow
// levels at most 8, glow threshold at most 100, and a negative scanline count still gives 384
// scanlines.
TEST_F(PostSettingsTest, OutOfRangeValuesAreLimited)
{
  struct Case
  {
    const char* key;
    const char* value;
  } cases[] = { { "CRTcolors", "6" }, { "CRTcolors", "-1" } };
  for (const Case& c : cases)
  {
    Util::Config::Node fresh = BuildDefaultSettings();
    fresh.StoreAt<std::string>(c.key, c.value);
    PostSettings s = ReadPostSettings(fresh);
    EXPECT_EQ(s.crtColors, 0) << c.value;
    EXPECT_FALSE(s.Enabled()) << c.value;
  }
  Set("PostMaskScale", "0");
  Set("PostGlowLevels", "12");
  Set("PostGlowThreshold", "150");
  Set("PostScanlines", "-3");
  PostSettings s = ReadPostSettings(config);
  EXPECT_EQ(s.maskScale, 1);
  EXPECT_EQ(s.glowLevels, 8);
  EXPECT_EQ(s.glowThreshold, 100);
  // A 1 x 1 target has one level: no glow level is left to read.
  EXPECT_EQ(MakePostPushConstants(s, 1, 1, 1).glowLevels, 0);
  EXPECT_FLOAT_EQ(MakePostPushConstants(s, 1, 1, 1).scanlineCount, 384.0f);
}

// Border width is limited to 0 to 256, and the brightness percentage to 0 to 100, read as 0 to 1.
TEST_F(PostSettingsTest, BorderLimits)
{
  Set("SindenBorder", "true");
  Set("SindenBorderWidth", "300");
  Set("SindenBorderBrightness", "150");
  BorderSettings b = ReadBorderSettings(config);
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(b.width, 256);
  EXPECT_FLOAT_EQ(b.brightness, 1.0f);
  Set("SindenBorderWidth", "-5");
  Set("SindenBorderBrightness", "0");
  b = ReadBorderSettings(config);
  EXPECT_EQ(b.width, 0);
  EXPECT_FLOAT_EQ(b.brightness, 0.0f);
}
