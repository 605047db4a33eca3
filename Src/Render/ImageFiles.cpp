// Whole image files from disk: DDS (optionally zstd-compressed), PNG and WebP.

#include "Render/ImageCodecs.h"

#include "Core/HostCoreClient.h"

#include <webp/decode.h>

#include <cstdio>
#include <filesystem>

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
    std::vector<uint8_t> plain;
    if (!OSD::HostCore::Bridge::TryDecompressZstd(bytes, plain, error))
      return false;
    bytes = std::move(plain);
  }
  return ParseDds(bytes.data(), bytes.size(), out, error);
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
  {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0)
    {
      error = "WebP header is invalid";
      return false;
    }
    uint8_t* decoded = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!decoded)
    {
      error = "WebP decode failed";
      return false;
    }
    rgba.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    WebPFree(decoded);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
  }
  error = "unsupported image format";
  return false;
}
