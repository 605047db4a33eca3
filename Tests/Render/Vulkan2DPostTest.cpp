// Post-processing on flat fields: the picture fills a 256 x 256 window (the game
// rectangle reaches past every edge by more than the margin), so every level of the glow
// chain holds the same colour and each formula can be checked on its own.

#include "Render/WindowFixture.h"

namespace
{
  // Packs one pixel with red in the lowest byte and alpha in the highest; Rgba(200, 120, 60, 255)
  // gives 0xFF3C78C8, and Flat unpacks the bytes in the same order.
  uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
}

class Vulkan2DPostTest : public WindowFixture
{
protected:
  // Side of the window and of every model image, so a screenshot and Flat(colour) can be compared
  // pixel for pixel.
  static constexpr int kSize = 256;

  void StartFlat(uint32_t colour)
  {
    ASSERT_TRUE(Open(kSize, kSize));
    bottom->pixels.fill(colour);
    top->pixels.fill(0);
    // The rectangle runs from -8 to 264 on both axes, so it covers rows and columns 0 to 255 with
    // 8 pixels to spare on each side.
    ASSERT_TRUE(StartCompositor(-8, -8, kSize + 16, kSize + 16, 0));
    Set("UpscaleMode", "0");
    Frame(true);
  }

  // Each byte is scaled to 0..1, so 200 becomes about 0.784, and alpha is set to 1 whatever the
  // colour's alpha byte holds.
  Model::Image Flat(uint32_t colour) const
  {
    Model::Colour c{ (colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, 1 };
    return Model::Image(kSize, kSize, c);
  }
};

TEST_F(Vulkan2DPostTest, FormulasOnAFlatField)
{
  const uint32_t colour = Rgba(200, 120, 60, 255);
  StartFlat(colour);
  // Pairs the string settings sent to the compositor with model parameters that must mean the same
  // thing, plus a tolerance in levels out of 255.
  struct Case
  {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    Model::PostParams params;
    int tolerance;
  };
  // Starts from default model parameters and lets a case change only the fields it names.
  auto params = [](auto f) {
    Model::PostParams p;
    f(p);
    return p;
  };
  // Percent settings become fractions in the model: PostGain "190" is gain 1.9 and
  // PostMaskIntensity "80" is maskIntensity 0.8. FXAA gets tolerance 0 because a flat field has no
  // edges for it to soften.
  std::vector<Case> cases = {
    { "FXAA leaves flat areas alone", { { "PostFXAA", "true" } }, params([](Model::PostParams& p) { p.fxaa = true; }), 0 },
    { "scanlines",
      { { "PostCRT", "1" }, { "PostGain", "100" } },
      params([](Model::PostParams& p) { p.crtMode = 1; }),
      2 },
    { "scanlines over 100 lines at full intensity",
      { { "PostCRT", "1" }, { "PostScanlines", "100" }, { "PostScanlineIntensity", "100" }, { "PostGain", "100" } },
      params([](Model::PostParams& p) {
        p.crtMode = 1;
        p.scanlines = 100;
        p.scanlineIntensity = 1;
      }),
      2 },
    { "gain compresses highlights",
      { { "PostCRT", "1" }, { "PostScanlineIntensity", "0" }, { "PostGain", "190" } },
      params([](Model::PostParams& p) {
        p.crtMode = 1;
        p.scanlineIntensity = 0;
        p.gain = 1.9f;
      }),
      2 },
    { "aperture grille",
      { { "PostCRT", "2" }, { "PostMaskType", "0" }, { "PostScanlineIntensity", "0" }, { "PostGain", "100" } },
      params([](Model::PostParams& p) {
        p.crtMode = 2;
        p.maskType = 0;
        p.scanlineIntensity = 0;
      }),
      2 },
    { "slot mask at scale 3",
      { { "PostCRT", "2" }, { "PostMaskType", "1" }, { "PostMaskScale", "3" }, { "PostMaskIntensity", "80" },
        { "PostScanlineIntensity", "0" }, { "PostGain", "100" } },
      params([](Model::PostParams& p) {
        p.crtMode = 2;
        p.maskType = 1;
        p.maskScale = 3;
        p.maskIntensity = 0.8f;
        p.scanlineIntensity = 0;
      }),
      2 },
    { "dot triad with scanlines and gain",
      { { "PostCRT", "2" }, { "PostMaskType", "2" } },
      params([](Model::PostParams& p) {
        p.crtMode = 2;
        p.maskType = 2;
        p.gain = 1.9f;
      }),
      2 },
    { "glow",
      { { "PostGlow", "40" }, { "PostGlowThreshold", "20" } },
      params([](Model::PostParams& p) {
        p.glowStrength = 0.4f;
        p.glowThreshold = 20;
      }),
      2 },
  };
  // Adds one case for each colour mode from 1 to 5; names is indexed by mode, so its empty first
  // entry is never used.
  for (int mode = 1; mode <= 5; mode++)
  {
    static const char* names[] = { "", "1", "2", "3", "4", "5" };
    cases.push_back({ "CRT colours", { { "CRTcolors", names[mode] } },
                      params([mode](Model::PostParams& p) { p.crtColors = mode; }), 2 });
  }
  // Every setting that any case touches is put back to its default before the case runs, so
  // nothing from the previous case carries over.
  const char* keys[] = { "PostFXAA", "PostCRT", "PostScanlines", "PostScanlineIntensity", "PostMaskType",
                         "PostMaskScale", "PostMaskIntensity", "PostGain", "PostGlow", "PostGlowThreshold", "CRTcolors" };
  Util::Config::Node defaults = BuildDefaultSettings();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (const char* key : keys)
      Set(key, defaults[key].ReadAs<std::string>());
    for (const auto& [key, value] : c.settings)
      Set(key, value);
    Model::Image shot = Screenshot();
    // Every case here must switch post-processing on; OutOfRangeColourModesLeavePostProcessingOff
    // checks the opposite.
    EXPECT_TRUE(compositor->PostProcessingOn());
    Model::Image expected = Model::Post(Flat(colour), c.params);
    Difference d = Compare(shot, expected);
    // d.levels is held to the case's tolerance, and d.x, d.y name the pixel reported with it.
    EXPECT_LE(d.levels, c.tolerance) << "at " << d.x << "," << d.y;
  }
}

TEST_F(Vulkan2DPostTest, ScanlineProfileIsBrightAtLineBoundaries)
{
  // With white, the red channel equals the scanline factor itself, so there is no colour to divide
  // out.
  StartFlat(Rgba(255, 255, 255, 255));
  Set("PostCRT", "1");
  Set("PostScanlines", "64");
  Set("PostScanlineIntensity", "100");
  Set("PostGain", "100");
  Model::Image shot = Screenshot();
  // 64 lines over 256 rows, 4 rows each: the beam (cos squared of v x lines x pi) is
  // brightest where v x lines is whole and darkest half-way between.
  for (int line = 0; line < 64; line += 9)
  {
    for (int row = 0; row < 4; row++)
    {
      int y = line * 4 + row;
      EXPECT_NEAR(shot.At(100, y).r, Model::ScanlineFactor((y + 0.5f) / 256.0f, 64, 256, 1.0f), 2.0f / 255) << y;
    }
    // Row 0 of a line lies next to its boundary and row 2 near its middle, so row 0 must be
    // brighter by more than half the full range.
    EXPECT_GT(shot.At(100, line * 4).r, shot.At(100, line * 4 + 2).r + 0.5f) << line;
  }
}

TEST_F(Vulkan2DPostTest, OutOfRangeColourModesLeavePostProcessingOff)
{
  const uint32_t colour = Rgba(10, 200, 90, 255);
  StartFlat(colour);
  // Both values fall outside the modes 1 to 5 that FormulasOnAFlatField switches on.
  for (const char* value : { "6", "-1" })
  {
    SCOPED_TRACE(value);
    Set("CRTcolors", value);
    Model::Image shot = Screenshot();
    EXPECT_FALSE(compositor->PostProcessingOn());
    // Zero levels: with post-processing off, the picture is the flat field unchanged.
    EXPECT_EQ(Compare(shot, Flat(colour)).levels, 0);
  }
}

TEST_F(Vulkan2DPostTest, GlowWithoutLevelsAddsNothing)
{
  // The test expects a 1 x 1 picture to leave the glow chain no level to build, so even full
  // strength with threshold 0 must leave the pixel at 250.
  ASSERT_TRUE(Open(1, 1));
  bottom->pixels.fill(Rgba(250, 250, 250, 255));
  top->pixels.fill(0);
  // The rectangle runs from -8 to 9 on each axis, so it covers the single pixel with room to
  // spare.
  ASSERT_TRUE(StartCompositor(-8, -8, 17, 17, 0));
  Set("PostGlow", "100");
  Set("PostGlowLevels", "8");
  Set("PostGlowThreshold", "0");
  Model::Image shot = Screenshot(true);
  // Asserted first so that At(0, 0) is never read from an image of another size.
  ASSERT_EQ(shot.width, 1u);
  EXPECT_NEAR(shot.At(0, 0).r, 250 / 255.0f, 1.0f / 255);
}

// Each frame's glow chain writes levels that the other frame in flight's post pass may
// still be sampling: the frames run one after another under synchronization validation
// without a message, across a resize that rebuilds the post target.
TEST_F(Vulkan2DPostTest, GlowChainOnConsecutiveFramesWaitsForTheOtherFramesReads)
{
  ASSERT_TRUE(Open(96, 64));
  bottom->pixels.fill(Rgba(250, 240, 200, 255));
  top->pixels.fill(0);
  ASSERT_TRUE(StartCompositor());
  Set("PostGlow", "60");
  Set("PostGlowLevels", "4");
  Set("PostGlowThreshold", "10");
  // Only the first frame passes true, as the other tests do for their first frame.
  for (int i = 0; i < 6; ++i)
    Frame(i == 0);
  ASSERT_TRUE(compositor->PostProcessingOn());
  PlatformWindow::SetSize(window, 128, 80);
  presenter->RecreateSwapchain();
  for (int i = 0; i < 6; ++i)
    Frame(false);
  // A width of 128 confirms that the six frames after the resize ran at the new size.
  EXPECT_EQ(presenter->GetExtent().width, 128u);
}
