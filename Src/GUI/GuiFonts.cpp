/*
 * Picks the interface font and checks each font file before the ImGui atlas is given it.
 * SelectInterfaceFont sets the pixel size, then tries each candidate in turn through
 * GuiFontPicker. GuiFontPicker skips an absent file quietly, and logs and skips one that fails
 * ValidateFontFile. ValidateFontFile reads the whole file, finds the face with FontFaceOffset,
 * checks its table directory with CheckSfntTables, then has a private stb_truetype copy open the
 * face and look up 'A' and '0'. g_fontPixels is shared by both add paths, so it must be set before
 * any candidate is tried.
 */
#include "GUI/GuiFonts.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"

#include <imgui.h>

// The same rasteriser the font atlas uses, compiled privately here to test a face before
// the atlas is given it.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
  // Files above 64 MiB are rejected before anything is read into memory.
  constexpr size_t kMaxFontBytes = 64u * 1024u * 1024u;
  // Listed in SfntTag order, so check.tables[t] always holds the record whose tag is kTags[t]; the
  // trailing space in "CFF " is one of its four bytes.
  const char* const kTags[9] = {"cmap", "head", "hhea", "hmtx", "maxp", "glyf", "loca", "CFF ", "CFF2"};

  // sfnt headers are big-endian; for example, the bytes 00 00 01 04 give 260.
  uint32_t Be32(const uint8_t* p)
  {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }

  uint16_t Be16(const uint8_t* p)
  {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }

  // The font size of the interface and the glyph ranges it needs, built once.
  const ImWchar* InterfaceGlyphRanges(ImFontAtlas* atlas)
  {
    // Static, so the ranges are built on the first call only and every later face gets the same
    // pointer; ImGui reads the ranges when the atlas is built, so they must outlive that build.
    static ImVector<ImWchar> ranges;
    if (ranges.empty())
    {
      ImFontGlyphRangesBuilder builder;
      builder.AddRanges(atlas->GetGlyphRangesChineseSimplifiedCommon());
      // AddText adds every character of the string, so these symbols and the characters on the
      // next line join the common simplified Chinese set.
      builder.AddText("←↑→↓↔↕·—–…×○□△▲▼●◆★☆✓✔✕⚠");
      builder.AddText("刹坪屏帧戈扳拟擎杉杖枚栅洛浏渲澳珑矶荧荫谕轴钮阈频馈");
      builder.BuildRanges(&ranges);
    }
    return ranges.Data;
  }

  // The size faces are added at, both by GuiFontPicker and by the default fallback;
  // SelectInterfaceFont overwrites it on each call.
  float g_fontPixels = 18.0f;
}

// A collection stores its face count at byte 8 and one 4-byte offset per face from byte 12. For
// example, face 1 of a two-face collection needs at least 12 + 8 = 20 bytes and reads its offset
// from bytes 16 to 19. A plain font has only face 0, which starts at offset 0.
long long FontFaceOffset(const uint8_t* bytes, size_t size, int face)
{
  if (size >= 4 && std::memcmp(bytes, "ttcf", 4) == 0)
  {
    if (size < 12)
      return -1;
    const uint64_t count = Be32(bytes + 8);
    // count is 64-bit, so 12 + 4 * count cannot wrap, even for a count near 2^32.
    if (face < 0 || static_cast<uint64_t>(face) >= count || size < 12 + 4 * count)
      return -1;
    return Be32(bytes + 12 + 4 * static_cast<size_t>(face));
  }
  return face == 0 ? 0 : -1;
}

SfntTableCheck CheckSfntTables(const uint8_t* bytes, size_t size, int faceOffset)
{
  SfntTableCheck check;
  // Every sum below is taken in 64 bits: an offset and a length near 2^32 must not wrap
  // into a small number that looks inside the file.
  const uint64_t offset = faceOffset < 0 ? 0 : static_cast<uint64_t>(faceOffset);
  // The 12 bytes are the face header; its table count sits at byte 4.
  if (faceOffset < 0 || !bytes || size < offset + 12)
  {
    check.reason = "no font face at the requested index";
    return check;
  }
  const uint8_t* head = bytes + offset;
  const uint32_t signature = Be32(head);
  // Only these four header signatures are accepted as a font.
  if (signature != 0x00010000u && std::memcmp(head, "OTTO", 4) != 0 && std::memcmp(head, "true", 4) != 0 &&
      std::memcmp(head, "typ1", 4) != 0)
  {
    check.reason = "not a TrueType/OpenType font (unrecognised signature)";
    return check;
  }
  const uint32_t count = Be16(head + 4);
  // Each directory record is 16 bytes: tag, checksum, offset and length. For example, a count of
  // 20 needs 12 + 320 = 332 bytes past the face offset.
  if (count < 1 || count > 512)
  {
    check.reason = "an implausible table count for a font";
    return check;
  }
  if (size < offset + 12 + 16ull * count)
  {
    check.reason = "the table directory runs past the end of the file";
    return check;
  }
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint8_t* record = head + 12 + 16 * i;
    const uint32_t tableOffset = Be32(record + 8);
    const uint32_t tableLength = Be32(record + 12);
    // With a 32-bit sum, offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 and look valid.
    if (static_cast<uint64_t>(tableOffset) + tableLength > size)
    {
      check.reason = "a font table lies outside the file (truncated or corrupt)";
      return check;
    }
    // A tag that appears twice keeps its later record.
    for (int t = 0; t < 9; ++t)
    {
      if (std::memcmp(record, kTags[t], 4) == 0)
        check.tables[t] = {true, tableOffset, tableLength};
    }
  }
  for (int t : {SfntCmap, SfntHead, SfntHhea, SfntHmtx, SfntMaxp})
  {
    if (!check.tables[t].present)
    {
      check.reason = "a table the rasteriser requires is missing (cmap/head/hhea/hmtx/maxp)";
      return check;
    }
  }
  // One of the pair without the other is rejected; both absent is allowed for CFF fonts.
  if (check.tables[SfntGlyf].present != check.tables[SfntLoca].present)
  {
    check.reason = "glyf and loca disagree, so the outlines cannot be indexed";
    return check;
  }
  if (!check.tables[SfntGlyf].present && !check.tables[SfntCff].present && !check.tables[SfntCff2].present)
  {
    check.reason = "it has neither TrueType outlines nor a CFF table";
    return check;
  }
  check.ok = true;
  return check;
}

FontCheckResult ValidateFontFile(const char* path, int face)
{
  FontCheckResult result;
  if (!path || !*path)
  {
    result.reason = "no path";
    return result;
  }
  FILE* file = std::fopen(path, "rb");
  if (!file)
  {
    result.reason = "the file could not be opened";
    return result;
  }
  // If the seek to the end fails, size stays -1 and the next check rejects the file.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0)
    size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size <= 0 || static_cast<unsigned long>(size) > kMaxFontBytes)
  {
    std::fclose(file);
    result.reason = "the file is empty or implausibly large for a font";
    return result;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got < bytes.size())
  {
    result.reason = "the file could not be read completely";
    return result;
  }
  // Checked only after the full read, so a tiny file also costs a read.
  if (bytes.size() < 1024)
  {
    result.reason = "too small to be a font file";
    return result;
  }
  const long long offset = FontFaceOffset(bytes.data(), bytes.size(), face);
  // The offset must fit an int, because CheckSfntTables and stbtt_InitFont both take int.
  if (offset < 0 || offset > 0x7fffffffll)
  {
    result.reason = "no font face at the requested index";
    return result;
  }
  const SfntTableCheck tables = CheckSfntTables(bytes.data(), bytes.size(), static_cast<int>(offset));
  if (!tables.ok)
  {
    result.reason = tables.reason;
    return result;
  }
  // CheckSfntTables accepts CFF2 as outlines, so it is turned away here instead.
  if (tables.tables[SfntCff2].present)
  {
    result.reason = "a variable font (CFF2 table), which the bundled rasteriser cannot read";
    return result;
  }
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, bytes.data(), static_cast<int>(offset)))
  {
    result.reason = "the bundled rasteriser rejected it";
    return result;
  }
  // stb_truetype returns glyph index 0 for a character the font lacks.
  if (stbtt_FindGlyphIndex(&info, 'A') == 0 || stbtt_FindGlyphIndex(&info, '0') == 0)
  {
    result.reason = "no Basic Latin glyphs (a CJK-only fallback font)";
    return result;
  }
  result.ok = true;
  return result;
}

// A missing file, or an error while checking for it, returns false without a log line; only a
// present file that fails validation is logged.
bool GuiFontPicker(ImFontAtlas* atlas, const char* path)
{
  std::error_code error;
  if (!path || !std::filesystem::exists(path, error) || error)
    return false;
  // Face 0 is validated, matching config.FontNo, so from a .ttc only the first face is used.
  const FontCheckResult check = ValidateFontFile(path, 0);
  if (!check.ok)
  {
    LogInfo("GUI: skipping font '%s' - %s.", path, check.reason);
    return false;
  }
  ImFontConfig config;
  config.FontNo = 0;
  config.OversampleH = 2;
  config.OversampleV = 1;
  config.PixelSnapH = false;
  // The atlas opens the file again from its path; the bytes read during validation are not passed
  // on.
  if (!atlas->AddFontFromFileTTF(path, g_fontPixels, &config, InterfaceGlyphRanges(atlas)))
    return false;
  LogInfo("GUI: interface font '%s'.", path);
  return true;
}

void SelectInterfaceFont(ImGuiIO& io, float scale)
{
  // For example, a scale of 1.5 gives 27 px.
  g_fontPixels = 18.0f * scale;
  const std::string assetsFont = DataPath(DataFolder::Assets) + "Fonts/wqy-microhei.ttc";
  // The system's own copies of the bundled face (Debian's fonts-wqy-microhei) and Noto
  // CJK come first, as the Windows font folder does elsewhere.
  const char* const candidates[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    assetsFont.c_str(),
  };
  // The first candidate accepted ends the search, so the later candidates are never added.
  for (const char* path : candidates)
  {
    if (GuiFontPicker(io.Fonts, path))
      return;
  }
  LogInfo("GUI: no usable interface font found, including the bundled 'Fonts/wqy-microhei.ttc'; the built-in face has no "
          "Chinese glyphs, so Chinese text will not render. Re-extract the package to restore the font file.");
  // The fallback uses the same scaled size as the candidates would have.
  ImFontConfig config;
  config.SizePixels = g_fontPixels;
  io.Fonts->AddFontDefault(&config);
}
