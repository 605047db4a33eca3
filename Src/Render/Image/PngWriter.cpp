// PNG files of one fixed shape: IHDR, one IDAT compressed at zlib level 6 with filter
// type 0 on every row, IEND.

#include "Render/Image/ImageCodecs.h"

#include "Core/AtomicFile.h"

#include <zlib.h>

#include <cstdio>

namespace
{
  void PutU32(std::vector<uint8_t>& out, uint32_t value)
  {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
  }

  void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length)
  {
    PutU32(out, static_cast<uint32_t>(length));
    const size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    if (length)
      out.insert(out.end(), data, data + length);
    const uLong crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(4 + length));
    PutU32(out, static_cast<uint32_t>(crc));
  }

  // Written whole or not at all: a full disk leaves no empty or cut PNG behind, and an
  // older file of the name stays as it was.
  bool WritePng(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
    std::string* error)
  {
    std::vector<uint8_t> file = EncodePng(pixels, width, height, channels);
    if (file.empty())
    {
      if (error)
        *error = "the picture could not be encoded";
      return true;
    }
    return !ReplaceFileAtomically(path, std::string(file.begin(), file.end()), error);
  }
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels)
{
  if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4))
    return {};
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
  {
    raw.push_back(0);
    const uint8_t* row = pixels + rowBytes * static_cast<size_t>(y);
    raw.insert(raw.end(), row, row + rowBytes);
  }
  uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> compressed(compressedSize);
  if (compress2(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return {};

  std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
  uint8_t header[13];
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  header[0] = static_cast<uint8_t>(w >> 24);
  header[1] = static_cast<uint8_t>(w >> 16);
  header[2] = static_cast<uint8_t>(w >> 8);
  header[3] = static_cast<uint8_t>(w);
  header[4] = static_cast<uint8_t>(h >> 24);
  header[5] = static_cast<uint8_t>(h >> 16);
  header[6] = static_cast<uint8_t>(h >> 8);
  header[7] = static_cast<uint8_t>(h);
  header[8] = 8;
  header[9] = channels == 3 ? 2 : 6;
  header[10] = 0;
  header[11] = 0;
  header[12] = 0;
  PutChunk(file, "IHDR", header, sizeof header);
  PutChunk(file, "IDAT", compressed.data(), compressedSize);
  PutChunk(file, "IEND", nullptr, 0);
  return file;
}

bool WritePngRgb8(const std::string& path, const uint8_t* pixels, int width, int height, std::string* error)
{
  return WritePng(path, pixels, width, height, 3, error);
}

bool WritePngRgba8(const std::string& path, const uint8_t* pixels, int width, int height, std::string* error)
{
  return WritePng(path, pixels, width, height, 4, error);
}
