// Covers and thumbnails: both back ends, the choice between them, and the bilinear reduction
// checked against the rule computed here independently.

#include "GUI/GuiImageDecode.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace
{
std::vector<uint8_t> Pattern(int w, int h)
{
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = static_cast<uint8_t>(x * 7 + y * 3);
      px[1] = static_cast<uint8_t>(x * x + y * 11);
      px[2] = static_cast<uint8_t>((x ^ y) * 5);
      px[3] = static_cast<uint8_t>(255 - ((x + y) % 64));
    }
  return p;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> LosslessWebp(const std::vector<uint8_t>& rgba, int w, int h)
{
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// The reduction rule written out plainly, in doubles.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, int w, int h, int ow, int oh)
{
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 4);
  auto axis = [](int i, int size, int outSize, int& a, int& b, double& t) {
    const double s = (i + 0.5) * size / outSize - 0.5;
    a = static_cast<int>(std::floor(s));
    t = s - a;
    if (a < 0)
    {
      a = 0;
      t = 0;
    }
    b = std::min(size - 1, a + 1);
  };
  for (int i = 0; i < oh; ++i)
    for (int j = 0; j < ow; ++j)
    {
      int y0, y1, x0, x1;
      double ty, tx;
      axis(i, h, oh, y0, y1, ty);
      axis(j, w, ow, x0, x1, tx);
      for (int c = 0; c < 4; ++c)
      {
        auto at = [&](int y, int x) { return static_cast<double>(src[(static_cast<size_t>(y) * w + x) * 4 + c]); };
        const double top = at(y0, x0) * (1 - tx) + at(y0, x1) * tx;
        const double bottom = at(y1, x0) * (1 - tx) + at(y1, x1) * tx;
        out[(static_cast<size_t>(i) * ow + j) * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
      }
    }
  return out;
}

class DecoderEnv
{
public:
  explicit DecoderEnv(const char* value)
  {
    if (value)
      setenv("TSLR_BOXART_DECODER", value, 1);
    else
      unsetenv("TSLR_BOXART_DECODER");
  }
  ~DecoderEnv() { unsetenv("TSLR_BOXART_DECODER"); }
};

class ImageDecodeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    pixels = Pattern(kW, kH);
    png = dir.File("cover.png");
    webp = dir.File("cover.webp");
    Write(png, EncodePng(pixels.data(), kW, kH, 4));
    Write(webp, LosslessWebp(pixels, kW, kH));
  }
  static constexpr int kW = 100;
  static constexpr int kH = 140;
  CTempDir dir;
  std::vector<uint8_t> pixels;
  std::string png, webp;
};
} // namespace

TEST_F(ImageDecodeTest, UnscaledPicturesComeBackExactlyFromBothFormats)
{
  for (const std::string& path : {png, webp})
  {
    std::vector<uint8_t> image;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeImageFile(path, 0, image, w, h)) << path;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(image, pixels) << path;
    ASSERT_TRUE(DecodeImageFile(path, kW, image, w, h)) << "not wider than the limit";
    EXPECT_EQ(image, pixels);
  }
}

TEST_F(ImageDecodeTest, ReductionFollowsTheBilinearRuleOnBothBackEnds)
{
  const std::vector<uint8_t> expected = Reference(pixels, kW, kH, 38, 53);
  for (const std::string& path : {png, webp})
  {
    std::vector<uint8_t> image;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeImageFile(path, 38, image, w, h));
    ASSERT_EQ(w, 38);
    ASSERT_EQ(h, 53); // 140 * 38 / 100 = 53.2
    ASSERT_EQ(image.size(), expected.size());
    for (size_t i = 0; i < image.size(); ++i)
      ASSERT_LE(std::abs(int(image[i]) - int(expected[i])), 1) << path << " byte " << i;
  }
}

TEST(ImageScaleTest, HeightsRoundToNearestAndNeverReachZero)
{
  EXPECT_EQ(ScaledHeight(1000, 1400, 384), 538);
  EXPECT_EQ(ScaledHeight(2000, 1, 384), 1);
  EXPECT_EQ(ScaledHeight(300, 300, 384), 384);
}

TEST_F(ImageDecodeTest, TheEnvironmentPicksTheBackEnds)
{
  struct Case
  {
    const char* value;
    bool png;
    bool webp;
    bool webpLogged;
  };
  const Case cases[] = {
    {nullptr, true, true, true}, {"", true, true, true},      {"wic", true, false, false},
    {"WIC", true, false, false}, {"webp", false, true, true}, {"Webp", false, true, true},
    {"other", true, true, true},
  };
  for (const Case& c : cases)
  {
    DecoderEnv env(c.value);
    CLogCapture log;
    std::vector<uint8_t> image;
    int w = 0, h = 0;
    EXPECT_EQ(DecodeImageFile(png, 0, image, w, h), c.png) << (c.value ? c.value : "unset");
    EXPECT_FALSE(log->Logged("libwebp")) << "a PNG is never the libwebp decoder's";
    EXPECT_EQ(DecodeImageFile(webp, 0, image, w, h), c.webp) << (c.value ? c.value : "unset");
    EXPECT_EQ(log->HasInfo("Boxart: '" + webp + "' decoded with the bundled libwebp decoder."), c.webpLogged);
  }
}

TEST_F(ImageDecodeTest, BadInputFailsWithoutOutput)
{
  const std::string empty = dir.File("empty.webp");
  const std::string junk = dir.File("junk.webp");
  Write(empty, {});
  Write(junk, std::vector<uint8_t>(300, 0x5A));
  for (const std::string& path : {empty, junk, dir.File("missing.webp"), dir.Path().string()})
  {
    std::vector<uint8_t> image;
    int w = 0, h = 0;
    EXPECT_FALSE(DecodeImageFile(path, 384, image, w, h)) << path;
  }
}

TEST(ImageScaleTest, PeekReadsPngAndWebpSizesOnly)
{
  const std::vector<uint8_t> p = Pattern(5, 3);
  int w = 0, h = 0;
  const std::vector<uint8_t> png = EncodePng(p.data(), 5, 3, 4);
  ASSERT_TRUE(PeekImageSize(png.data(), png.size(), w, h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  const std::vector<uint8_t> webp = LosslessWebp(p, 5, 3);
  ASSERT_TRUE(PeekImageSize(webp.data(), webp.size(), w, h));
  EXPECT_EQ(w, 5);
  const uint8_t junk[30] = {};
  EXPECT_FALSE(PeekImageSize(junk, sizeof junk, w, h));
  EXPECT_FALSE(PeekImageSize(png.data(), 20, w, h));
}
