#pragma once
// A rectangle of the 2048 x 2048 texture sheet written by one texture upload, in texels.

#include <cstdint>

struct TextureRegionUpdate
{
  uint32_t level = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
