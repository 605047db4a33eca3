// A windowed game's size fitted to the display's usable area, keeping the picture's shape.

#include "Session/WindowModes.h"

#include <gtest/gtest.h>

TEST(WindowFitTest, SizesKeepTheirShapeWithinTheArea)
{
  struct Case
  {
    unsigned width, height;
    int areaWidth, areaHeight;
    unsigned fittedWidth, fittedHeight;
  };
  const Case cases[] = {
    { 1280, 960, 1280, 800, 1066, 800 },   // too tall: the height decides
    { 1280, 960, 1920, 1080, 1280, 960 },  // fits: unchanged
    { 2560, 1080, 1920, 1040, 1920, 810 }, // too wide: the width decides
    { 496, 384, 496, 384, 496, 384 },      // exactly the area
    { 1280, 960, 0, 0, 1280, 960 },        // no area known: unchanged
    { 1280, 960, 1280, 30, 40, 30 },
  };
  for (const Case& c : cases)
  {
    unsigned width = c.width, height = c.height;
    FitSizeToArea(width, height, c.areaWidth, c.areaHeight);
    EXPECT_EQ(width, c.fittedWidth) << c.width << "x" << c.height << " in " << c.areaWidth << "x" << c.areaHeight;
    EXPECT_EQ(height, c.fittedHeight) << c.width << "x" << c.height << " in " << c.areaWidth << "x" << c.areaHeight;
  }
}
