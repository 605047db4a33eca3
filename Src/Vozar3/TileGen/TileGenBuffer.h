#pragma once
// One finished tile-layer picture, shared by reference counting between the tile
// generator (which draws it) and the 2D renderer (which uploads it).

#include <array>
#include <cstdint>

struct TileGenBuffer
{
  static constexpr uint32_t Width = 512;
  static constexpr uint32_t Height = 384;
  // Columns past this one are never drawn.
  static constexpr uint32_t DrawnWidth = 496;

  // Row-major, pixel (x, y) at Width * y + x. Each pixel is a little-endian RGBA colour:
  // red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; 0 is transparent.
  std::array<uint32_t, Width * Height> pixels{};
};
