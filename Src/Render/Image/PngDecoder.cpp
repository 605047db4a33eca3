// A PNG reader for non-interlaced images of every standard colour type and depth.

#include "Render/Image/ImageCodecs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
  constexpr uint64_t kMaxDecodedBytes = 536870912;  // 512 MiB
  // The most bytes deflate can produce from one byte of its stream: a length of 258 in
  // two bits of a dynamic block's one-bit codes.
  constexpr uint64_t kMaxDeflateRatio = 1032;

  // A zlib stream held in memory, inflated on demand into the caller's buffers.
  class CRowInflater
  {
  public:
    explicit CRowInflater(std::vector<uint8_t>& stream)
    {
      m_stream.next_in = stream.data();
      m_stream.avail_in = static_cast<uInt>(stream.size());
      m_ready = stream.size() <= std::numeric_limits<uInt>::max() && inflateInit(&m_stream) == Z_OK;
    }
    ~CRowInflater()
    {
      if (m_ready)
        inflateEnd(&m_stream);
    }
    CRowInflater(const CRowInflater&) = delete;
    CRowInflater& operator=(const CRowInflater&) = delete;

    bool Ready() const { return m_ready; }

    // Fills the buffer whole; false when the stream ends first or is corrupt.
    bool Read(uint8_t* buffer, size_t size)
    {
      while (size > 0)
      {
        if (m_ended)
          return false;
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
        m_stream.next_out = buffer;
        m_stream.avail_out = chunk;
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        const size_t produced = chunk - m_stream.avail_out;
        buffer += produced;
        size -= produced;
        if (result == Z_STREAM_END)
          m_ended = true;
        else if (result != Z_OK)
          return false;
        else if (produced == 0 && m_stream.avail_in == 0)
          return false;
      }
      return true;
    }

    // True when the stream ends here with its checksum verified and no byte to spare.
    bool Finish()
    {
      if (m_ended)
        return true;
      uint8_t spare = 0;
      m_stream.next_out = &spare;
      m_stream.avail_out = 1;
      return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.avail_out == 1;
    }

  private:
    z_stream m_stream {};
    bool m_ready = false;
    bool m_ended = false;
  };

  uint32_t ReadU32(const uint8_t* p)
  {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }

  bool Fail(std::string* error, const char* text)
  {
    if (error)
      *error = text;
    return false;
  }

  int Paeth(int a, int b, int c)
  {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
      return a;
    if (pb <= pc)
      return b;
    return c;
  }

  // The sample at index within a row of sub-byte or whole-byte samples.
  uint32_t Sample(const uint8_t* row, uint64_t index, uint32_t depth)
  {
    switch (depth)
    {
    case 16: return (uint32_t(row[index * 2]) << 8) | row[index * 2 + 1];
    case 8: return row[index];
    default:
    {
      const uint64_t bit = index * depth;
      const uint32_t shift = 8 - depth - static_cast<uint32_t>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << depth) - 1);
    }
    }
  }

  uint8_t Scale(uint32_t sample, uint32_t depth)
  {
    switch (depth)
    {
    case 1: return static_cast<uint8_t>(sample * 255);
    case 2: return static_cast<uint8_t>(sample * 85);
    case 4: return static_cast<uint8_t>(sample * 17);
    case 16: return static_cast<uint8_t>(sample >> 8);
    default: return static_cast<uint8_t>(sample);
    }
  }
}

bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& outWidth, uint32_t& outHeight, std::string* error)
{
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0)
    return Fail(error, "not a PNG file");
  if (size < 20)
    return Fail(error, "no IHDR chunk");

  bool haveHeader = false;
  uint32_t width = 0, height = 0, depth = 0, colourType = 0;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> alphaTable;
  bool haveGreyKey = false, haveRgbKey = false;
  uint32_t greyKey = 0, rgbKey[3] = {0, 0, 0};
  std::vector<uint8_t> stream;

  uint64_t position = 8;
  while (position + 12 <= size)
  {
    const uint64_t length = ReadU32(bytes + position);
    const uint8_t* type = bytes + position + 4;
    // In 64 bits so that no length can wrap around the end of the file.
    if (position + 12 + length > size)
      return Fail(error, "truncated chunk");
    const uint8_t* data = bytes + position + 8;
    if (std::memcmp(type, "IHDR", 4) == 0)
    {
      if (length != 13)
        return Fail(error, "bad IHDR length");
      width = ReadU32(data);
      height = ReadU32(data + 4);
      depth = data[8];
      colourType = data[9];
      if (data[10] != 0 || data[11] != 0)
        return Fail(error, "unsupported compression or filter method");
      if (data[12] != 0)
        return Fail(error, "interlaced PNG is not supported; re-save the image without interlacing");
      haveHeader = true;
    }
    else if (std::memcmp(type, "PLTE", 4) == 0)
    {
      palette.assign(data, data + length);
    }
    else if (std::memcmp(type, "tRNS", 4) == 0)
    {
      if (colourType == 3)
        alphaTable.assign(data, data + length);
      else if (colourType == 0 && length >= 2)
      {
        haveGreyKey = true;
        greyKey = (uint32_t(data[0]) << 8) | data[1];
      }
      else if (colourType == 2 && length >= 6)
      {
        haveRgbKey = true;
        for (int c = 0; c < 3; ++c)
          rgbKey[c] = (uint32_t(data[c * 2]) << 8) | data[c * 2 + 1];
      }
    }
    else if (std::memcmp(type, "IDAT", 4) == 0)
    {
      stream.insert(stream.end(), data, data + length);
    }
    else if (std::memcmp(type, "IEND", 4) == 0)
    {
      break;
    }
    position += 12 + length;
  }

  if (!haveHeader)
    return Fail(error, "no IHDR chunk");
  if (width == 0 || height == 0 || width > 32768 || height > 32768)
    return Fail(error, "implausible image dimensions");
  if (stream.empty())
    return Fail(error, "no image data");

  uint32_t samples = 0;
  bool depthOk = false;
  switch (colourType)
  {
  case 0:
    samples = 1;
    depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    break;
  case 2:
    samples = 3;
    depthOk = depth == 8 || depth == 16;
    break;
  case 3:
    samples = 1;
    depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    break;
  case 4:
    samples = 2;
    depthOk = depth == 8 || depth == 16;
    break;
  case 6:
    samples = 4;
    depthOk = depth == 8 || depth == 16;
    break;
  default: return Fail(error, "unsupported colour type");
  }
  if (!depthOk)
    return Fail(error, "unsupported bit depth");
  if (colourType == 3 && palette.empty())
    return Fail(error, "palette image without a PLTE chunk");

  const uint64_t rowBytes = (uint64_t(samples) * depth * width + 7) / 8;
  const uint64_t rawSize = uint64_t(height) * (rowBytes + 1);
  const uint64_t outputSize = uint64_t(width) * height * 4;
  if (rawSize > kMaxDecodedBytes || outputSize > kMaxDecodedBytes)
    return Fail(error, "image is too large to decode");
  // Deflate cannot expand one byte into more than 1032: a picture whose compressed data
  // is too short to fill its declared rows is refused before anything is allocated.
  if (rawSize > uint64_t(stream.size()) * kMaxDeflateRatio)
    return Fail(error, "image data is corrupt or truncated");

  // The rows are inflated one at a time and converted as they come, so that memory
  // grows only with data that really decompressed: two rows and the pixels so far.
  CRowInflater inflater(stream);
  if (!inflater.Ready())
    return Fail(error, "image data is corrupt or truncated");
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> previous;
  std::vector<uint8_t> line;
  try
  {
    // Whole lines, filter byte first; the line above the first one counts as zeros.
    previous.assign(static_cast<size_t>(rowBytes + 1), 0);
    line.resize(static_cast<size_t>(rowBytes + 1));
  }
  catch (const std::bad_alloc&)
  {
    return Fail(error, "image is too large to decode");
  }

  const uint64_t bpp = std::max<uint64_t>(1, uint64_t(samples) * depth / 8);
  const uint64_t outputRow = uint64_t(width) * 4;
  for (uint64_t y = 0; y < height; ++y)
  {
    if (!inflater.Read(line.data(), line.size()))
      return Fail(error, "image data is corrupt or truncated");
    const uint8_t filter = line[0];
    uint8_t* row = line.data() + 1;
    const uint8_t* above = previous.data() + 1;
    for (uint64_t x = 0; x < rowBytes; ++x)
    {
      const int a = x >= bpp ? row[x - bpp] : 0;
      const int b = above[x];
      const int c = x >= bpp ? above[x - bpp] : 0;
      switch (filter)
      {
      case 0: break;
      case 1: row[x] = static_cast<uint8_t>(row[x] + a); break;
      case 2: row[x] = static_cast<uint8_t>(row[x] + b); break;
      case 3: row[x] = static_cast<uint8_t>(row[x] + ((a + b) >> 1)); break;
      case 4: row[x] = static_cast<uint8_t>(row[x] + Paeth(a, b, c)); break;
      default: return Fail(error, "unknown scanline filter type");
      }
    }

    try
    {
      // Doubling as rows arrive, never past the picture's size.
      const size_t need = static_cast<size_t>((y + 1) * outputRow);
      if (need > pixels.capacity())
        pixels.reserve(static_cast<size_t>(std::min<uint64_t>(outputSize, std::max<uint64_t>(need, uint64_t(pixels.capacity()) * 2))));
      pixels.resize(need, 255);
    }
    catch (const std::bad_alloc&)
    {
      return Fail(error, "image is too large to decode");
    }
    uint8_t* out = pixels.data() + y * outputRow;
    for (uint64_t x = 0; x < width; ++x, out += 4)
    {
      switch (colourType)
      {
      case 0:
      {
        const uint32_t grey = Sample(row, x, depth);
        out[0] = out[1] = out[2] = Scale(grey, depth);
        if (haveGreyKey && grey == greyKey)
          out[3] = 0;
        break;
      }
      case 2:
      {
        uint32_t s[3];
        for (int c = 0; c < 3; ++c)
        {
          s[c] = Sample(row, x * 3 + c, depth);
          out[c] = Scale(s[c], depth);
        }
        if (haveRgbKey && s[0] == rgbKey[0] && s[1] == rgbKey[1] && s[2] == rgbKey[2])
          out[3] = 0;
        break;
      }
      case 3:
      {
        const uint32_t index = Sample(row, x, depth);
        if (uint64_t(index) * 3 + 2 >= palette.size())
          return Fail(error, "palette index out of range");
        out[0] = palette[index * 3];
        out[1] = palette[index * 3 + 1];
        out[2] = palette[index * 3 + 2];
        out[3] = index < alphaTable.size() ? alphaTable[index] : 255;
        break;
      }
      case 4:
      {
        const uint8_t grey = Scale(Sample(row, x * 2, depth), depth);
        out[0] = out[1] = out[2] = grey;
        out[3] = Scale(Sample(row, x * 2 + 1, depth), depth);
        break;
      }
      default:
        for (int c = 0; c < 4; ++c)
          out[c] = Scale(Sample(row, x * 4 + c, depth), depth);
        break;
      }
    }
    previous.swap(line);
  }
  // The stream must end, checksum and all, exactly after the last row.
  if (!inflater.Finish())
    return Fail(error, "image data is corrupt or truncated");

  rgba = std::move(pixels);
  outWidth = width;
  outHeight = height;
  return true;
}
