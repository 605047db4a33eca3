// Whole image files from disk: DDS (optionally zstd-compressed), PNG and WebP.

#include "Render/Image/ImageCodecs.h"

#include "Core/HostCoreClient.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace
{
  // A picture may decode to this much whatever its file's size; beyond it, only to what
  // its compressed bytes can plausibly describe. WebP's entropy codes can describe a
  // flat picture of any size in a handful of bytes, and a zstd frame declares a content
  // size that nothing checks before it is allocated.
  constexpr uint64_t kFreeDecodedBytes = 64ull << 20;
  constexpr uint64_t kWebPDecodedPerInputByte = 1024;
  constexpr uint64_t kZstdDecodedPerInputByte = 256;
  // The largest DDS that ParseDds takes: the header, the DX10 header and 512 MiB of levels.
  constexpr uint64_t kMaxDdsBytes = 148ull + 536870912ull;

  uint64_t DecodedBudget(size_t inputBytes, uint64_t perInputByte)
  {
    return std::max<uint64_t>(kFreeDecodedBytes, uint64_t(inputBytes) * perInputByte);
  }

  // The content size that a zstd frame's header declares, or false when the bytes do not
  // start with a frame header that declares one.
  bool ZstdDeclaredSize(const std::vector<uint8_t>& bytes, uint64_t& size)
  {
    if (bytes.size() < 6 || bytes[0] != 0x28 || bytes[1] != 0xB5 || bytes[2] != 0x2F || bytes[3] != 0xFD)
      return false;
    const uint8_t descriptor = bytes[4];
    const uint32_t sizeFlag = descriptor >> 6;
    const bool singleSegment = (descriptor & 0x20) != 0;
    static const size_t kDictionaryBytes[4] = {0, 1, 2, 4};
    static const size_t kSizeBytes[4] = {0, 2, 4, 8};
    const size_t sizeBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : kSizeBytes[sizeFlag];
    if (sizeBytes == 0)
      return false;
    const size_t at = 5 + (singleSegment ? 0 : 1) + kDictionaryBytes[descriptor & 3];
    if (at + sizeBytes > bytes.size())
      return false;
    size = 0;
    for (size_t i = 0; i < sizeBytes; ++i)
      size |= uint64_t(bytes[at + i]) << (8 * i);
    if (sizeBytes == 2)
      size += 256;
    return true;
  }
}

bool ReadFileToVector(const std::string& path, std::vector<uint8_t>& bytes)
{
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  bool ok = false;
  if (std::fseek(file, 0, SEEK_END) == 0)
  {
    const long length = std::ftell(file);
    if (length > 0 && length <= 268435456 && std::fseek(file, 0, SEEK_SET) == 0)
    {
      bytes.resize(static_cast<size_t>(length));
      const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
      ok = read == bytes.size() || std::feof(file);
      bytes.resize(read);
    }
  }
  std::fclose(file);
  return ok;
}

std::string PathExtensionLower(const std::string& path)
{
  std::filesystem::path name = std::filesystem::path(path).filename();
  std::string extension = name.extension().string();
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool LoadDdsFile(const std::string& path, bool compressed, DdsImage& out, std::string& error)
{
  std::vector<uint8_t> bytes;
  if (!ReadFileToVector(path, bytes))
  {
    error = "the file could not be read";
    return false;
  }
  if (compressed)
  {
    // The budget holds for what is decoded, not only for what the frame declares: a frame
    // that leaves its size out is decoded no further than the budget.
    const uint64_t budget = std::min(kMaxDdsBytes, DecodedBudget(bytes.size(), kZstdDecodedPerInputByte));
    uint64_t declared = 0;
    if (ZstdDeclaredSize(bytes, declared) && declared > budget)
    {
      error = "the zstd frame declares " + std::to_string(declared) + " bytes, more than its " + std::to_string(bytes.size()) +
              " compressed bytes can hold for a DDS";
      return false;
    }
    std::vector<uint8_t> plain;
    std::string why;
    if (!OSD::HostCore::Bridge::TryDecompressZstd(bytes, plain, why, budget))
    {
      error = "'" + path + "' was refused: " + why;
      return false;
    }
    bytes = std::move(plain);
  }
  return ParseDds(bytes.data(), bytes.size(), out, error);
}

bool DecodeWebP(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, std::string& error,
                int outWidth, int outHeight)
{
  int w = 0, h = 0;
  if (!bytes || !WebPGetInfo(bytes, size, &w, &h) || w <= 0 || h <= 0)
  {
    error = "WebP header is invalid";
    return false;
  }
  const uint64_t budget = DecodedBudget(size, kWebPDecodedPerInputByte);
  if (uint64_t(w) * uint64_t(h) * 4 > budget)
  {
    error = "WebP image of " + std::to_string(w) + "x" + std::to_string(h) + " is too large for its " + std::to_string(size) + " bytes";
    return false;
  }
  const bool scaled = outWidth > 0 && outHeight > 0;
  if (scaled && uint64_t(outWidth) * uint64_t(outHeight) * 4 > budget)
  {
    error = "WebP output of " + std::to_string(outWidth) + "x" + std::to_string(outHeight) + " is too large for its " +
            std::to_string(size) + " bytes";
    return false;
  }
  const int ow = scaled ? outWidth : w;
  const int oh = scaled ? outHeight : h;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
  {
    error = "WebP decoder version mismatch";
    return false;
  }
  config.options.use_scaling = scaled ? 1 : 0;
  config.options.scaled_width = ow;
  config.options.scaled_height = oh;
  // libwebp writes straight into the buffer that is handed on: no second picture, no copy.
  std::vector<uint8_t> pixels(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 4);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = ow * 4;
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode status = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK)
  {
    error = "WebP decode failed";
    return false;
  }
  rgba = std::move(pixels);
  width = static_cast<uint32_t>(ow);
  height = static_cast<uint32_t>(oh);
  return true;
}

bool LoadImageRgba8(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, std::string& error)
{
  const std::string extension = PathExtensionLower(path);
  std::vector<uint8_t> bytes;
  if (!ReadFileToVector(path, bytes))
  {
    error = "the file could not be read";
    return false;
  }
  if (extension == ".png")
  {
    std::string text;
    if (!DecodePng(bytes.data(), bytes.size(), rgba, width, height, &text))
    {
      error = text.empty() ? "PNG decode failed" : text;
      return false;
    }
    return true;
  }
  if (extension == ".webp")
    return DecodeWebP(bytes.data(), bytes.size(), rgba, width, height, error);
  error = "unsupported image format";
  return false;
}
