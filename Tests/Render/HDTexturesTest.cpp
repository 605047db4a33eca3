// HD texture packs and dumps without a device: the content hash, file names, set names,
// texel formats, the budget, the pack index, slot lookups and their limit, and the dump
// writer (files read back with ImageMagick).

#include "Render/Image/HDTextureRules.h"
#include "Render/HDTextures.h"
#include "Render/TextureCache.h"

#include "Core/DataPath.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Render/HDSetFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Vulkan3D;
namespace fs = std::filesystem;

namespace
{
  // A non-null descriptor set handle that is never used on a device; every test passes it to Init
  // alongside a null device.
  const VkDescriptorSet kFakeSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(1));

  // Reads an image back through ImageMagick: identify gives the width and height, then convert
  // writes raw pixels to a file named after the image with .rgba appended, whose bytes are
  // returned. Returns empty when identify's output does not parse as two numbers.
  std::vector<uint8_t> ReadRgba(const std::string& path, unsigned& w, unsigned& h)
  {
    CommandResult size = RunCommand("identify -format '%w %h' " + ShellQuoted(path));
    if (sscanf(size.output.c_str(), "%u %u", &w, &h) != 2)
      return {};
    // With -depth 8 and the rgba: prefix the output has no header and four bytes a pixel, so pixel
    // (x, y) starts at byte (y × width + x) × 4.
    CommandResult convert = RunCommand("convert " + ShellQuoted(path) + " -depth 8 " + ShellQuoted("rgba:" + path + ".rgba"));
    EXPECT_EQ(convert.exitCode, 0) << convert.output;
    return ReadWholeFileBytes(path + ".rgba");
  }
}

// A 2048 × 1024 page of 16-bit texels, hashed over a 2 × 1 region at the origin in format 3. A
// zero width or a null page gives 0 rather than a hash.
TEST(HDTextureRules, TheContentHashMatchesTheDocumentedExample)
{
  std::vector<uint16_t> page(2048 * 1024, 0);
  page[0] = 0x1234;
  page[1] = 0xABCD;
  EXPECT_EQ(ContentHash(page.data(), 0, 0, 2, 1, 3), 0xddbd17b8b3f451f9ull);
  EXPECT_EQ(ContentHash(page.data(), 0, 0, 0, 1, 3), 0u);
  EXPECT_EQ(ContentHash(nullptr, 0, 0, 2, 1, 3), 0u);
  // The same texels at the page's right edge wrap onto column 0.
  page[2047] = 0x1234;
  page[0] = 0xABCD;
  EXPECT_EQ(ContentHash(page.data(), 2047, 0, 2, 1, 3), 0xddbd17b8b3f451f9ull);
  // The same texels under format 4 give another value, so the format takes part in the hash.
  EXPECT_NE(ContentHash(page.data(), 2047, 0, 2, 1, 4), 0xddbd17b8b3f451f9ull);
}

// Kinds 0 to 3 are png, webp, dds and dds.zst, matched without regard to case; suffix is how many
// trailing characters the match covers, 8 for .DDS.ZST. A bare .zst, an unknown extension, or
// "png" with no dot is refused.
TEST(HDTextureRules, FileNamesGiveKindsAndHashes)
{
  struct KindCase
  {
    const char* name;
    int kind;  // -1: not a replacement
    size_t suffix;
  };
  for (const KindCase& c : std::vector<KindCase> {{"a.png", 0, 4}, {"A.PNG", 0, 4}, {"b.webp", 1, 5}, {"c.dds", 2, 4}, {"d.DDS.ZST", 3, 8},
                                                   {"e.zst", -1, 0}, {"f.jpg", -1, 0}, {"png", -1, 0}})
  {
    auto kind = ReplacementKindFromName(c.name);
    if (c.kind < 0)
    {
      EXPECT_FALSE(kind) << c.name;
      continue;
    }
    ASSERT_TRUE(kind) << c.name;
    EXPECT_EQ(static_cast<int>(kind->kind), c.kind) << c.name;
    EXPECT_EQ(kind->suffixLength, c.suffix) << c.name;
  }
  // The hash is a run of exactly 16 hex digits set off by a separator at its start; an earlier
  // 16-digit run is passed over in favour of the last, and text may follow after a space. Five
  // digits, seventeen in a row, or a non-hex character give none.
  EXPECT_EQ(HashFromStem("0123456789ABCDEF_fmt3_0011223344556677"), 0x0011223344556677ull);
  EXPECT_EQ(HashFromStem("a_0123456789abcdef"), 0x0123456789abcdefull);
  EXPECT_EQ(HashFromStem("x-0123456789abcdef y"), 0x0123456789abcdefull);
  EXPECT_FALSE(HashFromStem("tex_12345"));
  EXPECT_FALSE(HashFromStem("0123456789abcdefa"));
  EXPECT_FALSE(HashFromStem("0123456789abcdeg"));
  EXPECT_EQ(SanitizeSetName("a:b"), "a_b");
  EXPECT_EQ(SanitizeSetName(""), "unknown");
  EXPECT_EQ(SanitizeSetName("."), "unknown");
  EXPECT_EQ(SanitizeSetName(".."), "unknown");
  EXPECT_EQ(SanitizeSetName("x/y\\z|<>?*\"\t"), "x_y_z_______");
  EXPECT_EQ(SanitizeSetName("scud"), "scud");
  // Fields in order: page, x, y, width x height, format, then the hash as 16 lowercase hex digits,
  // with .png after.
  EXPECT_EQ(DumpFileName(1, 2040, 5, 16, 8, 3, 0xddbd17b8b3f451f9ull), "tex_1_2040_5_16x8_fmt3_ddbd17b8b3f451f9.png");
  // A dump's name is itself a pack name for the same hash.
  EXPECT_EQ(HashFromStem("tex_1_2040_5_16x8_fmt3_ddbd17b8b3f451f9"), 0xddbd17b8b3f451f9ull);
}

// Each row gives a texel, a format number and the RGBA8 the format table expects, covering formats
// 0 to 12. The same texel can decode differently by format, as 0x00F5 does under formats 1 and 2.
TEST(HDTextureRules, TexelFormatsDecodeAsTheTableSays)
{
  struct TexelCase
  {
    uint16_t texel;
    int format;
    uint8_t rgba[4];
  };
  const std::vector<TexelCase> cases = {
    {0x8000, 0, {0, 0, 0, 0}},         {0x7FFF, 0, {255, 255, 255, 255}}, {0x7C00, 0, {255, 0, 0, 255}},
    {0x00F5, 1, {85, 85, 85, 255}},    {0x00F5, 2, {255, 255, 255, 85}},  {0x5A00, 3, {170, 170, 170, 85}},
    {0x5A00, 4, {85, 85, 85, 170}},    {0x00FF, 5, {255, 255, 255, 0}},   {0x0080, 5, {128, 128, 128, 255}},
    {0x80FF, 6, {128, 128, 128, 255}}, {0xFF00, 6, {255, 255, 255, 0}},   {0xF0A5, 7, {255, 0, 170, 85}},
    {0x000F, 8, {255, 255, 255, 0}},   {0x0070, 9, {119, 119, 119, 255}}, {0x0F00, 10, {255, 255, 255, 0}},
    {0x3000, 11, {51, 51, 51, 255}},   {0xFFFF, 12, {0, 0, 0, 0}},
  };
  for (const TexelCase& c : cases)
  {
    uint8_t out[4];
    DecodeTexel(c.texel, c.format, out);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(out[i], c.rgba[i]) << std::hex << c.texel << " format " << std::dec << c.format << " channel " << i;
  }
}

// The limit is 3072 MiB. TryAccept adds to the running total only when the result stays at or
// under the limit, so 2048 then 2048 fails but 2048 + 1024 = 3072 passes. Release takes bytes
// back, and Reset empties the total.
TEST(HDTextureBudget, BytesCountFromAcceptanceUntilReleased)
{
  CHDBudget budget;
  EXPECT_EQ(budget.Limit(), 3072ull << 20);
  // Two 2 GiB images accepted in one frame cannot both pass.
  EXPECT_TRUE(budget.TryAccept(2048ull << 20));
  EXPECT_FALSE(budget.TryAccept(2048ull << 20));
  EXPECT_TRUE(budget.TryAccept(1024ull << 20));  // exactly the limit
  EXPECT_FALSE(budget.TryAccept(1));
  // Taking 1024 MiB back leaves 2048 MiB, so 64 MiB fits again.
  budget.Release(1024ull << 20);                 // a slot that failed after acceptance
  EXPECT_TRUE(budget.TryAccept(64ull << 20));
  // 64 MiB on top of more than 3008 MiB is refused.
  CHDBudget full;
  // Another 64 MiB would bring the total to 3072 MiB plus one byte.
  EXPECT_TRUE(full.TryAccept((3008ull << 20) + 1));
  EXPECT_FALSE(full.TryAccept(64ull << 20));
  full.Reset();
  EXPECT_TRUE(full.TryAccept(64ull << 20));
  // ~0 on top of 64 MiB is refused; a sum allowed to wrap past 64 bits would have come out small
  // and passed.
  EXPECT_FALSE(full.TryAccept(~0ull));
}

// Files are found in subfolders too and indexed under the hash in their name. For 0123456789abcdef
// the .dds beats the .png, and for 1111111111111111 the .webp beats the .png; each loser counts as
// one duplicate. tex_12345.png is the one file without a hash, notes.txt is not a replacement at
// all, and the .dds and .dds.zst are the two block-compressed entries.
TEST(HDTexturePack, IndexKeepsThePreferredKindAndCountsTheRest)
{
  CLogCapture log;
  CSetFolders folders;
  folders.Add("a_0123456789abcdef.png");
  folders.Add("sub/b_0123456789abcdef.dds");
  folders.Add("c_1111111111111111.webp");
  folders.Add("c_1111111111111111.png");
  folders.Add("0123456789ABCDEF_fmt3_0011223344556677.PNG");
  folders.Add("tex_12345.png");
  folders.Add("notes.txt");
  folders.Add("z_2222222222222222.dds.zst");
  CHDTextures hd;
  hd.Init(nullptr, folders.name, kFakeSet);
  // The first switch is BC support and the second zstd, as the next test shows by turning each
  // off.
  hd.SetCapabilitiesForTesting(true, true);
  // A first argument of true turns loading on, which is when the pack gets indexed.
  hd.Update(true, false);
  ASSERT_TRUE(hd.Indexed());
  EXPECT_EQ(hd.IndexSize(), 4u);
  const auto& index = hd.Index();
  EXPECT_EQ(index.at(0x0123456789abcdefull).kind, ReplacementKind::Dds);
  EXPECT_EQ(index.at(0x1111111111111111ull).kind, ReplacementKind::WebP);
  EXPECT_EQ(index.at(0x0011223344556677ull).kind, ReplacementKind::Png);
  EXPECT_EQ(index.at(0x2222222222222222ull).kind, ReplacementKind::DdsZst);
  EXPECT_EQ(hd.LastIndexCounts().duplicates, 2u);
  EXPECT_EQ(hd.LastIndexCounts().withoutHash, 1u);
  EXPECT_EQ(hd.LastIndexCounts().blockCompressed, 2u);
  EXPECT_EQ(log->CountLogged("HD textures: duplicate hash 0123456789abcdef in pack"), 1);
  EXPECT_TRUE(log->HasInfo("HD textures: 4 replacement(s) indexed in '" + folders.pack +
                           "' (2 block-compressed, duplicate hashes 2, files without a hash 1)."));
  // Shutdown logs a summary for the session naming the set.
  hd.Shutdown();
  EXPECT_TRUE(log->Logged("HD textures: session summary for '" + folders.name + "' - 4 indexed"));
}

// With zstd off the .dds.zst of 0123456789abcdef is skipped and its .png takes its place, while
// the plain .dds stays because BC is on.
TEST(HDTexturePack, CompressedFilesAreSkippedWithoutTheirSupport)
{
  CLogCapture log;
  CSetFolders folders;
  folders.Add("a_0123456789abcdef.png");
  folders.Add("a_0123456789abcdef.dds.zst");
  folders.Add("b_1111111111111111.dds");
  CHDTextures hd;
  hd.Init(nullptr, folders.name, kFakeSet);
  hd.SetCapabilitiesForTesting(true, false);
  hd.Update(true, false);
  EXPECT_EQ(hd.IndexSize(), 2u);
  EXPECT_EQ(hd.Index().at(0x0123456789abcdefull).kind, ReplacementKind::Png);
  EXPECT_TRUE(log->HasError("HD textures: 1 .dds.zst file(s) were skipped because zstd decompression is not available in this build or in "
                            "the host core module; their uncompressed replacements are used instead."));
  // The reload is carried out by the next Update, which logs it; with BC also off, both DDS files
  // are skipped and only the png is left.
  RequestHDTextureReload();
  hd.SetCapabilitiesForTesting(false, false);
  hd.Update(true, false);
  EXPECT_TRUE(log->HasInfo("HD textures: reloading the pack for '" + folders.name + "' from '" + folders.pack + "'."));
  EXPECT_EQ(hd.IndexSize(), 1u);
  EXPECT_TRUE(log->HasError("HD textures: 2 DDS file(s) were skipped because this device has no BC texture compression support."));
}

// A colon in the set name becomes an underscore, and both folders are built from the cleaned name.
// A pack folder that does not exist still counts as indexed once loading is on; it is logged as no
// pack and lookups find nothing.
TEST(HDTexturePack, AMissingFolderIsReportedAndSetNamesAreMadeSafe)
{
  CLogCapture log;
  CHDTextures hd;
  hd.Init(nullptr, "no:such", kFakeSet);
  EXPECT_EQ(hd.SetName(), "no_such");
  EXPECT_EQ(hd.PackFolder(), DataPath(DataFolder::Assets) + "HDTextures/no_such");
  EXPECT_EQ(hd.DumpFolder(), DataPath(DataFolder::Assets) + "DumpTextures/no_such");
  hd.Update(false, false);
  EXPECT_FALSE(hd.Indexed());  // nothing while loading is off
  hd.Update(true, false);
  EXPECT_TRUE(hd.Indexed());
  EXPECT_TRUE(log->HasInfo("HD textures: no pack for 'no_such' (looked in '" + hd.PackFolder() + "')."));
  EXPECT_EQ(hd.LookupSlot(0x1234, 0, 0), -1);
  CHDTextures unnamed;
  unnamed.Init(nullptr, "", kFakeSet);
  EXPECT_EQ(unnamed.SetName(), "unknown");
}

TEST(HDTexturePack, LookupsQueueASlotPerHashAndWrapKey)
{
  CLogCapture log;
  CSetFolders folders;
  // The content is not a real PNG; only queuing is checked here, not decoding.
  folders.Add("a_0123456789abcdef.png", "not a png");
  CHDTextures hd;
  hd.Init(nullptr, folders.name, kFakeSet);
  EXPECT_EQ(hd.LookupSlot(0x0123456789abcdefull, 0, 0), -1);  // loading off
  hd.Update(true, false);
  // A hash in the index queues a slot and returns -1 until the slot is loaded.
  EXPECT_EQ(hd.LookupSlot(0x0123456789abcdefull, 0, 0), -1);  // queued
  ASSERT_EQ(hd.Slots().size(), 1u);
  EXPECT_TRUE(hd.Slots()[0].queued);
  EXPECT_TRUE(log->HasInfo("HD textures: first match - hash 0123456789abcdef -> '" + folders.pack + "/a_0123456789abcdef.png' (.png, slot 0)."));
  EXPECT_EQ(hd.LookupSlot(0x0123456789abcdefull, 0, 0), -1);  // still loading: no new slot
  // The test expects this slot's wrap key to be 14.
  EXPECT_EQ(hd.LookupSlot(0x0123456789abcdefull, 2, 3), -1);  // other wrap modes: a slot of their own
  ASSERT_EQ(hd.Slots().size(), 2u);
  EXPECT_EQ(hd.Slots()[1].wrapKey, 14);
  EXPECT_EQ(hd.Statistics().pending, 2u);
  // Hashes without a file enter the missing set; four are logged.
  for (uint64_t h = 1; h <= 6; ++h)
    EXPECT_EQ(hd.LookupSlot(h, 0, 0), -1);
  EXPECT_EQ(hd.LookupSlot(1, 0, 0), -1);
  EXPECT_EQ(hd.MissingCount(), 6u);
  EXPECT_EQ(log->CountLogged("HD textures: no replacement for hash"), 4);
  // Hash 0, which ContentHash gives for no region, finds nothing.
  EXPECT_EQ(hd.LookupSlot(0, 0, 0), -1);
  // The queued loads end before the reload drops their slots.
  hd.WaitForLoader();
  // A reload forgets the slots and the missing set.
  RequestHDTextureReload();
  hd.Update(true, false);
  EXPECT_TRUE(hd.Slots().empty());
  EXPECT_EQ(hd.MissingCount(), 0u);
  EXPECT_EQ(hd.Statistics().pending, 0u);
  // One reload so far.
  EXPECT_EQ(hd.Generation(), 1u);
}

// One more file than there are slots. Filling every slot and then asking twice for the last hash
// refuses both requests and counts both as slot exhaustion, but logs the message once; the hash is
// not put in the missing set, since it has a file.
TEST(HDTexturePack, TheSlotAfterTheLastIsRefusedAndLoggedOnce)
{
  CLogCapture log;
  CSetFolders folders;
  fs::create_directories(folders.pack);
  for (uint32_t i = 0; i <= CHDTextures::kSlotCount; ++i)
  {
    char name[40];
    // With %016x a 32-bit value is padded to the 16 hex digits HashFromStem needs, giving hashes 1
    // to kSlotCount + 1.
    snprintf(name, sizeof(name), "t_%016x.png", i + 1);
    std::ofstream(fs::path(folders.pack) / name) << "";
  }
  CHDTextures hd;
  hd.Init(nullptr, folders.name, kFakeSet);
  hd.Update(true, false);
  ASSERT_EQ(hd.IndexSize(), CHDTextures::kSlotCount + 1);
  for (uint32_t i = 0; i < CHDTextures::kSlotCount; ++i)
    hd.LookupSlot(i + 1, 0, 0);
  EXPECT_EQ(hd.Slots().size(), CHDTextures::kSlotCount);
  EXPECT_EQ(hd.LookupSlot(CHDTextures::kSlotCount + 1, 0, 0), -1);
  EXPECT_EQ(hd.LookupSlot(CHDTextures::kSlotCount + 1, 0, 0), -1);
  EXPECT_EQ(hd.Slots().size(), CHDTextures::kSlotCount);
  EXPECT_EQ(hd.Statistics().slotExhaustion, 2u);
  EXPECT_EQ(hd.MissingCount(), 0u);  // asked again later
  EXPECT_EQ(log->CountLogged("HD textures: all 8192 bindless slots are in use; '" + folders.name +
                             "' and later replacements are ignored for this session."),
            1);
  hd.Shutdown();
}

TEST(HDTextureDumps, EachDrawnTextureIsWrittenOnceAndDecodesAsItsFormat)
{
  CLogCapture log;
  CSetFolders folders;
  // Page 1 starts at row 1024 of this 2048 × 2048 memory, so the texture's rows are 1324 and 1325,
  // and columns 2040 + j past 2047 wrap with % 2048. Each texel differs by row and column, so a
  // misplaced one shows.
  std::vector<uint16_t> ram(2048 * 2048, 0);
  // A 16 x 2 format-7 texture at x = 2040 of page 1: it wraps onto columns 0..7.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 16; ++j)
      ram[(1024 + 300 + i) * 2048 + (2040 + j) % 2048] = static_cast<uint16_t>(0xF0A5 + j * 0x1111 + i);
  CTextureCache cache(folders.name);
  cache.InitWithoutDeviceForTesting();
  cache.AttachTextureRam(ram.data());
  // Loading off, dumping on, as the status line in the last test reports.
  cache.SetHDSwitches(false, true);
  const uint64_t hash = cache.HashRegion(1, 2040, 300, 16, 2, 7);
  ASSERT_NE(hash, 0u);
  // The last argument says whether the draw uses the texture's alpha; the second identical request
  // writes nothing new, so one dump in all.
  cache.DumpRegion(hash, 1, 2040, 300, 16, 2, 7, true);
  cache.DumpRegion(hash, 1, 2040, 300, 16, 2, 7, true);
  cache.DumpRegion(hash, 1, 2040, 300, 16, 2, 7, false);  // already written with alpha
  // Dumps are written apart from DumpRegion, so the file is only checked after this wait.
  cache.HD()->WaitForDumps();
  EXPECT_EQ(cache.HD()->DumpsWritten(), 1u);
  char name[80];
  snprintf(name, sizeof(name), "/tex_1_2040_300_16x2_fmt7_%016llx.png", static_cast<unsigned long long>(hash));
  const std::string path = folders.dumps + name;
  ASSERT_TRUE(fs::exists(path));
  EXPECT_TRUE(log->HasInfo("HD textures: dumped the first texture to '" + path + "'."));
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba = ReadRgba(path, w, h);
  ASSERT_EQ(w, 16u);
  ASSERT_EQ(h, 2u);
  ASSERT_EQ(rgba.size(), 16u * 2 * 4);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 16; ++j)
    {
      uint8_t expected[4];
      DecodeTexel(static_cast<uint16_t>(0xF0A5 + j * 0x1111 + i), 7, expected);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(rgba[(i * 16 + j) * 4 + c], expected[c]) << i << "," << j << " channel " << c;
    }
  // The first texel is 0xF0A5, which the table test decodes with alpha 85, so the dump keeps alpha
  // rather than forcing it to 255.
  EXPECT_EQ(rgba[3], 85);
  // A file named by a dump is indexed as a replacement under the same hash.
  fs::create_directories(folders.pack);
  fs::copy_file(path, folders.pack + name);
  // Turning loading on indexes the pack, which now holds the copied dump.
  cache.SetHDSwitches(true, true);
  ASSERT_EQ(cache.HD()->IndexSize(), 1u);
  EXPECT_EQ(cache.HD()->Index().count(hash), 1u);
  cache.Release();
}

// A texture first drawn without alpha is written with alpha forced to 255. A later draw with alpha
// rewrites the same file with its real alpha, counted as one redump and two writes in all; a
// repeat with alpha writes nothing more.
TEST(HDTextureDumps, ATextureDrawnOpaqueThenWithAlphaIsWrittenAgainWithAlpha)
{
  CLogCapture log;
  CSetFolders folders;
  std::vector<uint16_t> ram(2048 * 2048, 0);
  ram[0] = 0x8000;  // format 0, transparent
  ram[1] = 0x7FFF;
  CTextureCache cache(folders.name);
  cache.InitWithoutDeviceForTesting();
  cache.AttachTextureRam(ram.data());
  cache.SetHDSwitches(false, true);
  const uint64_t hash = cache.HashRegion(0, 0, 0, 2, 1, 0);
  cache.DumpRegion(hash, 0, 0, 0, 2, 1, 0, false);
  cache.HD()->WaitForDumps();
  const std::string path = folders.dumps + "/" + DumpFileName(0, 0, 0, 2, 1, 0, hash);
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba = ReadRgba(path, w, h);
  ASSERT_EQ(rgba.size(), 8u);
  EXPECT_EQ(rgba[3], 255);  // flattened
  EXPECT_EQ(rgba[7], 255);
  EXPECT_TRUE(log->Logged("is drawn by materials that ignore the texture's alpha"));

  cache.DumpRegion(hash, 0, 0, 0, 2, 1, 0, true);
  cache.DumpRegion(hash, 0, 0, 0, 2, 1, 0, true);
  cache.HD()->WaitForDumps();
  EXPECT_EQ(cache.HD()->DumpsWritten(), 2u);
  EXPECT_EQ(cache.AlphaRedumps(), 1u);
  char line[160];
  snprintf(line, sizeof(line), "HD textures: '%016llx' is also used with alpha; re-dumping it with the source alpha channel.",
           static_cast<unsigned long long>(hash));
  EXPECT_TRUE(log->HasInfo(line));
  rgba = ReadRgba(path, w, h);
  ASSERT_EQ(rgba.size(), 8u);
  EXPECT_EQ(rgba[3], 0);  // texel 0x8000: transparent black
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[4], 255);
  EXPECT_EQ(rgba[7], 255);
  cache.Release();
}

TEST(HDTextureDumps, QueuedDumpsAreWrittenBeforeShutdownReturnsEvenWhenSwitchedOff)
{
  CLogCapture log;
  CSetFolders folders;
  std::vector<uint16_t> ram(2048 * 2048, 0);
  // i × 7 cut to 16 bits gives each 8 × 8 region along row 0 different content, so none of the 40
  // requests repeats another.
  for (size_t i = 0; i < ram.size(); ++i)
    ram[i] = static_cast<uint16_t>(i * 7);
  CTextureCache cache(folders.name);
  cache.InitWithoutDeviceForTesting();
  cache.AttachTextureRam(ram.data());
  cache.SetHDSwitches(false, true);
  for (int i = 0; i < 40; ++i)
    cache.DumpRegion(cache.HashRegion(0, i * 8, 0, 8, 8, 1), 0, i * 8, 0, 8, 8, 1, true);
  // Release must still wait for all 40 queued dumps, with dumping switched off first.
  cache.SetHDSwitches(false, false);  // the writer stays up
  cache.Release();
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folders.dumps))
    files += entry.path().extension() == ".png";
  EXPECT_EQ(files, 40u);
  EXPECT_TRUE(log->Logged("40 texture(s) dumped (0 opaque-flattened, 0 error(s))."));
}

// A plain file at the dump path makes creating the folder fail; each request tries again and logs
// again, so two requests log twice and nothing is written.
TEST(HDTextureDumps, AFolderThatCannotBeMadeIsReportedPerRequest)
{
  CLogCapture log;
  CSetFolders folders;
  // A file where the dump folder should be.
  fs::create_directories(fs::path(folders.dumps).parent_path());
  std::ofstream(folders.dumps) << "in the way";
  std::vector<uint16_t> ram(2048 * 2048, 1);
  CTextureCache cache(folders.name);
  cache.InitWithoutDeviceForTesting();
  cache.AttachTextureRam(ram.data());
  cache.SetHDSwitches(false, true);
  cache.DumpRegion(cache.HashRegion(0, 0, 0, 4, 4, 1), 0, 0, 0, 4, 4, 1, true);
  cache.DumpRegion(cache.HashRegion(0, 8, 0, 4, 4, 2), 0, 8, 0, 4, 4, 2, true);
  EXPECT_EQ(log->CountLogged("HD textures: cannot create '" + folders.dumps + "': Not a directory"), 2);
  cache.Release();
  EXPECT_EQ(cache.HD()->DumpsWritten(), 0u);
  fs::remove(folders.dumps);
}

TEST(TextureStatistics, TheReportCountsDrawsAndAddsTheHDLinesWhenTheyHaveSomethingToSay)
{
  CLogCapture log;
  CSetFolders folders;
  std::vector<uint16_t> ram(2048 * 2048, 5);
  CTextureCache cache(folders.name);
  cache.InitWithoutDeviceForTesting();
  cache.AttachTextureRam(ram.data());
  // Two upload requests, one at x 4096, past the 2048 columns of a page; the report expects one
  // dropped.
  cache.MarkRegionDirty(0, 0, 64, 64);
  cache.MarkRegionDirty(0, 4096, 64, 64);
  // One draw counted as never uploaded and one as partly uploaded, matching the counts in the draw
  // lines below.
  cache.CountDraw(RegionUploadState::None);
  cache.CountDraw(RegionUploadState::Partial);
  cache.LogStatistics();
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - 2 upload request(s), 1 dropped, 0 tile(s) copied to the GPU, 0 whole-page upload(s)."));
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - page 0 0.0% and page 1 0.0% of tiles have ever been uploaded."));
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - of 2 textured draw(s): 0 fully uploaded, 1 partly uploaded, 1 never uploaded (the last is "
                           "the count that renders as black)."));
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - in the last interval: 1 draw(s) sampled nothing but unuploaded data (black) and 1 sampled "
                           "a partly filled region."));
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - no stale tiles: every change to texture memory has been uploaded."));
  // With both HD switches off no HD status line is written.
  EXPECT_FALSE(log->Logged("HD textures: status"));

  // The per-draw counters start again; with dumping on the HD lines follow.
  log->Clear();
  cache.SetHDSwitches(false, true);
  // Hashing the same rect twice: the first call adds a live rect, and the second is a hit.
  cache.HashRegion(0, 0, 0, 8, 8, 1);
  cache.HashRegion(0, 0, 0, 8, 8, 1);
  cache.LogStatistics();
  // The first report started the interval counters again, so no black draws remain.
  EXPECT_TRUE(log->HasInfo("Vulkan: textures - in the last interval no draw sampled a wholly unuploaded region."));
  EXPECT_TRUE(log->HasInfo("HD textures: status - load=off (indexed 0, slots 0/8192, ready 0, pending 0, failed 0, missing 0, VRAM 0.0 MB), "
                           "dump=on (written 0, queued 0, opaque-flattened 0, alpha-redumped 0, errors 0)."));
  EXPECT_TRUE(log->HasInfo("HD textures: hash cache - 1 live rect(s), 1 hit(s), 1 new rect(s), 0 tile-upload invalidation(s) (0 content "
                           "change(s)), 0 offset-wrapped query(s)."));
  cache.Release();
}
