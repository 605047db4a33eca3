// Covers and thumbnails: both back ends, the choice between them, the PNG decoder's bilinear
// reduction checked against the rule computed here independently, and libwebp's own
// reduction checked against what the full decode reduced bilinearly looks like.

#include "GUI/GuiImageDecode.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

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

// A cover-sized opaque picture whose detail is coarser than a reduction's step, as painted
// cover art is between its edges: a wave in each channel, across, down and diagonally, with
// periods of 64 to 96 pixels and an amplitude of 100.
std::vector<uint8_t> Waves(int w, int h)
{
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  auto wave = [](double position, double period) {
    return static_cast<uint8_t>(std::lround(128.0 + 100.0 * std::sin(2.0 * std::numbers::pi * position / period)));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
      px[0] = wave(x, 64.0);
      px[1] = wave(y, 80.0);
      px[2] = wave(x + y, 96.0);
      px[3] = 255;
    }
  return p;
}

// The fastest encoding of either kind: these pictures are large and only their decoding is
// under test.
std::vector<uint8_t> QuickWebp(const std::vector<uint8_t>& rgba, int w, int h, bool lossless)
{
  WebPConfig config;
  WebPPicture picture;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  std::vector<uint8_t> bytes;
  if (WebPConfigInit(&config) && WebPPictureInit(&picture))
  {
    if (lossless)
      WebPConfigLosslessPreset(&config, 0);
    else
    {
      config.quality = 90.0f;
      config.method = 0;
    }
    picture.use_argb = lossless ? 1 : 0;
    picture.width = w;
    picture.height = h;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (WebPPictureImportRGBA(&picture, rgba.data(), w * 4) && WebPEncode(&config, &picture))
      bytes.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
  }
  WebPMemoryWriterClear(&writer);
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

TEST_F(ImageDecodeTest, PngReductionFollowsTheBilinearRule)
{
  const std::vector<uint8_t> expected = Reference(pixels, kW, kH, 38, 53);
  std::vector<uint8_t> image;
  int w = 0, h = 0;
  ASSERT_TRUE(DecodeImageFile(png, 38, image, w, h));
  ASSERT_EQ(w, 38);
  ASSERT_EQ(h, 53); // 140 * 38 / 100 = 53.2
  ASSERT_EQ(image.size(), expected.size());
  for (size_t i = 0; i < image.size(); ++i)
    ASSERT_LE(std::abs(int(image[i]) - int(expected[i])), 1) << "byte " << i;
}

// libwebp reduces a WebP cover while decoding it, each output pixel the average of the
// source area it covers (2.6 pixels square here); the full-size decode reduced bilinearly,
// sampled at the same centres, is how covers looked before. On waves of amplitude A and
// period P the two filters part by about A (2 pi / P)^2 (2.6^2 / 24 + 1 / 8), under 0.4 at
// A = 100 and P = 64, plus a step of rounding on each side: a worst value 2 off allows that
// (1 is measured). Sampling half a source pixel off, or the nearest pixel instead of the
// bilinear blend, would already put values 7 off; a changed size or aspect fails outright.
// A lossy cover parts further where the encoder's ringing is: its colour planes are stored
// at half resolution, and libwebp averages them straight to the output instead of first
// enlarging them with its own filter, and blue carries about twice a colour plane's
// difference. There single values may be up to 10 off (4 %, 7 measured) and the mean must
// stay within 1 (0.6 measured); half a source pixel off would make it 2.4.
TEST(ImageScaleTest, ReducedWebpCoversLookAsTheFullDecodeReducedBilinearly)
{
  constexpr int kCoverW = 1000;
  constexpr int kCoverH = 1400;
  constexpr int kShownW = 384;
  const std::vector<uint8_t> waves = Waves(kCoverW, kCoverH);
  struct Case
  {
    const char* name;
    std::vector<uint8_t> file;
    int worst;
    double mean;
  };
  const Case cases[] = {
    {"lossless", QuickWebp(waves, kCoverW, kCoverH, true), 2, 0.5},
    {"lossy", QuickWebp(waves, kCoverW, kCoverH, false), 10, 1.0},
  };
  CTempDir dir;
  for (const Case& c : cases)
  {
    const std::string path = dir.File(std::string(c.name) + ".webp");
    Write(path, c.file);
    std::vector<uint8_t> full;
    int fullW = 0, fullH = 0;
    ASSERT_TRUE(DecodeImageFile(path, 0, full, fullW, fullH)) << c.name;
    ASSERT_EQ(fullW, kCoverW);
    ASSERT_EQ(fullH, kCoverH);
    const int shownH = ScaledHeight(kCoverW, kCoverH, kShownW);
    std::vector<uint8_t> before;
    ScaleRgbaBilinear(full.data(), fullW, fullH, kShownW, shownH, before);

    std::vector<uint8_t> image;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeImageFile(path, kShownW, image, w, h)) << c.name;
    ASSERT_EQ(w, kShownW) << c.name;
    ASSERT_EQ(h, 538) << c.name;
    ASSERT_EQ(image.size(), before.size()) << c.name;
    int worst = 0;
    size_t worstAt = 0;
    double sum = 0.0;
    for (size_t i = 0; i < image.size(); ++i)
    {
      const int difference = std::abs(int(image[i]) - int(before[i]));
      sum += difference;
      if (difference > worst)
      {
        worst = difference;
        worstAt = i;
      }
    }
    EXPECT_LE(worst, c.worst) << c.name << ": pixel " << worstAt / 4 % kShownW << "," << worstAt / 4 / kShownW
                              << " channel " << worstAt % 4 << " is " << int(image[worstAt]) << ", was "
                              << int(before[worstAt]);
    EXPECT_LE(sum / static_cast<double>(image.size()), c.mean) << c.name;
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
