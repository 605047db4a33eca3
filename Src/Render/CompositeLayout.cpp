/*
 * Computes the compositor's window rectangles from a game geometry given from the bottom-left and
 * turns them into rectangles counted from the window top. ClipRect trims the margin and clamps the
 * result to the window through ClampAxis. ComputeBezelBars then covers the rest of the window
 * around that clip. Intersect works in 64 bits so that sums of position and size cannot wrap.
 */
#include "Render/CompositeLayout.h"

#include <algorithm>

namespace Vulkan3D
{
  namespace
  {
    // A negative start shortens the length; the length stops at the window edge and is
    // never negative.
    void ClampAxis(int32_t& start, int32_t& length, int64_t limit)
    {
      // Example: start -3, length 10 and limit 100 give start 0 and length 7.
      if (start < 0)
      {
        length += start;
        start = 0;
      }
      if (static_cast<int64_t>(start) + length > limit)
        length = static_cast<int32_t>(limit - start);
      if (length < 0)
        length = 0;
    }
  }

  int32_t ComputeMargin(int32_t yRes)
  {
    // Rounds to nearest: a yRes of 384 gives 2, and 1080 gives 5.625 + 0.5, truncated to 6.
    return static_cast<int32_t>(static_cast<double>(yRes) / 384.0 * 2.0 + 0.5);
  }

  PixelRect GameRect(const GameGeometry& g, uint32_t windowHeight)
  {
    // Flips y: in a 768-high window, a 384-row game at yOffset 0 starts at y 384.
    return { g.xOffset, static_cast<int32_t>(windowHeight) - g.yOffset - g.yRes, g.xRes, g.yRes };
  }

  PixelRect TileRect(const GameGeometry& g, uint32_t windowHeight)
  {
    PixelRect rect = GameRect(g, windowHeight);
    rect.x -= g.margin;
    rect.y -= g.margin;
    return rect;
  }

  PixelRect ClipRect(const GameGeometry& g, uint32_t windowWidth, uint32_t windowHeight, bool fullWidth)
  {
    PixelRect clip;
    // Moves the top edge down by the margin and takes the margin off both top and bottom, so 384
    // rows with a margin of 2 leave 380.
    clip.y = static_cast<int32_t>(windowHeight) - g.yRes - g.yOffset + g.margin;
    clip.height = g.yRes - 2 * g.margin;
    if (fullWidth)
    {
      clip.x = 0;
      clip.width = static_cast<int32_t>(windowWidth);
    }
    else
    {
      clip.x = g.xOffset + g.margin;
      clip.width = g.xRes - 2 * g.margin;
    }
    ClampAxis(clip.x, clip.width, windowWidth);
    ClampAxis(clip.y, clip.height, windowHeight);
    return clip;
  }

  PixelRect Intersect(const PixelRect& a, const PixelRect& b)
  {
    int64_t x0 = std::max<int64_t>(a.x, b.x);
    int64_t y0 = std::max<int64_t>(a.y, b.y);
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    PixelRect out;
    out.x = static_cast<int32_t>(x0);
    out.y = static_cast<int32_t>(y0);
    // Disjoint rectangles come out with zero size but keep the larger of the two starts as their
    // position.
    out.width = static_cast<int32_t>(std::max<int64_t>(x1 - x0, 0));
    out.height = static_cast<int32_t>(std::max<int64_t>(y1 - y0, 0));
    return out;
  }

  BezelBars ComputeBezelBars(const PixelRect& clip, uint32_t windowWidth, uint32_t windowHeight)
  {
    const int32_t w = static_cast<int32_t>(windowWidth);
    const int32_t h = static_cast<int32_t>(windowHeight);
    const int32_t gx = clip.x, gy = clip.y, gw = clip.width, gh = clip.height;
    BezelBars out;
    auto add = [&](PixelRect r) { out.bars[out.count++] = r; };
    if (gy > 0)
      add({ 0, 0, w, gy });
    if (gy + gh < h)
      add({ 0, gy + gh, w, h - gy - gh });
    // The side bars cover only the clip's rows, since the top and bottom bars already span the
    // full width; a clip of no height leaves the side bars out.
    if (gx > 0 && gh > 0)
      add({ 0, gy, gx, gh });
    if (gx + gw < w && gh > 0)
      add({ gx + gw, gy, w - gx - gw, gh });
    return out;
  }
}
