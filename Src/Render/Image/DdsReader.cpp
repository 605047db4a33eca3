// DDS files of the block-compressed formats BC1, BC2, BC3, BC5 and BC7, 2D only.

#include "Render/Image/ImageCodecs.h"

#include "Render/Image/DdsVkFormats.h"

#include <cstring>

namespace
{
  // Assembles a little-endian 32-bit field byte by byte, so header fields need no alignment and
  // the host's byte order does not matter.
  uint32_t U32(const uint8_t* p)
  {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }

  // Stores the reason and returns false, so each check in ParseDds fails in a single return.
  bool Fail(std::string& error, std::string text)
  {
    error = std::move(text);
    return false;
  }

  // Counts the 4x4 blocks along one side, rounding up: 6 pixels take 2 blocks. Any side of 4 or
  // fewer, like the 2 and 1 pixel tails of a chain, still takes one whole block.
  uint64_t Blocks(uint32_t side)
  {
    return side > 4 ? (uint64_t(side) + 3) / 4 : 1;
  }

  // Maps a DX10 header's DXGI number to a VkFormat and block size. Both numbers of each listed
  // pair map to the same UNORM format, and any other number is refused.
  bool FromDxgi(uint32_t dxgi, int& format, uint32_t& blockBytes)
  {
    switch (dxgi)
    {
    case 71:
    case 72: format = VK_FORMAT_BC1_RGBA_UNORM_BLOCK; blockBytes = 8; return true;
    case 74:
    case 75: format = VK_FORMAT_BC2_UNORM_BLOCK; blockBytes = 16; return true;
    case 77:
    case 78: format = VK_FORMAT_BC3_UNORM_BLOCK; blockBytes = 16; return true;
    case 83: format = VK_FORMAT_BC5_UNORM_BLOCK; blockBytes = 16; return true;
    case 98:
    case 99: format = VK_FORMAT_BC7_UNORM_BLOCK; blockBytes = 16; return true;
    default: return false;
    }
  }

  // The path for files without a DX10 header. BC7 has no FourCC here, so it is read only through
  // the DX10 header.
  bool FromFourCC(const uint8_t* fourCC, int& format, uint32_t& blockBytes)
  {
    if (std::memcmp(fourCC, "DXT1", 4) == 0)
    {
      format = VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
      blockBytes = 8;
    }
    else if (std::memcmp(fourCC, "DXT3", 4) == 0)
    {
      format = VK_FORMAT_BC2_UNORM_BLOCK;
      blockBytes = 16;
    }
    else if (std::memcmp(fourCC, "DXT5", 4) == 0)
    {
      format = VK_FORMAT_BC3_UNORM_BLOCK;
      blockBytes = 16;
    }
    else if (std::memcmp(fourCC, "ATI2", 4) == 0 || std::memcmp(fourCC, "BC5U", 4) == 0)
    {
      format = VK_FORMAT_BC5_UNORM_BLOCK;
      blockBytes = 16;
    }
    else
      return false;
    return true;
  }
}

bool ParseDds(const uint8_t* bytes, size_t size, DdsImage& out, std::string& error)
{
  if (!bytes || size < 128)
    return Fail(error, "the file is too small to hold a DDS header");
  if (std::memcmp(bytes, "DDS ", 4) != 0)
    return Fail(error, "the file does not start with the DDS signature");
  // These checks read standard DDS header fields after the 4-byte signature: dwSize at 4, pixel
  // format size at 76, height at 12, width at 16, depth at 24, and the cubemap bit of dwCaps2 at
  // 112.
  if (U32(bytes + 4) != 124)
    return Fail(error, "dwSize is not 124");
  if (U32(bytes + 76) != 32)
    return Fail(error, "the pixel format header is not 32 bytes");
  const uint32_t height = U32(bytes + 12);
  const uint32_t width = U32(bytes + 16);
  if (width == 0 || height == 0)
    return Fail(error, "the image has a zero dimension");
  if (width > 16384 || height > 16384)
    return Fail(error, "the image is larger than 16384 pixels on a side");
  if (U32(bytes + 24) >= 2)
    return Fail(error, "volume textures are not supported");
  if (U32(bytes + 112) & (1u << 9))
    return Fail(error, "cubemaps are not supported");

  int format = 0;
  uint32_t blockBytes = 0;
  size_t dataStart = 128;
  if (std::memcmp(bytes + 84, "DX10", 4) == 0)
  {
    // The DX10 header occupies bytes 128 to 147, so at least 148 bytes are needed. It holds
    // dxgiFormat, resourceDimension (3 is 2D), miscFlag with its cube bit, and arraySize.
    if (size <= 147)
      return Fail(error, "the DX10 extended header is truncated");
    if (U32(bytes + 132) != 3)
      return Fail(error, "only 2D textures are supported");
    if (U32(bytes + 140) >= 2 || (U32(bytes + 136) & (1u << 2)))
      return Fail(error, "texture arrays and cubemaps are not supported");
    const uint32_t dxgi = U32(bytes + 128);
    if (!FromDxgi(dxgi, format, blockBytes))
      return Fail(error, "DXGI format " + std::to_string(dxgi) + " is not one of the supported BC formats (BC1/BC2/BC3/BC5/BC7)");
    dataStart = 148;
  }
  else
  {
    if (!(U32(bytes + 80) & (1u << 2)))
      return Fail(error, "the pixel format is not a FourCC format");
    if (!FromFourCC(bytes + 84, format, blockBytes))
      return Fail(error, "FourCC is not one of DXT1, DXT3, DXT5, ATI2 or BC5U");
  }
  if (size <= dataStart)
    return Fail(error, "the file holds no texel data");

  // Counts the levels of a full chain down to 1x1: 256x64 halves eight times, which gives 9.
  uint32_t fullChain = 1;
  for (uint32_t w = width, h = height; (w > 1 || h > 1) && fullChain < 32; ++fullChain)
  {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  const uint32_t mipField = U32(bytes + 28);
  // A mip count of 0 means one level, and a count beyond the full chain is cut to the full chain.
  const uint32_t wanted = std::min(fullChain, mipField == 0 ? 1u : mipField);

  const uint64_t available = size - dataStart;
  uint64_t taken = 0;
  uint32_t levels = 0;
  // Keeps only whole levels: a file cut short mid-chain yields its complete leading levels instead
  // of failing. BC1 at 16x16 needs 4*4*8 = 128 bytes for level 0.
  for (uint32_t level = 0; level < wanted; ++level)
  {
    const uint32_t h = std::max(1u, height >> level);
    const uint32_t w = std::max(1u, width >> level);
    const uint64_t levelSize = Blocks(w) * Blocks(h) * blockBytes;
    if (available - taken < levelSize)
      break;
    taken += levelSize;
    ++levels;
  }
  if (levels == 0)
    return Fail(error, "level 0 is not completely present");
  if (taken > 536870912)
    return Fail(error, "the mip chain is larger than 512 MB");

  out.format = format;
  out.width = width;
  out.height = height;
  out.mipLevels = levels;
  out.blockBytes = blockBytes;
  // Only the counted level bytes are copied, and anything after the last kept level is dropped.
  out.data.assign(bytes + dataStart, bytes + dataStart + taken);
  return true;
}
