#pragma once
// The interface font: its choice among the candidates, and the checks a font file must pass
// before the rasteriser is given it.

#include <cstddef>
#include <cstdint>

struct ImGuiIO;
struct ImFontAtlas;

struct FontCheckResult
{
  bool ok = false;
  const char* reason = "";
};

struct SfntTable
{
  bool present = false;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Tables in the order "cmap", "head", "hhea", "hmtx", "maxp", "glyf", "loca", "CFF ", "CFF2".
struct SfntTableCheck
{
  bool ok = false;
  const char* reason = "";
  SfntTable tables[9];
};

enum SfntTag
{
  SfntCmap, SfntHead, SfntHhea, SfntHmtx, SfntMaxp, SfntGlyf, SfntLoca, SfntCff, SfntCff2
};

FontCheckResult ValidateFontFile(const char* path, int face);
SfntTableCheck CheckSfntTables(const uint8_t* bytes, size_t size, int faceOffset);
// The offset of a face in a font file or collection, or -1 when the file has no such face.
long long FontFaceOffset(const uint8_t* bytes, size_t size, int face);
// Tries one font file; true when it became the interface font.
bool GuiFontPicker(ImFontAtlas* atlas, const char* path);
void SelectInterfaceFont(ImGuiIO& io, float scale);
