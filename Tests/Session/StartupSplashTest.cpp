// The splash's placement and its artwork.

#include "Session/StartupSplash.h"

#include <gtest/gtest.h>

#include <webp/decode.h>

TEST(StartupSplash, GeometryOfTheSquareAndOfTheCoveredMonitor)
{
  // Side 644 is centred in the 1920x1040 work area: x=(1920-644)/2=638 and y=(1040-644)/2=198. The
  // line height and margin grow with the side, 13 and 23 here and 27 and 46 at side 1314.
  SplashGeometry g = ComputeSplashGeometry(0, 0, 1920, 1040, 0, 0, 1920, 1080, false);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.side, 644);
  EXPECT_EQ(g.x, 638);
  EXPECT_EQ(g.y, 198);
  EXPECT_EQ(g.width, 644);
  EXPECT_EQ(g.height, 644);
  EXPECT_EQ(g.lineHeight, 13);
  EXPECT_EQ(g.margin, 23);

  g = ComputeSplashGeometry(100, 40, 3840, 2120, 100, 0, 3840, 2160, false);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.side, 1314);
  EXPECT_EQ(g.x, 100 + (3840 - 1314) / 2);
  EXPECT_EQ(g.y, 40 + (2120 - 1314) / 2);
  EXPECT_EQ(g.lineHeight, 27);
  EXPECT_EQ(g.margin, 46);

  // When covering, width, height and x come from the monitor's rectangle, while the side still
  // comes from the work area.
  g = ComputeSplashGeometry(0, 0, 1920, 1040, -1920, 0, 1920, 1080, true);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.x, -1920);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  EXPECT_EQ(g.side, 644);

  // Sizes that are too small are refused, the side is capped at 2048, and an empty work area or an
  // empty covered monitor fails.
  EXPECT_FALSE(ComputeSplashGeometry(0, 0, 1000, 387, 0, 0, 1000, 400, false).ok);  // 0.62 x 387 < 240
  EXPECT_TRUE(ComputeSplashGeometry(0, 0, 1000, 388, 0, 0, 1000, 400, false).ok);
  EXPECT_EQ(ComputeSplashGeometry(0, 0, 8000, 8000, 0, 0, 8000, 8000, false).side, 2048);
  EXPECT_FALSE(ComputeSplashGeometry(0, 0, 0, 1080, 0, 0, 1920, 1080, false).ok);
  EXPECT_FALSE(ComputeSplashGeometry(0, 0, 1920, 1080, 0, 0, 0, 0, true).ok);
}

TEST(StartupSplash, TheArtworkIsAWebPPicture)
{
  const std::vector<uint8_t> artwork = LoadSplashArtwork();
  ASSERT_FALSE(artwork.empty());
  int width = 0, height = 0;
  ASSERT_TRUE(WebPGetInfo(artwork.data(), artwork.size(), &width, &height));
  EXPECT_EQ(width, 512);
  EXPECT_EQ(height, 512);
  // Loading the artwork does not show the splash.
  EXPECT_FALSE(StartupSplashShown());
  CloseStartupSplash();  // closing while hidden does nothing
  EXPECT_FALSE(StartupSplashShown());
}
