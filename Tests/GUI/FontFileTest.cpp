// The interface font's checks, on font files assembled byte by byte and on the system's
// own fonts.

#include "GUI/GuiFonts.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
  // One table for Face: its four-character tag and raw bytes, with an optional directory record
  // that disagrees with the data so the tests can fake truncated or wrapping tables.
  struct Table
  {
    std::string tag;
    std::vector<uint8_t> data;
    // When set, the directory claims this offset and length instead of the real ones.
    bool claim = false;
    uint32_t claimedOffset = 0;
    uint32_t claimedLength = 0;
  };

  // Overwrites two bytes already in out, big-endian; only the low 16 bits of v are kept, and at +
  // 1 must lie inside the vector.
  void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
  {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
  }

  // Big-endian write of four bytes at an existing position, highest byte first.
  void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }

  void Append16(std::vector<uint8_t>& out, uint32_t v)
  {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }

  // High half first, so the bytes come out big-endian like Put32.
  void Append32(std::vector<uint8_t>& out, uint32_t v)
  {
    Append16(out, v >> 16);
    Append16(out, v & 0xffff);
  }

  // An sfnt face: header, directory and the tables, each padded to four bytes, then padded
  // to at least `minimum` bytes.
  std::vector<uint8_t> Face(const std::vector<Table>& tables, const char* signature = "\x00\x01\x00\x00",
                            size_t minimum = 2048)
  {
    // The 12-byte header and one 16-byte record per table come first, and the tables follow; for
    // the seven GoodTables that is 12 + 7 * 16 = 124 bytes before the first table. The header's
    // search fields and every checksum stay zero.
    std::vector<uint8_t> out(12 + 16 * tables.size(), 0);
    for (int i = 0; i < 4; ++i)
      out[i] = static_cast<uint8_t>(signature[i]);
    // numTables sits at byte 4 of the header.
    Put16(out, 4, static_cast<uint32_t>(tables.size()));
    for (size_t i = 0; i < tables.size(); ++i)
    {
      const size_t record = 12 + 16 * i;
      // Every tag must have four characters, hence "CFF " with its trailing space.
      for (int c = 0; c < 4; ++c)
        out[record + c] = static_cast<uint8_t>(tables[i].tag[c]);
      // Each table starts where the previous padded one ended, so every offset is a multiple of
      // four.
      const uint32_t offset = static_cast<uint32_t>(out.size());
      out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
      while (out.size() % 4)
        out.push_back(0);
      Put32(out, record + 8, tables[i].claim ? tables[i].claimedOffset : offset);
      // The recorded length is the unpadded size: head is recorded as 54 bytes although it takes
      // 56 in the file.
      Put32(out, record + 12, tables[i].claim ? tables[i].claimedLength : static_cast<uint32_t>(tables[i].data.size()));
    }
    // The GoodTables face takes 852 bytes and is padded to 2048, which is why offset 4090 lies
    // past the end and 200 tables (12 + 16 * 200 = 3212 bytes) overrun the directory.
    if (out.size() < minimum)
      out.resize(minimum, 0);
    return out;
  }

  // A cmap with one format 4 subtable mapping the characters first..last to glyphs 1..n.
  std::vector<uint8_t> Cmap(uint16_t first, uint16_t last)
  {
    std::vector<uint8_t> out;
    // Header: version 0, one subtable for platform 3 encoding 1, found 12 bytes in.
    Append16(out, 0);
    Append16(out, 1);
    Append16(out, 3);
    Append16(out, 1);
    Append32(out, 12);
    const uint16_t segments = 2;
    // Format 4 subtable, 16 + 8 * 2 = 32 bytes long, with segCountX2 4, searchRange 4,
    // entrySelector 1 and rangeShift 0 for its two segments.
    Append16(out, 4);
    Append16(out, 16 + 8 * segments);
    Append16(out, 0);
    Append16(out, segments * 2);
    Append16(out, 4);
    Append16(out, 1);
    Append16(out, 0);
    // End codes: the mapped range, then the closing 0xffff segment.
    Append16(out, last);
    Append16(out, 0xffff);
    Append16(out, 0);
    Append16(out, first);
    Append16(out, 0xffff);
    // idDelta maps first to glyph 1: for first 0x20 it is 1 - 32, stored as 0xffe1, and 0x20 +
    // 0xffe1 wraps modulo 65536 to 1, so 0x7e lands on glyph 95.
    Append16(out, static_cast<uint16_t>(1 - first));
    // The closing segment's delta of 1 turns 0xffff into glyph 0; both idRangeOffsets are zero, so
    // the deltas alone decide the mapping.
    Append16(out, 1);
    Append16(out, 0);
    Append16(out, 0);
    return out;
  }

  std::vector<uint8_t> Head()
  {
    // A 54-byte head: version 1.0, the magic number at byte 12 and 1000 units per em.
    // indexToLocFormat stays 0, the short form, which is why loca holds two bytes per entry.
    std::vector<uint8_t> out(54, 0);
    Put32(out, 0, 0x00010000);
    Put32(out, 12, 0x5F0F3CF5);
    Put16(out, 18, 1000);
    return out;
  }

  std::vector<uint8_t> Maxp(uint16_t glyphs)
  {
    std::vector<uint8_t> out(6, 0);
    // Version 0.5, the six-byte maxp that holds only numGlyphs.
    Put32(out, 0, 0x00005000);
    Put16(out, 4, glyphs);
    return out;
  }

  std::vector<uint8_t> Bytes(size_t n) { return std::vector<uint8_t>(n, 0); }

  // A face the rasteriser accepts: the required tables and empty outlines.
  std::vector<Table> GoodTables(uint16_t first = 0x20, uint16_t last = 0x7e)
  {
    // One glyph per mapped character plus glyph 0: 0x7e - 0x20 + 2 = 96 for the default range.
    const uint16_t glyphs = static_cast<uint16_t>(last - first + 2);
    std::vector<uint8_t> hhea(36, 0);
    Put32(hhea, 0, 0x00010000);
    // numberOfHMetrics equals the glyph count, so hmtx needs four bytes per glyph, and loca gets
    // glyphs + 1 short entries, all zero, leaving every outline empty.
    Put16(hhea, 34, glyphs);
    return {{"cmap", Cmap(first, last)}, {"glyf", Bytes(4)},        {"head", Head()},
            {"hhea", hhea},              {"hmtx", Bytes(4u * glyphs)}, {"loca", Bytes(2u * (glyphs + 1))},
            {"maxp", Maxp(glyphs)}};
  }

  std::vector<Table> Without(std::vector<Table> tables, const std::string& tag)
  {
    // Drops every table with the tag; the list is taken by value, so calls nest without touching
    // the caller's copy.
    std::erase_if(tables, [&](const Table& t) { return t.tag == tag; });
    return tables;
  }

  std::vector<Table> With(std::vector<Table> tables, const std::string& tag)
  {
    // Appends an eight-byte zero table at the end of the list, used to add a CFF or CFF2 table.
    tables.push_back({tag, Bytes(8)});
    return tables;
  }

  std::vector<uint8_t> Collection(const std::vector<uint8_t>& face, uint32_t count, size_t offsets)
  {
    // ttcf header, version 1.0, then numFonts. count and offsets are independent, so a collection
    // can claim more faces than it lists, as the 600-face case does.
    std::vector<uint8_t> out = {'t', 't', 'c', 'f', 0, 1, 0, 0};
    Append32(out, count);
    // Every offset entry points at the single copy of the face placed right after the offset list.
    const uint32_t faceAt = static_cast<uint32_t>(12 + 4 * offsets);
    for (size_t i = 0; i < offsets; ++i)
      Append32(out, faceAt);
    // The face's table offsets are from the file's start.
    std::vector<uint8_t> shifted = face;
    // numTables, read back big-endian from the face header.
    const uint16_t tables = static_cast<uint16_t>((face[4] << 8) | face[5]);
    for (uint16_t i = 0; i < tables; ++i)
    {
      // Byte 8 of each directory record is the table offset, moved forward by faceAt.
      const size_t at = 12 + 16 * i + 8;
      const uint32_t offset = (uint32_t(face[at]) << 24) | (uint32_t(face[at + 1]) << 16) | (uint32_t(face[at + 2]) << 8) |
                              uint32_t(face[at + 3]);
      Put32(shifted, at, offset + faceAt);
    }
    out.insert(out.end(), shifted.begin(), shifted.end());
    return out;
  }

  std::string Write(const CTempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
  {
    const std::string path = (dir.Path() / name).string();
    // Returns the path so a case can write its file and name it in one expression.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
}

TEST(CheckSfntTables, EachReason)
{
  // 0xFFFFFF00 + 0x200 exceeds 32 bits; summed in 32 bits it would wrap to 0x100, which lies
  // inside the file.
  Table wrapping{"name", {}, true, 0xFFFFFF00u, 0x200u};
  // 100 + 5000 ends far past the 2048-byte file.
  Table outside{"name", {}, true, 100u, 5000u};
  struct Case
  {
    const char* label;
    std::vector<uint8_t> bytes;
    int offset;
    const char* reason;
  } cases[] = {
    {"negative offset", Face(GoodTables()), -1, "no font face at the requested index"},
    {"offset past the end", Face(GoodTables()), 4090, "no font face at the requested index"},
    {"signature", Face(GoodTables(), "abcd"), 0, "not a TrueType/OpenType font (unrecognised signature)"},
    {"no tables", Face({}), 0, "an implausible table count for a font"},
    {"wrapping offset", Face([&] { auto t = GoodTables(); t.push_back(wrapping); return t; }()), 0,
     "a font table lies outside the file (truncated or corrupt)"},
    {"long table", Face([&] { auto t = GoodTables(); t.push_back(outside); return t; }()), 0,
     "a font table lies outside the file (truncated or corrupt)"},
    {"no maxp", Face(Without(GoodTables(), "maxp")), 0,
     "a table the rasteriser requires is missing (cmap/head/hhea/hmtx/maxp)"},
    {"glyf without loca", Face(Without(GoodTables(), "loca")), 0, "glyf and loca disagree, so the outlines cannot be indexed"},
    {"no outlines", Face(Without(Without(GoodTables(), "loca"), "glyf")), 0, "it has neither TrueType outlines nor a CFF table"},
  };
  for (const Case& c : cases)
  {
    // Each case breaks one thing; offset is where the face starts in the buffer.
    const SfntTableCheck check = CheckSfntTables(c.bytes.data(), c.bytes.size(), c.offset);
    EXPECT_FALSE(check.ok) << c.label;
    EXPECT_STREQ(check.reason, c.reason) << c.label;
  }
  // 513 tables: the count is refused before the directory is read.
  std::vector<uint8_t> many = Face(GoodTables());
  // Overwrites numTables in a good face and leaves its directory as it was.
  Put16(many, 4, 513);
  EXPECT_STREQ(CheckSfntTables(many.data(), many.size(), 0).reason, "an implausible table count for a font");
  // 200 tables do not fit the file's 2048 bytes.
  Put16(many, 4, 200);
  EXPECT_STREQ(CheckSfntTables(many.data(), many.size(), 0).reason, "the table directory runs past the end of the file");
}

TEST(CheckSfntTables, AcceptsTheOutlineKindsAndRecordsTheTables)
{
  const std::vector<uint8_t> truetype = Face(GoodTables());
  const SfntTableCheck check = CheckSfntTables(truetype.data(), truetype.size(), 0);
  ASSERT_TRUE(check.ok) << check.reason;
  EXPECT_STREQ(check.reason, "");
  EXPECT_TRUE(check.tables[SfntGlyf].present);
  EXPECT_FALSE(check.tables[SfntCff2].present);
  // The check records the directory's unpadded length of 54.
  EXPECT_EQ(check.tables[SfntHead].length, 54u);

  // CFF-flavoured faces carry the OTTO signature and no glyf or loca; CheckSfntTables accepts CFF2
  // here, while ValidateFontFile refuses it as variable.
  const std::vector<uint8_t> cff2 = Face(With(Without(Without(GoodTables(), "glyf"), "loca"), "CFF2"), "OTTO");
  EXPECT_TRUE(CheckSfntTables(cff2.data(), cff2.size(), 0).ok);
  const std::vector<uint8_t> cff = Face(With(Without(Without(GoodTables(), "glyf"), "loca"), "CFF "), "OTTO");
  EXPECT_TRUE(CheckSfntTables(cff.data(), cff.size(), 0).ok);
}

TEST(ValidateFontFile, EachReason)
{
  CTempDir dir;
  const std::vector<uint8_t> good = Face(GoodTables());
  // Maps only 'A' to 'Z' (0x41 to 0x5a).
  const std::vector<uint8_t> noDigits = Face(GoodTables(0x41, 0x5a));
  std::vector<Table> noSubtable = GoodTables();
  // A cmap of only version 0 and zero subtables, which passes the table checks and is left for the
  // rasteriser to reject.
  noSubtable[0].data = {0, 0, 0, 0};
  struct Case
  {
    const char* label;
    std::string path;
    int face;
    const char* reason;
  } cases[] = {
    {"empty path", "", 0, "no path"},
    {"missing", (dir.Path() / "missing.ttf").string(), 0, "the file could not be opened"},
    {"empty", Write(dir, "empty.ttf", {}), 0, "the file is empty or implausibly large for a font"},
    {"tiny", Write(dir, "tiny.ttf", Bytes(1000)), 0, "too small to be a font file"},
    {"second face of a plain font", Write(dir, "good.ttf", good), 1, "no font face at the requested index"},
    {"collection too short for its count", Write(dir, "short.ttc", Collection(good, 600, 1)), 0,
     "no font face at the requested index"},
    {"collection face out of range", Write(dir, "one.ttc", Collection(good, 1, 1)), 1, "no font face at the requested index"},
    {"table check", Write(dir, "noloca.ttf", Face(Without(GoodTables(), "loca"))), 0,
     "glyf and loca disagree, so the outlines cannot be indexed"},
    {"variable", Write(dir, "cff2.otf", Face(With(Without(Without(GoodTables(), "glyf"), "loca"), "CFF2"), "OTTO")), 0,
     "a variable font (CFF2 table), which the bundled rasteriser cannot read"},
    {"rasteriser", Write(dir, "nocmap.ttf", Face(noSubtable)), 0, "the bundled rasteriser rejected it"},
    {"no Latin", Write(dir, "letters.ttf", noDigits), 0, "no Basic Latin glyphs (a CJK-only fallback font)"},
  };
  for (const Case& c : cases)
  {
    // Each case trips a different check, from the path and file size through the face index and
    // table checks to the rasteriser and the glyph coverage.
    const FontCheckResult result = ValidateFontFile(c.path.c_str(), c.face);
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_STREQ(result.reason, c.reason) << c.label;
  }
  EXPECT_STREQ(ValidateFontFile(nullptr, 0).reason, "no path");

  // Above 64 MiB: a sparse file costs nothing.
  const std::string huge = (dir.Path() / "huge.ttf").string();
  // The good face is grown one byte past 64 MiB; the tail reads as zeros.
  std::filesystem::resize_file(Write(dir, "huge.ttf", good), 64ull * 1024 * 1024 + 1);
  EXPECT_STREQ(ValidateFontFile(huge.c_str(), 0).reason, "the file is empty or implausibly large for a font");

  const FontCheckResult ok = ValidateFontFile(Write(dir, "ok.ttf", good).c_str(), 0);
  EXPECT_TRUE(ok.ok) << ok.reason;
  // Both offset entries point at the same face, so index 1 is a valid face.
  const FontCheckResult inCollection = ValidateFontFile(Write(dir, "ok.ttc", Collection(good, 2, 2)).c_str(), 1);
  EXPECT_TRUE(inCollection.ok) << inCollection.reason;
}

TEST(ValidateFontFile, TheSystemFontsPass)
{
  for (const char* path : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
  {
    // Fonts not installed on this machine are skipped rather than failed.
    if (!std::filesystem::exists(path))
      continue;
    const FontCheckResult result = ValidateFontFile(path, 0);
    EXPECT_TRUE(result.ok) << path << ": " << result.reason;
  }
}
