// The compositor in a window of its own under the validation layer: its pictures against
// the CPU model of the placement, filtering and blending rules.

#include "Render/WindowFixture.h"

#include <cmath>

namespace
{
  // Uses the same packing as the post test, with red in the lowest byte and alpha in the highest.
  uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

  // Sharp cells of unrelated colours, some transparent: every texel differs from its neighbours.
  void FillCells(TileGenBuffer& layer, uint32_t seed, bool holes)
  {
    for (uint32_t y = 0; y < TileGenBuffer::Height; y++)
    {
      for (uint32_t x = 0; x < TileGenBuffer::Width; x++)
      {
        // Mixes x, y and the seed into a hash whose low three bytes give red, green and blue, so
        // neighbouring texels differ and so do the two layers.
        uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        // Clear texels keep a red value under alpha 0, so a blend that ignored alpha would show
        // red. With seed 4, texel (0, 0) is clear because (0 + 0 + 4) % 4 is 0.
        bool clear = holes && ((x / 3 + y / 5 + seed) % 4 == 0);
        layer.pixels[y * TileGenBuffer::Width + x] = clear ? Rgba(h & 0xFF, 0, 0, 0) : Rgba(h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF, 255);
      }
    }
  }

  // Gradients with blocks, opaque or with transparent blocks: smooth enough to filter.
  void FillSmooth(TileGenBuffer& layer, bool holes)
  {
    for (uint32_t y = 0; y < TileGenBuffer::Height; y++)
    {
      for (uint32_t x = 0; x < TileGenBuffer::Width; x++)
      {
        bool clear = holes && ((x / 24 + y / 24) % 3 == 0);
        uint32_t block = ((x / 16 + y / 16) % 2) * 200;
        // Red ramps with x and reaches 255 at x = 511. Green ramps with y and reaches 255 at y =
        // 383. Blue alternates between 0 and 200 in 16-pixel squares, and holes fall on 24-pixel
        // blocks where (x / 24 + y / 24) % 3 is 0.
        layer.pixels[y * TileGenBuffer::Width + x] =
            Rgba(x * 255 / 511, y * 255 / 383, block, clear ? 0 : 255);
      }
    }
  }

  void Fill(TileGenBuffer& layer, uint32_t colour) { layer.pixels.fill(colour); }

  Model::Image LayerModel(const std::shared_ptr<TileGenBuffer>& layer) { return Model::FromTileLayer(layer->pixels.data()); }
}

class Vulkan2DTest : public WindowFixture
{
protected:
  // Works on a copy of params so the layer switches can be set per call, and converts both layers
  // from their current pixels each time.
  Model::Image Expected(const Model::CompositeParams& params, bool drawBottom = true, bool drawTop = true)
  {
    Model::Image b = LayerModel(bottom), t = LayerModel(top);
    Model::CompositeParams p = params;
    p.drawBottom = drawBottom;
    p.drawTop = drawTop;
    return Model::Composite(p, &b, &t);
  }
};

TEST_F(Vulkan2DTest, NativeLayersAreExact)
{
  ASSERT_TRUE(Open(496, 384));
  FillCells(*bottom, 1, false);
  FillCells(*top, 2, true);
  Set("UpscaleMode", "3");  // a native rectangle samples nearest whatever the setting
  ASSERT_TRUE(StartCompositor());
  EXPECT_EQ(compositor->Margin(), 2);
  EXPECT_EQ(compositor->UpscaleMode(), 0);
  Frame(true);
  Model::Image shot = Screenshot(true);
  Model::CompositeParams p;
  Difference d = Compare(shot, Expected(p));
  EXPECT_LE(d.levels, 1) << "at " << d.x << "," << d.y;
  // The margin keeps the clear colour at every edge of the game rectangle.
  EXPECT_EQ(shot.At(1, 100).r + shot.At(1, 100).g + shot.At(1, 100).b, 0.0f);
  // Row 383 is the last in the window, so the bottom edge is checked as well as the left one.
  EXPECT_EQ(shot.At(200, 383).r + shot.At(200, 383).g + shot.At(200, 383).b, 0.0f);
}

TEST_F(Vulkan2DTest, FiltersFollowTheModel)
{
  ASSERT_TRUE(Open(992, 768));
  FillSmooth(*bottom, false);
  FillSmooth(*top, true);
  // 992 x 768 is twice 496 x 384, so each texel covers a 2 x 2 block and the filters have work to
  // do. Nearest mode is held to 1 level and the others to 4.
  ASSERT_TRUE(StartCompositor(0, 0, 992, 768, 2));
  Frame(true);
  struct Case
  {
    const char* mode;
    int tolerance;
  } cases[] = { { "0", 1 }, { "1", 4 }, { "2", 4 }, { "3", 4 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mode);
    Set("UpscaleMode", c.mode);
    Model::Image shot = Screenshot();
    Model::CompositeParams p;
    p.windowWidth = 992;
    p.windowHeight = 768;
    p.xRes = 992;
    p.yRes = 768;
    // Turns the mode string into the number the model takes, so the compositor and the model get
    // the same mode.
    p.upscaleMode = atoi(c.mode);
    Difference d = Compare(shot, Expected(p));
    EXPECT_LE(d.levels, c.tolerance) << "at " << d.x << "," << d.y;
  }
}

// Whatever weights the filter uses, all of them fall on one colour, and the test expects an exact
// match even at this uneven scale.
TEST_F(Vulkan2DTest, BicubicOnAConstantLayerIsExact)
{
  ASSERT_TRUE(Open(700, 500));
  Fill(*bottom, Rgba(37, 150, 222, 255));
  Fill(*top, 0);
  Set("UpscaleMode", "3");
  // The rectangle runs from 40 to 660 across and from 30 to 470 down, inside the 700 x 500 window.
  ASSERT_TRUE(StartCompositor(40, 30, 620, 440, 3));
  Model::Image shot = Screenshot(true);
  Model::CompositeParams p;
  p.windowWidth = 700;
  p.windowHeight = 500;
  p.xOffset = 40;
  p.yOffset = 30;
  p.xRes = 620;
  p.yRes = 440;
  p.upscaleMode = 3;
  Difference d = Compare(shot, Expected(p));
  EXPECT_EQ(d.levels, 0) << "at " << d.x << "," << d.y;
}

TEST_F(Vulkan2DTest, PlacementFollowsTheSettingsAndTheDrawCalls)
{
  ASSERT_TRUE(Open(640, 420));
  FillCells(*bottom, 3, false);
  FillCells(*top, 4, true);
  // 992 x 768 would not fit; a 496 x 384 rectangle keeps nearest sampling exact.
  ASSERT_TRUE(StartCompositor(100, 10, 496, 384));
  Frame(true);
  struct Case
  {
    const char* name;
    bool wideBackground, wideScreen, drawBottom, drawTop;
  } cases[] = {
    { "both layers", false, false, true, true },     { "no top layer", false, false, true, false },
    { "no bottom layer", false, false, false, true }, { "wide background", true, false, true, true },
    { "wide screen", false, true, true, true },
  };
  // Both wide settings are written for every case, so each case starts from its own values and not
  // from the previous case's.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Set("WideBackground", c.wideBackground ? "true" : "false");
    Set("WideScreen", c.wideScreen ? "true" : "false");
    // The same layer switches go to the screenshot and to Expected, so both leave out the same
    // layer.
    Model::Image shot = Screenshot(false, c.drawBottom, c.drawTop);
    Model::CompositeParams p;
    p.windowWidth = 640;
    p.windowHeight = 420;
    p.xOffset = 100;
    p.yOffset = 10;
    p.wideBackground = c.wideBackground;
    p.wideScreen = c.wideScreen;
    Difference d = Compare(shot, Expected(p, c.drawBottom, c.drawTop));
    EXPECT_LE(d.levels, 1) << "at " << d.x << "," << d.y;
  }
}

TEST_F(Vulkan2DTest, NothingIsDrawnBeforeTheFirstUpload)
{
  ASSERT_TRUE(Open(320, 240));
  FillCells(*bottom, 5, false);
  ASSERT_TRUE(StartCompositor());
  // No frame has been drawn, so the whole window must be black with full alpha.
  Model::Image shot = Screenshot(false);
  Model::Image black(320, 240, { 0, 0, 0, 1 });
  EXPECT_EQ(Compare(shot, black).levels, 0);
}

TEST_F(Vulkan2DTest, ARectangleOutsideTheWindowDrawsNothing)
{
  ASSERT_TRUE(Open(320, 240));
  FillCells(*bottom, 6, false);
  FillCells(*top, 7, false);
  // The rectangle starts at x = 400, past the right edge of the 320-pixel window.
  ASSERT_TRUE(StartCompositor(400, 0, 496, 384));
  Model::Image shot = Screenshot(true);
  Model::Image black(320, 240, { 0, 0, 0, 1 });
  EXPECT_EQ(Compare(shot, black).levels, 0);
}

TEST_F(Vulkan2DTest, AResizedSwapchainStartsFromUndefinedImages)
{
  ASSERT_TRUE(Open(320, 240));
  FillCells(*bottom, 8, false);
  FillCells(*top, 9, true);
  ASSERT_TRUE(StartCompositor(0, 0, 320, 240, 0));
  for (int i = 0; i < 4; i++)
    Frame(i == 0);
  PlatformWindow::SetSize(window, 400, 300);
  ASSERT_TRUE(presenter->RecreateSwapchain());
  ASSERT_EQ(presenter->GetExtent().width, 400u);
  // The fixture's own size is updated so that Screenshot reads the new 400 x 300 picture.
  m_width = 400;
  m_height = 300;
  Model::Image shot = Screenshot();
  EXPECT_EQ(shot.width, 400u);
}
