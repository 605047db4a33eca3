// What the compositor draws over the picture (bezel bars, light-gun border, crosshairs),
// the captures' points in the frame, and the frosted-glass backdrop.

#include "Render/WindowFixture.h"
#include "Core/DataPath.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/Command.h"

#include <cmath>
#include <filesystem>

namespace
{
  // Tests what the compositor draws over the game picture: the bezel in the side bars, the
  // light-gun border, the crosshairs, and the thumbnail and screenshot captures. The fixture opens
  // a window, fills the two tile layers and starts the compositor. Each test then takes a
  // screenshot and compares it with a CPU model built from those same layer pixels and the same
  // settings. Settings set before StartCentred or Open apply to that start, and some are picked up
  // again on later frames. Each loop pass that reopens the window first calls Close.
  uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

  // With holes set, every other 32x32 block is fully transparent: at (10,10) the sum is 0, so
  // alpha is 0, while at (40,10) it is 1, so the pixel is opaque. Channels wrap through the 0xFF
  // mask, so x=40 gives red 280&255=24.
  void FillBlocks(TileGenBuffer& layer, bool holes)
  {
    for (uint32_t y = 0; y < TileGenBuffer::Height; y++)
      for (uint32_t x = 0; x < TileGenBuffer::Width; x++)
      {
        bool clear = holes && ((x / 32 + y / 32) % 2 == 0);
        layer.pixels[y * TileGenBuffer::Width + x] = Rgba((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF, clear ? 0 : 255);
      }
  }

  // A bezel image written by ImageMagick: a gradient, optionally half transparent.
  std::string MakeBezel(const CTempDir& temp, const std::string& size, bool halfAlpha)
  {
    // The path is single-quoted for the shell, and PNG32 forces 8-bit RGBA output even when alpha
    // is off. A failed convert only records a failure; the path is still returned.
    std::string path = temp.File("bezel-" + size + ".png");
    std::string alpha = halfAlpha ? " -alpha set -channel A -evaluate set 50% +channel" : "";
    CommandResult r = RunCommand("convert -size " + size + " gradient:orange-navy" + alpha + " PNG32:'" + path + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
  }
}

// StartCentred and Centred must agree on the offsets. With 72+496+72=640 and 48+384+48=480, the
// game rectangle leaves bars on all four sides for the bezel to fill.
class Vulkan2DOverlayTest : public WindowFixture
{
protected:
  // A 640 x 480 window with a native-size game rectangle in its middle.
  void StartCentred()
  {
    ASSERT_TRUE(Open(640, 480));
    FillBlocks(*bottom, false);
    FillBlocks(*top, true);
    ASSERT_TRUE(StartCompositor(72, 48, 496, 384));
    Frame(true);
  }

  Model::CompositeParams Centred() const
  {
    Model::CompositeParams p;
    p.windowWidth = 640;
    p.windowHeight = 480;
    p.xOffset = 72;
    p.yOffset = 48;
    return p;
  }

  Model::Image Picture() const
  {
    // Reads the layers as they are now, so it is only meaningful after StartCentred has filled
    // them.
    Model::Image b = Model::FromTileLayer(bottom->pixels.data()), t = Model::FromTileLayer(top->pixels.data());
    return Model::Composite(Centred(), &b, &t);
  }
};

TEST_F(Vulkan2DOverlayTest, BezelFillsOnlyTheBars)
{
  for (bool halfAlpha : { false, true })
  {
    SCOPED_TRACE(halfAlpha ? "half transparent" : "opaque");
    std::string path = MakeBezel(temp, "64x48", halfAlpha);
    Set("BezelMode", "2");
    Set("BezelImage", path);
    Set("BezelBrightness", "150");
    StartCentred();
    EXPECT_TRUE(compositor->BezelLoaded());
    EXPECT_TRUE(log->Logged("Bezel: '" + path + "' loaded (64x48, brightness 150%)."));
    Model::Image shot = Screenshot();
    EXPECT_TRUE(compositor->BezelUploaded());
    Model::Image expected = Picture();
    Model::Image bezel = ReadPng(path);
    // BezelBrightness 150 becomes the factor 1.5, and the bars come from the model's clip of the
    // centred rectangle.
    Model::DrawBezel(expected, bezel, Model::BezelBars(Model::ClipOf(Centred(), false), 640, 480), 1.5f);
    Difference d = Compare(shot, expected);
    EXPECT_LE(d.levels, 4) << "at " << d.x << "," << d.y;
    Close();
  }
}

TEST_F(Vulkan2DOverlayTest, WideScreenKeepsTheBezelOutUntilSwitchedOff)
{
  std::string path = MakeBezel(temp, "32x32", false);
  Set("BezelMode", "2");
  Set("BezelImage", path);
  Set("WideScreen", "true");
  StartCentred();
  // The widescreen check happens at load time. Turning the option off lets one frame load the
  // bezel and the next upload it.
  EXPECT_FALSE(compositor->BezelLoaded());
  EXPECT_TRUE(log->HasInfo("Bezel: not loaded - the widescreen option is on, so there are no side bars to fill."));
  Set("WideScreen", "false");
  Frame(false);
  EXPECT_TRUE(compositor->BezelLoaded());
  Frame(false);
  EXPECT_TRUE(compositor->BezelUploaded());
}

TEST_F(Vulkan2DOverlayTest, BezelsTheDeviceOrTheRingCannotTakeAreRefused)
{
  expectErrors = true;
  struct Case
  {
    int width, height;
    const char* reason;
  } cases[] = { { 16385, 1, "16385x1 is larger than the device's largest image side of" },
                { 4097, 4097, "67141636 bytes of pixels do not fit the 67108864-byte upload slice of one frame" } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.width);
    // ImageMagick refuses sides this long; the program's own PNG writer makes them.
    std::string path = temp.File("big-" + std::to_string(c.width) + ".png");
    std::vector<uint8_t> red(static_cast<size_t>(c.width) * c.height * 4, 0xFF);
    ASSERT_FALSE(WritePngRgba8(path, red.data(), c.width, c.height));
    Set("BezelMode", "2");
    Set("BezelImage", path);
    StartCentred();
    EXPECT_FALSE(compositor->BezelLoaded());
    // The log check matches a prefix, so the device-specific tail of the message does not matter.
    EXPECT_TRUE(log->Logged("Bezel: '" + path + "' cannot be used (" + c.reason)) << log->errors.size();
    Frame(false);
    Frame(false);
    // Two frames after a refusal show that the rejected upload never reached the per-frame ring.
    EXPECT_FALSE(log->Logged("ring buffer exhausted"));
    Close();
  }
}

TEST_F(Vulkan2DOverlayTest, BorderFramesTheWindow)
{
  struct Case
  {
    int width, height;
    const char* borderWidth;
    const char* brightness;
    int drawnWidth;
    float drawnBrightness;
  } cases[] = { { 640, 480, "20", "50", 20, 0.5f }, { 400, 300, "256", "100", 150, 1.0f }, { 320, 240, "8", "0", 8, 0.0f } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.borderWidth);
    Set("SindenBorder", "true");
    Set("SindenBorderWidth", c.borderWidth);
    Set("SindenBorderBrightness", c.brightness);
    ASSERT_TRUE(Open(c.width, c.height));
    bottom->pixels.fill(Rgba(0, 90, 0, 255));
    top->pixels.fill(0);
    ASSERT_TRUE(StartCompositor(0, 0, c.width, c.height, 0));
    Model::Image shot = Screenshot(true);
    Model::CompositeParams p;
    p.windowWidth = c.width;
    p.windowHeight = c.height;
    p.xRes = c.width;
    p.yRes = c.height;
    p.upscaleMode = 0;
    Model::Image layer = Model::FromTileLayer(bottom->pixels.data());
    Model::Image expected = Model::Composite(p, &layer, nullptr);
    Model::DrawBorder(expected, c.drawnWidth, c.drawnBrightness);
    Difference d = Compare(shot, expected);
    EXPECT_LE(d.levels, 1) << "at " << d.x << "," << d.y;
    Close();
  }
}

TEST_F(Vulkan2DOverlayTest, CrosshairsAtTheirAimPoints)
{
  StartCentred();
  struct Case
  {
    const char* name;
    uint32_t mask;
    float x[2], y[2];
    float scale;
  } cases[] = { { "both players", 3, { 200, 420.5f }, { 150, 300 }, 1.0f },
                { "green only, at the edge", 2, { 10, 639 }, { 10, 0 }, 2.0f },
                { "scale 0 counts as 1", 1, { 320, 0 }, { 240, 0 }, 0.0f } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Vulkan3D::CrosshairState& state = compositor->Crosshairs();
    state.enabled = true;
    state.playerMask = c.mask;
    state.scale = c.scale;
    for (int i = 0; i < 2; i++)
    {
      state.x[i] = c.x[i];
      state.y[i] = c.y[i];
    }
    Model::Image shot = Screenshot();
    Model::Image expected = Picture();
    // The ratio is 1 for this 480-high window, so the scale is the case's scale, with 0 replaced
    // by 1.
    float scale = 480.0f / 480.0f * (c.scale > 0 ? c.scale : 1.0f);
    for (int player = 0; player < 2; player++)
      if (c.mask & (1u << player))
        Model::DrawCrosshair(expected, player, c.x[player], c.y[player], scale);
    // Pixels whose centre lies close to an arm's edge may go either way.
    Model::Image masked = shot;
    // Only pixels within 14*scale of an aim point and within 0.75 of an arm's edge are copied from
    // the model. Every other pixel must still match to one level.
    for (uint32_t y = 0; y < 480; y++)
      for (uint32_t x = 0; x < 640; x++)
        for (int player = 0; player < 2; player++)
          if ((c.mask & (1u << player)) && std::fabs(x - c.x[player]) < 14 * scale && std::fabs(y - c.y[player]) < 14 * scale &&
              Model::NearCrosshairEdge(static_cast<int>(x), static_cast<int>(y), c.x[player], c.y[player], scale, 0.75f))
            masked.At(x, y) = expected.At(x, y);
    Difference d = Compare(masked, expected);
    EXPECT_LE(d.levels, 1) << "at " << d.x << "," << d.y;
    // Each drawn crosshair's upper arm has its colour, where it lies inside the window.
    for (int player = 0; player < 2; player++)
      if ((c.mask & (1u << player)) && c.y[player] >= 8 * scale)
      {
        const Model::Colour& tip = shot.At(static_cast<uint32_t>(c.x[player]), static_cast<uint32_t>(c.y[player] - 6 * scale));
        EXPECT_NEAR(player == 0 ? tip.r : tip.g, 1.0f, 1.0f / 255) << player;
      }
  }
  // Disables the crosshairs so the state does not carry into frames drawn after the test.
  compositor->Crosshairs().enabled = false;
}

TEST_F(Vulkan2DOverlayTest, ThumbnailHoldsThePictureAloneAndTheScreenshotEverything)
{
  std::string path = MakeBezel(temp, "16x16", false);
  Set("BezelMode", "2");
  Set("BezelImage", path);
  Set("SindenBorder", "true");
  Set("SindenBorderWidth", "12");
  Set("PostCRT", "1");
  Set("PostGain", "100");
  StartCentred();
  Vulkan3D::CrosshairState& state = compositor->Crosshairs();
  state.enabled = true;
  state.playerMask = 1;
  state.x[0] = 320;
  state.y[0] = 240;
  Model::Image thumbnail;
  Model::Image shot = Screenshot(false, true, true, &thumbnail);
  ASSERT_EQ(thumbnail.width, 480u);
  ASSERT_EQ(thumbnail.height, 360u);

  Model::PostParams post;
  post.crtMode = 1;
  Model::Image picture = Model::Post(Picture(), post);
  // The 640 x 480 frame is 4:3 already: the thumbnail scales all of it, nearest neighbour.
  Model::Image scaled(480, 360);
  // Nearest-neighbour sampling of the 640x480 frame down to 480x360: x=479 samples column 638 and
  // y=359 samples row 478.
  for (uint32_t y = 0; y < 360; y++)
    for (uint32_t x = 0; x < 480; x++)
      scaled.At(x, y) = picture.At(x * 640 / 480, y * 480 / 360);
  Difference d = Compare(thumbnail, scaled);
  EXPECT_LE(d.levels, 2) << "at " << d.x << "," << d.y;

  // The screenshot has the border, the bezel in the bars and the crosshair.
  EXPECT_NEAR(shot.At(3, 200).r, 1.0f, 1.0f / 255);
  EXPECT_NEAR(shot.At(320, 240 - 8).r, 1.0f, 1.0f / 255);
  EXPECT_NEAR(shot.At(320, 240 - 8).g, 0.0f, 1.0f / 255);
  // (30,20) is outside the border but inside the bar, so some bezel colour must show there.
  EXPECT_GT(shot.At(30, 20).r + shot.At(30, 20).g + shot.At(30, 20).b, 0.1f);
}

TEST_F(Vulkan2DOverlayTest, OnlyABezelTheUserChoseMustExist)
{
  // The test skips when the built-in art is installed, because it needs that art to be missing.
  // Mode 1 uses the built-in picture, while mode 2 uses BezelImage.
  const std::string builtIn = DataPath(DataFolder::Assets) + "KestrelBezel.png";
  if (std::filesystem::exists(builtIn))
    GTEST_SKIP() << builtIn << " exists";
  // The built-in art of a first start is not there: one information line, no error.
  Set("BezelMode", "1");
  StartCentred();
  EXPECT_FALSE(compositor->BezelLoaded());
  EXPECT_TRUE(log->HasInfo("Bezel: no backdrop picture at '" + builtIn + "'; the bars stay black."));
  EXPECT_EQ(ErrorCount(), 0);
  Close();

  // A picture of the user's own that cannot be read stays an error.
  expectErrors = true;
  const std::string chosen = temp.File("gone.png");
  Set("BezelMode", "2");
  Set("BezelImage", chosen);
  StartCentred();
  EXPECT_FALSE(compositor->BezelLoaded());
  // A user-chosen file that is missing logs the same "cannot be used" error as the oversized
  // pictures above.
  EXPECT_TRUE(log->Logged("Bezel: '" + chosen + "' cannot be used ("));
  EXPECT_GE(ErrorCount(), 1);
}
