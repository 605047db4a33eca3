/*
 * Turns PNG or WebP bytes, from memory or from a file read whole, into top-to-bottom RGBA8 pixels,
 * optionally reduced to a maximum width. DecodeImageMemory tries the PNG path and then the WebP
 * path, and TSLR_BOXART_DECODER can switch either one off. The file entry points read the file and
 * hand the bytes on. PNGs are decoded at full size and then shrunk by ScaleRgbaBilinear using
 * per-axis tables from AxisTable, while WebPs get their target size passed to the decoder.
 * PeekImageSize reads dimensions from headers alone.
 */
#include "GUI/GuiImageDecode.h"

#include "Core/Logger.h"
#include "Render/Image/ImageCodecs.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <strings.h>
#include <utility>

namespace
{
enum class Backends
{
  Both,
  PngOnly,
  WebpOnly
};

// Read on every call and matched case-insensitively; an unset variable or any other value enables
// both back ends.
Backends ChosenBackends()
{
  const char* value = std::getenv("TSLR_BOXART_DECODER");
  if (value && strcasecmp(value, "wic") == 0)
    return Backends::PngOnly;
  if (value && strcasecmp(value, "webp") == 0)
    return Backends::WebpOnly;
  return Backends::Both;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
  bytes.clear();
  std::error_code error;
  // Missing paths and directories fail here, and the error_code overload keeps filesystem errors
  // from throwing.
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // An empty file and a failed tellg (-1) both fail, so callers never decode zero bytes.
  if (size <= 0)
    return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A short read clears the buffer, so a false return never leaves partial bytes behind.
  if (in.gcount() != size)
  {
    bytes.clear();
    return false;
  }
  return true;
}

bool DecodePngBytes(const uint8_t* bytes, size_t size, int maxWidth, std::vector<uint8_t>& image, int& width,
                    int& height)
{
  std::vector<uint8_t> rgba;
  uint32_t w = 0;
  uint32_t h = 0;
  // Zero-sized results count as failures, so the scaling below never divides by a zero width.
  if (!bytes || size == 0 || !DecodePng(bytes, size, rgba, w, h) || w == 0 || h == 0)
    return false;
  // This only reduces, never enlarges: an 800x1200 PNG with maxWidth 400 becomes 400x600, while a
  // 300-wide one keeps its size.
  if (maxWidth > 0 && static_cast<int>(w) > maxWidth)
  {
    const int outHeight = ScaledHeight(static_cast<int>(w), static_cast<int>(h), maxWidth);
    ScaleRgbaBilinear(rgba.data(), static_cast<int>(w), static_cast<int>(h), maxWidth, outHeight, image);
    width = maxWidth;
    height = outHeight;
    return true;
  }
  image = std::move(rgba);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool DecodeWebpBytes(const uint8_t* bytes, size_t size, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height)
{
  int w = 0;
  int h = 0;
  // WebPGetInfo reads only the headers, which gives the source size needed to pick the target size
  // before decoding.
  if (!bytes || size == 0 || !WebPGetInfo(bytes, size, &w, &h) || w <= 0 || h <= 0)
    return false;
  // libwebp reduces while it decodes, straight into the picture handed on: a full-size
  // picture and the copies of it would cost a cover far more than the decoding itself.
  // The bounded reader still refuses a few bytes of header that declare gigabytes.
  const bool reduce = maxWidth > 0 && w > maxWidth;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  std::string error;
  // A 0x0 target is passed when no reduction is wanted, and maxWidth by ScaledHeight otherwise;
  // the reported size is whatever the decoder produced.
  if (!DecodeWebP(bytes, size, image, outWidth, outHeight, error, reduce ? maxWidth : 0,
                  reduce ? ScaledHeight(w, h, maxWidth) : 0) ||
      outWidth == 0 || outHeight == 0)
    return false;
  width = static_cast<int>(outWidth);
  height = static_cast<int>(outHeight);
  return true;
}

// Builds the source positions and weights of one axis.
void AxisTable(int sourceSize, int outSize, std::vector<int>& first, std::vector<int>& second, std::vector<float>& weight)
{
  first.resize(static_cast<size_t>(outSize));
  second.resize(static_cast<size_t>(outSize));
  weight.resize(static_cast<size_t>(outSize));
  // step is the number of source pixels per output pixel. Output pixel centre i+0.5 maps back to
  // source coordinates, with source centres at integer positions.
  const double step = static_cast<double>(sourceSize) / outSize;
  for (int i = 0; i < outSize; ++i)
  {
    // Source 4 to output 2 gives step 2. For i=0, s=0.5, s0=0 and w=0.5, blending pixels 0 and 1
    // equally; for i=1, s=2.5, blending pixels 2 and 3.
    const double s = (i + 0.5) * step - 0.5;
    int s0 = static_cast<int>(std::floor(s));
    double w = s - s0;
    // When enlarging, s can be negative: step 0.5 with i=0 gives s=-0.25. Clamping to pixel 0 with
    // weight 0 then repeats the edge pixel.
    if (s0 < 0)
    {
      s0 = 0;
      w = 0.0;
    }
    first[static_cast<size_t>(i)] = s0;
    // Clamped so the last source pixel's right neighbour is itself and reads stay inside the row.
    second[static_cast<size_t>(i)] = std::min(sourceSize - 1, s0 + 1);
    weight[static_cast<size_t>(i)] = static_cast<float>(w);
  }
}
} // namespace

int ScaledHeight(int width, int height, int maxWidth)
{
  // Guards the division below; the result is at least 1, so a very wide, short picture still gets
  // one row.
  if (width <= 0)
    return 1;
  // For example, 1000x300 at maxWidth 333 gives 300*333/1000 = 99.9, which rounds to 100.
  const long long scaled = std::llround(static_cast<double>(height) * maxWidth / width);
  return static_cast<int>(std::max(1LL, scaled));
}

void ScaleRgbaBilinear(const uint8_t* source, int width, int height, int outWidth, int outHeight,
                       std::vector<uint8_t>& output)
{
  // The output is sized and zeroed before the input checks, so bad input with valid output sizes
  // yields a transparent black buffer.
  output.assign(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 4, 0);
  if (!source || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
    return;
  std::vector<int> x0, x1, y0, y1;
  std::vector<float> wx, wy;
  // Both tables are built once, so the inner loop only does lookups and three interpolations per
  // channel.
  AxisTable(width, outWidth, x0, x1, wx);
  AxisTable(height, outHeight, y0, y1, wy);
  const size_t stride = static_cast<size_t>(width) * 4;
  uint8_t* out = output.data();
  for (int i = 0; i < outHeight; ++i)
  {
    const uint8_t* row0 = source + static_cast<size_t>(y0[static_cast<size_t>(i)]) * stride;
    const uint8_t* row1 = source + static_cast<size_t>(y1[static_cast<size_t>(i)]) * stride;
    const float fy = wy[static_cast<size_t>(i)];
    for (int j = 0; j < outWidth; ++j)
    {
      const size_t a = static_cast<size_t>(x0[static_cast<size_t>(j)]) * 4;
      const size_t b = static_cast<size_t>(x1[static_cast<size_t>(j)]) * 4;
      const float fx = wx[static_cast<size_t>(j)];
      // All four channels, alpha included, are interpolated the same way without premultiplying;
      // adding 0.5 before truncating rounds to nearest.
      for (size_t c = 0; c < 4; ++c)
      {
        const float top = row0[a + c] + (row0[b + c] - row0[a + c]) * fx;
        const float bottom = row1[a + c] + (row1[b + c] - row1[a + c]) * fx;
        const float value = top + (bottom - top) * fy;
        *out++ = static_cast<uint8_t>(std::clamp(static_cast<int>(value + 0.5f), 0, 255));
      }
    }
  }
}

bool PeekImageSize(const uint8_t* bytes, size_t size, int& width, int& height)
{
  width = height = 0;
  if (!bytes)
    return false;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A PNG has an 8-byte signature, a 4-byte chunk length, and the type at 12..15, which must be
  // IHDR. Width and height follow big-endian at 16 and 20, hence the 24-byte minimum.
  if (size >= 24 && std::equal(kPng, kPng + 8, bytes) && std::equal(bytes + 12, bytes + 16, "IHDR"))
  {
    auto be32 = [&](size_t at) {
      return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
             uint32_t(bytes[at + 3]);
    };
    const uint32_t w = be32(16);
    const uint32_t h = be32(20);
    // Sizes beyond the int range are refused, so the casts below stay positive.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
      return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
  int w = 0;
  int h = 0;
  // Anything that is not a PNG goes to WebPGetInfo, which refuses data it cannot parse as WebP.
  if (WebPGetInfo(bytes, size, &w, &h) && w > 0 && h > 0)
  {
    width = w;
    height = h;
    return true;
  }
  return false;
}

bool DecodeImageMemory(const uint8_t* bytes, size_t size, const std::string& name, int maxWidth,
                       std::vector<uint8_t>& image, int& width, int& height)
{
  const Backends backends = ChosenBackends();
  // PNG is tried first; WebP bytes fail that decode and fall through to the WebP path unless the
  // variable has switched it off.
  if (backends != Backends::WebpOnly && DecodePngBytes(bytes, size, maxWidth, image, width, height))
    return true;
  if (backends != Backends::PngOnly && DecodeWebpBytes(bytes, size, maxWidth, image, width, height))
  {
    // Only a WebP success is logged, which shows in the log which covers needed the second back
    // end.
    LogInfo("Boxart: '%s' decoded with the bundled libwebp decoder.", name.c_str());
    return true;
  }
  return false;
}

bool DecodeImageWic(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                    int& height)
{
  std::vector<uint8_t> bytes;
  // Unlike DecodeImageFile, these two ignore TSLR_BOXART_DECODER and use exactly one back end.
  return ReadWholeFile(path, bytes) && DecodePngBytes(bytes.data(), bytes.size(), maxWidth, image, width, height);
}

bool DecodeImageWebp(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height)
{
  std::vector<uint8_t> bytes;
  return ReadWholeFile(path, bytes) && DecodeWebpBytes(bytes.data(), bytes.size(), maxWidth, image, width, height);
}

bool DecodeImageFile(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height)
{
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes))
    return false;
  return DecodeImageMemory(bytes.data(), bytes.size(), path.string(), maxWidth, image, width, height);
}
