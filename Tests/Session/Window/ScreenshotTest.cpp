// The picture inside the program: the board boot program's tile layer (rows alternating
// red and green) run by Kestrel, its screenshot decoded by ImageMagick and compared with a
// model of where the viewport rules put the picture and how the layer is sampled there.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  struct Rgb
  {
    int r = 0, g = 0, b = 0;
  };

  struct Picture
  {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const
    {
      const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
      return { rgb[i], rgb[i + 1], rgb[i + 2] };
    }
  };

  bool ReadPicture(const std::string& path, Picture& picture)
  {
    const CommandResult size = RunCommand("identify -format '%w %h' '" + path + "'");
    if (size.exitCode != 0 || std::sscanf(size.output.c_str(), "%d %d", &picture.width, &picture.height) != 2)
      return false;
    FILE* pipe = popen(("convert '" + path + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    if (!pipe)
      return false;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    const size_t read = std::fread(picture.rgb.data(), 1, picture.rgb.size(), pipe);
    pclose(pipe);
    return read == picture.rgb.size();
  }

  struct ScreenshotCase
  {
    const char* name;
    const char* settings;
    int windowWidth, windowHeight;
    int x, y, width, height; // the game rectangle, y from the top
  };

  void PrintTo(const ScreenshotCase& c, std::ostream* os) { *os << c.name; }

  // The layer's row parity (even rows red, odd rows green) sampled with the layer drawn over
  // the game rectangle moved up by the margin; between rows the filter mixes linearly.
  Rgb Expected(const ScreenshotCase& c, int margin, int y)
  {
    double v = (y - (c.y - margin) + 0.5) * 384.0 / c.height - 0.5;
    v = std::clamp(v, 0.0, 383.0);
    const int row = int(std::floor(v));
    const double f = v - row;
    const double redWeight = (row % 2 == 0 ? 1.0 - f : f);
    return { int(std::lround(255.0 * redWeight)), int(std::lround(255.0 * (1.0 - redWeight))), 0 };
  }

  class ScreenshotTest : public ::testing::TestWithParam<ScreenshotCase>
  {
  };
}

TEST_P(ScreenshotTest, ThePictureSitsWhereTheViewportRulesPutIt)
{
  const ScreenshotCase& c = GetParam();
  CTempDir dir;
  if (!PrepareBootProgramFolder(dir.Path(), std::string("[ Global ]\n") + c.settings))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  const CommandResult run = RunCommand("cd '" + dir.Path().string() +
                                       "' && TSLR_SCREENSHOT_FRAME=3 timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip -benchmark "
                                       "-benchmark-seconds=3 </dev/null");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string shot;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "Data/Screenshots", error))
    shot = entry.path().string();
  ASSERT_FALSE(shot.empty()) << ReadWholeFile((dir.Path() / "Data/Kestrel.log").string());
  Picture picture;
  ASSERT_TRUE(ReadPicture(shot, picture));
  ASSERT_EQ(picture.width, c.windowWidth);
  ASSERT_EQ(picture.height, c.windowHeight);

  // The margin the tile generator overscans, cut off every edge of the game rectangle.
  const int margin = int(c.height / 384.0 * 2.0 + 0.5);
  const int left = c.x + margin, right = c.x + c.width - margin;  // clip columns [left, right)
  const int top = c.y + margin, bottom = c.y + c.height - margin; // clip rows [top, bottom)
  int wrong = 0;
  for (int y = 0; y < picture.height && wrong < 10; ++y)
    for (int x = 0; x < picture.width && wrong < 10; x += (y % 5 == 0 ? 1 : 37))
    {
      const Rgb got = picture.At(x, y);
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      const Rgb want = inside ? Expected(c, margin, y) : Rgb{};
      if (std::abs(got.r - want.r) > 3 || std::abs(got.g - want.g) > 3 || got.b != want.b)
      {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " (picture)" : " (outside)") << " is (" << got.r << ","
                      << got.g << "," << got.b << "), expected (" << want.r << "," << want.g << "," << want.b << ")";
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
  Placements, ScreenshotTest,
  ::testing::Values(
    ScreenshotCase{ "OneToOne", "XResolution = 496\nYResolution = 384\n", 496, 384, 0, 0, 496, 384 },
    ScreenshotCase{ "IntegerScaled", "XResolution = 1920\nYResolution = 1080\nIntegerScale = 1\n", 1920, 1080, 464, 156,
                    992, 768 },
    ScreenshotCase{ "ScaledToTheHeight", "XResolution = 1920\nYResolution = 1080\nIntegerScale = 0\n", 1920, 1080, 262, 0,
                    1395, 1080 }),
  [](const ::testing::TestParamInfo<ScreenshotCase>& param) { return std::string(param.param.name); });
