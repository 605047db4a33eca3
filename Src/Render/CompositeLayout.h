#pragma once
// Where the compositor puts things in the window: the game rectangle, the tile layers'
// rectangle shifted by the margin, the clip that cuts the margin off the picture and the
// bars around it that the bezel fills. All rectangles count y from the top of the window.

#include <array>
#include <cstdint>

namespace Vulkan3D
{
  struct PixelRect
  {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
  };

  // The game rectangle as Init takes it: offsets from the left and from the bottom edge.
  struct GameGeometry
  {
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t xRes = 496;
    int32_t yRes = 384;
    int32_t margin = 2;
  };

  // The tile generator's picture overscans: 2 lines of 384 are cut off each edge, scaled
  // to the game rectangle's height.
  int32_t ComputeMargin(int32_t yRes);

  PixelRect GameRect(const GameGeometry& geometry, uint32_t windowHeight);
  PixelRect TileRect(const GameGeometry& geometry, uint32_t windowHeight);
  // The margin cut from the game rectangle; fullWidth keeps every column of the window.
  PixelRect ClipRect(const GameGeometry& geometry, uint32_t windowWidth, uint32_t windowHeight, bool fullWidth);
  // The part of a that lies in b; empty rectangles come out with no width or height.
  PixelRect Intersect(const PixelRect& a, const PixelRect& b);

  struct BezelBars
  {
    int count = 0;
    std::array<PixelRect, 4> bars{};
  };
  // The top, bottom, left and right bars around the clip, in that order, the empty ones left out.
  BezelBars ComputeBezelBars(const PixelRect& clip, uint32_t windowWidth, uint32_t windowHeight);
}
