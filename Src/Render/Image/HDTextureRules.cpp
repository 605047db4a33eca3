/*
 * Holds the shared rules that tie texture dumps to replacement packs. ContentHash names a
 * rectangle of a texture page. DumpFileName writes that name as 16 zero-padded lowercase hex
 * digits, which HashFromStem reads back from a pack file's stem. ReplacementKindFromName picks a
 * file's kind and the suffix length to strip, case-insensitively. DecodeTexel turns each 16-bit
 * texel format into RGBA bytes for dumps, and SanitizeSetName makes the folder name.
 */
#include "Render/Image/HDTextureRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace Vulkan3D
{
  namespace
  {
    constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
    constexpr uint64_t kHashPrime = 0x100000001B3ull;

    // One byte of the hash: xor the byte in, then multiply, wrapping modulo 2^64.
    inline uint64_t Step(uint64_t hash, uint8_t byte) { return (hash ^ byte) * kHashPrime; }

    // Feeds a 32-bit value low byte first, so the result does not depend on the host's byte order.
    uint64_t Step32(uint64_t hash, uint32_t value)
    {
      for (int i = 0; i < 4; ++i)
        hash = Step(hash, static_cast<uint8_t>(value >> (8 * i)));
      return hash;
    }

    // Rounds half up, then clamps to 0..255: 1/31 gives 8.23 + 0.5, which truncates to 8; 1.0
    // gives exactly 255.
    uint8_t ToByte(double v)
    {
      const double scaled = std::trunc(v * 255.0 + 0.5);
      return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
    }

    bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
  }

  uint64_t ContentHash(const uint16_t* pageTexels, int x, int y, int width, int height, int format)
  {
    if (!pageTexels || width <= 0 || height <= 0)
      return 0;
    uint64_t hash = kHashStart;
    // Format and size are hashed before the texels, so equal texels read as a different shape or
    // format give a different hash.
    hash = Step32(hash, static_cast<uint32_t>(format));
    hash = Step32(hash, static_cast<uint32_t>(width));
    hash = Step32(hash, static_cast<uint32_t>(height));
    for (int i = 0; i < height; ++i)
    {
      // The double modulo keeps a negative or overflowing position on the 2048 x 1024 page: y = -1
      // reads row 1023, and x = 2040 with width 16 reads columns 2040..2047, then 0..7.
      const int row = ((y + i) % 1024 + 1024) % 1024;
      const uint16_t* line = pageTexels + static_cast<size_t>(row) * 2048;
      for (int j = 0; j < width; ++j)
      {
        const uint16_t texel = line[((x + j) % 2048 + 2048) % 2048];
        // Each texel is hashed low byte first.
        hash = Step(hash, static_cast<uint8_t>(texel & 0xFF));
        hash = Step(hash, static_cast<uint8_t>(texel >> 8));
      }
    }
    return hash;
  }

  // The name is lowercased first, so ".PNG" and ".png" match alike. suffixLength lets the caller
  // cut the stem off before HashFromStem.
  std::optional<ReplacementName> ReplacementKindFromName(const std::string& fileName)
  {
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto endsWith = [&](const char* suffix, size_t n) { return lower.size() >= n && lower.compare(lower.size() - n, n, suffix) == 0; };
    if (endsWith(".dds.zst", 8))
      return ReplacementName {ReplacementKind::DdsZst, 8};
    if (endsWith(".dds", 4))
      return ReplacementName {ReplacementKind::Dds, 4};
    if (endsWith(".webp", 5))
      return ReplacementName {ReplacementKind::WebP, 5};
    if (endsWith(".png", 4))
      return ReplacementName {ReplacementKind::Png, 4};
    return std::nullopt;
  }

  const char* ReplacementSuffix(ReplacementKind kind)
  {
    switch (kind)
    {
    case ReplacementKind::Png: return ".png";
    case ReplacementKind::WebP: return ".webp";
    case ReplacementKind::Dds: return ".dds";
    case ReplacementKind::DdsZst: return ".dds.zst";
    }
    // Reached only for a value outside the four enumerators.
    return "";
  }

  std::optional<uint64_t> HashFromStem(const std::string& stem)
  {
    std::optional<uint64_t> found;
    size_t start = 0;
    // The condition allows start == size, so a trailing empty piece is still visited and the loop
    // ends. An empty stem yields no hash.
    while (start <= stem.size())
    {
      size_t end = stem.find_first_of("_- ", start);
      if (end == std::string::npos)
        end = stem.size();
      // Only pieces of exactly 16 hex digits count, so stoull cannot overflow. A later match
      // overwrites an earlier one, so the last wins.
      if (end - start == 16 && std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(start), stem.begin() + static_cast<std::ptrdiff_t>(end), IsHex))
        found = std::stoull(stem.substr(start, 16), nullptr, 16);
      start = end + 1;
    }
    return found;
  }

  std::string SanitizeSetName(const std::string& setName)
  {
    std::string out = setName;
    for (char& c : out)
    {
      const unsigned char u = static_cast<unsigned char>(c);
      // Control characters and the characters Windows refuses in file names become '_'.
      if (u < 32 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
        c = '_';
    }
    // An empty name, ".", or ".." would point at the current or parent folder, so it becomes
    // "unknown".
    if (out.empty() || out == "." || out == "..")
      return "unknown";
    return out;
  }

  void DecodeTexel(uint16_t t, int format, uint8_t out[4])
  {
    // The four nibbles of the texel, lowest first. Formats 1 to 4 and 7 take grey, alpha or colour
    // from them.
    const double c[4] = {(t & 0xF) / 15.0, ((t >> 4) & 0xF) / 15.0, ((t >> 8) & 0xF) / 15.0, ((t >> 12) & 0xF) / 15.0};
    double r = 0, g = 0, b = 0, a = 0;
    switch (format)
    {
    // Three 5-bit channels, with red highest. Bit 15 set means transparent: 0x7FFF gives 255, 255,
    // 255, 255.
    case 0:
      r = ((t >> 10) & 31) / 31.0;
      g = ((t >> 5) & 31) / 31.0;
      b = (t & 31) / 31.0;
      a = (t & 0x8000) ? 0.0 : 1.0;
      break;
    case 1: r = g = b = c[0]; a = c[1]; break;
    case 2: r = g = b = c[1]; a = c[0]; break;
    case 3: r = g = b = c[2]; a = c[3]; break;
    case 4: r = g = b = c[3]; a = c[2]; break;
    // Formats 5 and 6 take one byte as grey, and the value 0xFF becomes fully transparent.
    case 5:
      r = g = b = (t & 0xFF) / 255.0;
      a = (t & 0xFF) == 0xFF ? 0.0 : 1.0;
      break;
    case 6:
      r = g = b = (t >> 8) / 255.0;
      a = (t >> 8) == 0xFF ? 0.0 : 1.0;
      break;
    case 7:
      r = c[3];
      g = c[2];
      b = c[1];
      a = c[0];
      break;
    case 8:
    case 9:
    case 10:
    case 11:
    {
      // Formats 8 to 11 pick nibble 0 to 3 as grey, and nibble 15 is transparent. Format 10 reads
      // bits 8 to 11.
      const int nibble = (t >> (4 * (format - 8))) & 0xF;
      r = g = b = nibble / 15.0;
      a = nibble == 15 ? 0.0 : 1.0;
      break;
    }
    // An unknown format gives all four bytes 0.
    default: break;
    }
    out[0] = ToByte(r);
    out[1] = ToByte(g);
    out[2] = ToByte(b);
    out[3] = ToByte(a);
  }

  std::string DumpFileName(int page, int x, int y, int width, int height, int format, uint64_t hash)
  {
    // Six ints of at most 11 characters, 16 hex digits and the fixed text come to 99 characters,
    // which fits in 160.
    char name[160];
    std::snprintf(name, sizeof(name), "tex_%d_%d_%d_%dx%d_fmt%d_%016llx.png", page, x, y, width, height, format,
                  static_cast<unsigned long long>(hash));
    return name;
  }
}
