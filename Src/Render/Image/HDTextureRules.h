#pragma once
// The plain rules of HD texture packs and dumps: the content hash that names a texture,
// pack file names, the set-name folder, and the Real3D texel formats as RGBA.

#include <cstdint>
#include <optional>
#include <string>

namespace Vulkan3D
{
  enum class ReplacementKind : uint8_t
  {
    Png = 0,
    WebP = 1,
    Dds = 2,
    DdsZst = 3  // preferred over the others when a hash has several files
  };

  struct ReplacementName
  {
    ReplacementKind kind = ReplacementKind::Png;
    size_t suffixLength = 0;
  };

  // The 64-bit hash of a w x h rectangle at (x, y) of one 2048 x 1024 page in format f;
  // the rectangle wraps around the page's edges. 0 for an empty rectangle or no page.
  uint64_t ContentHash(const uint16_t* pageTexels, int x, int y, int width, int height, int format);

  std::optional<ReplacementName> ReplacementKindFromName(const std::string& fileName);
  const char* ReplacementSuffix(ReplacementKind kind);
  // The last piece of the stem (split at '_', '-' and ' ') that is 16 hex digits.
  std::optional<uint64_t> HashFromStem(const std::string& stem);
  // The ROM-set name made safe as one folder name.
  std::string SanitizeSetName(const std::string& setName);

  // One Real3D texel of format 0..11 as red, green, blue, alpha bytes.
  void DecodeTexel(uint16_t texel, int format, uint8_t out[4]);
  // "tex_<page>_<x>_<y>_<w>x<h>_fmt<f>_<hash>.png"
  std::string DumpFileName(int page, int x, int y, int width, int height, int format, uint64_t hash);
}
