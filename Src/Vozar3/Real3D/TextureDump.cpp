/*
 * Renders the 2048 x 2048 texture sheet to 32-bit BMP files, one for each of thirteen ways of
 * decoding a 16-bit texel. A fixed table pairs each file name and console message with a converter
 * from one texel to a blue-green-red-alpha word. WriteTextureBMP builds the whole file in memory
 * around one converter and hands it to a whole-file writer, and DumpTextures walks the table over
 * the texture RAM.
 */
#include "Vozar3/Real3D/TextureDump.h"

#include <cstdio>
#include <vector>

#include "Core/Logger.h"
#include "Core/WholeFileWriter.h"
#include "Vozar3/Real3D/Real3D.h"

namespace
{
  // A 14-byte file header followed by a 108-byte version-4 info header.
  constexpr uint32_t kHeaderSize = 122;

  void Put16(uint8_t* p, uint32_t value)
  {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
  }

  void Put32(uint8_t* p, uint32_t value)
  {
    Put16(p, value);
    Put16(p + 2, value >> 16);
  }

  // Blue lands in the lowest byte and alpha in the highest, matching the channel masks written
  // into the header.
  uint32_t Pack(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha)
  {
    return blue | green << 8 | red << 16 | alpha << 24;
  }

  uint32_t Grey(uint32_t level, uint32_t alpha)
  {
    return Pack(level, level, level, alpha);
  }

  // Widens a 5-bit channel to 8 bits, truncating: 16 gives 131.
  uint32_t Scale5(uint32_t value)
  {
    constexpr float k = 255.0f / 31.0f;
    return uint32_t(float(value) * k);
  }

  // Bits 0-4 are blue, 5-9 green and 10-14 red.
  uint32_t T1RGB5(uint16_t t, uint32_t alpha)
  {
    return Pack(Scale5(t & 31), Scale5((t >> 5) & 31), Scale5((t >> 10) & 31), alpha);
  }

  // 17 * nibble spreads 0-15 over 0-255, and nibble 15 becomes fully transparent.
  uint32_t Luminance4(uint32_t nibble)
  {
    return Grey(17 * nibble, nibble == 15 ? 0 : 255);
  }

  struct Dump
  {
    const char* file;
    const char* message;
    TexelToBGRA convert;
  };

  // Capture-free lambdas convert to the TexelToBGRA pointer. In the contour variant, bit 15 makes
  // a texel transparent; the L8 variants treat 255 as transparent.
  const Dump kDumps[] = {
    { "textures_t1rgb5_contour.bmp",
      "Wrote textures as T1RGB5 (contour bit enabled) to 'textures_t1rgb5_contour.bmp'\n",
      [](uint16_t t) { return T1RGB5(t, (t & 0x8000) ? 0 : 255); } },
    { "textures_t1rgb5_opaque.bmp", "Wrote textures as T1RGB5 (contour bit ignored) to 'textures_t1rgb5_opaque.bmp'\n",
      [](uint16_t t) { return T1RGB5(t, 255); } },
    { "textures_a4l4_lo.bmp", "Wrote textures as A4L4 (low) to 'textures_a4l4_lo.bmp'\n",
      [](uint16_t t) { return Grey(17 * (t & 15u), 17 * ((t >> 4) & 15u)); } },
    { "textures_l4a4_lo.bmp", "Wrote textures as L4A4 (low) to 'textures_l4a4_lo.bmp'\n",
      [](uint16_t t) { return Grey(17 * ((t >> 4) & 15u), 17 * (t & 15u)); } },
    { "textures_a4l4_hi.bmp", "Wrote textures as A4L4 (high) to 'textures_a4l4_hi.bmp'\n",
      [](uint16_t t) { return Grey(17 * ((t >> 8) & 15u), 17 * uint32_t(t >> 12)); } },
    { "textures_l4a4_hi.bmp", "Wrote textures as L4A4 (high) to 'textures_l4a4_hi.bmp'\n",
      [](uint16_t t) { return Grey(17 * uint32_t(t >> 12), 17 * ((t >> 8) & 15u)); } },
    { "textures_l8_lo.bmp", "Wrote textures as L8 (low) to 'textures_l8_lo.bmp'\n",
      [](uint16_t t) { return Grey(t & 255u, (t & 255) == 255 ? 0 : 255); } },
    { "textures_l8_hi.bmp", "Wrote textures as L8 (high) to 'textures_l8_hi.bmp'\n",
      [](uint16_t t) { return Grey(uint32_t(t >> 8), (t >> 8) == 255 ? 0 : 255); } },
    { "textures_rgba4.bmp", "Wrote textures as RGBA4 to 'textures_rgba4.bmp'\n",
      [](uint16_t t) {
        return Pack(17 * ((t >> 4) & 15u), 17 * ((t >> 8) & 15u), 17 * uint32_t(t >> 12), 17 * (t & 15u));
      } },
    { "textures_l4_0.bmp", "Wrote textures as L4 (channel 0) to 'textures_l4_0.bmp'\n",
      [](uint16_t t) { return Luminance4(t & 15u); } },
    { "textures_l4_1.bmp", "Wrote textures as L4 (channel 1) to 'textures_l4_1.bmp'\n",
      [](uint16_t t) { return Luminance4((t >> 4) & 15u); } },
    { "textures_l4_2.bmp", "Wrote textures as L4 (channel 2) to 'textures_l4_2.bmp'\n",
      [](uint16_t t) { return Luminance4((t >> 8) & 15u); } },
    { "textures_l4_3.bmp", "Wrote textures as L4 (channel 3) to 'textures_l4_3.bmp'\n",
      [](uint16_t t) { return Luminance4(uint32_t(t >> 12)); } },
  };
}

bool WriteTextureBMP(const std::string& path, const uint16_t* texels, uint32_t width, uint32_t height, bool topDown,
                     TexelToBGRA convert)
{
  // Worked in 64 bits; a full sheet needs 16 MiB of pixels.
  const uint64_t imageSize = uint64_t(4) * width * height;
  std::vector<uint8_t> file(kHeaderSize + imageSize, 0);
  uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, uint32_t(kHeaderSize + imageSize));
  Put32(h + 10, kHeaderSize);
  Put32(h + 14, 108);
  Put32(h + 18, width);
  Put32(h + 22, height);
  Put16(h + 26, 1);
  Put16(h + 28, 32);
  // Compression 3 makes the bit-field masks at offsets 54-66 define red, green, blue and alpha.
  Put32(h + 30, 3);
  Put32(h + 34, uint32_t(imageSize));
  // 2835 pixels per metre, about 72 per inch, on both axes.
  Put32(h + 38, 2835);
  Put32(h + 42, 2835);
  Put32(h + 54, 0x00FF0000);
  Put32(h + 58, 0x0000FF00);
  Put32(h + 62, 0x000000FF);
  Put32(h + 66, 0xFF000000);
  Put32(h + 70, 1);

  uint8_t* out = h + kHeaderSize;
  for (uint32_t row = 0; row < height; row++)
  {
    // A positive height makes a BMP store its bottom row first, so unless topDown is set the texel
    // rows are emitted in reverse.
    const uint32_t y = topDown ? row : height - 1 - row;
    const uint16_t* line = texels + uint64_t(y) * width;
    for (uint32_t x = 0; x < width; x++, out += 4)
      Put32(out, convert(line[x]));
  }

  CWholeFileWriter writer;
  if (!writer.Open(path))
  {
    LogError("Unable to open '%s' for writing.", path.c_str());
    return false;
  }
  if (!writer.Write(file.data(), file.size()) || !writer.Commit())
  {
    LogError("Unable to write '%s'.", path.c_str());
    return false;
  }
  return true;
}

void WriteTextureDumps(const std::string& folder, const uint16_t* sheet)
{
  constexpr uint32_t size = CReal3D::TextureSheetSize;
  for (const Dump& dump : kDumps)
  {
    // folder is joined to the name unchanged, so it must end in a separator. The message is
    // printed whether or not the write succeeded.
    WriteTextureBMP(folder + dump.file, sheet, size, size, false, dump.convert);
    std::fputs(dump.message, stdout);
  }
  std::fflush(stdout);
}

void CReal3D::DumpTextures(const std::string& folder) const
{
  // Nothing is written while texture RAM is unallocated.
  if (m_textureRAM)
    WriteTextureDumps(folder, m_textureRAM);
}
