// Container names, thumbnails read out of containers and decoded in memory, and deleting a
// card with the legacy save it replaced.

#include "GUI/GuiSaveFiles.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include "GUI/GuiTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// The buffer holds w*h pixels of four bytes in one opaque colour; the size_t cast keeps the
// product from overflowing int before EncodePng gets it.
std::vector<uint8_t> SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return EncodePng(rgba.data(), w, h, 4);
}

// A PNG whose header claims a size; the data after it is never reached.
std::vector<uint8_t> PngClaiming(uint32_t w, uint32_t h)
{
  // In a PNG the 8-byte signature, 4-byte length and 4-byte IHDR type come first, so width sits at
  // bytes 16-19 and height at 20-23, both big-endian; 4097 is written as 00 00 10 01.
  std::vector<uint8_t> png = SolidPng(2, 2, 1, 2, 3);
  for (int i = 0; i < 4; ++i)
  {
    png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  return png;
}

// A one-byte file is enough, since only existence is checked.
void Touch(const fs::path& path) { WriteWholeFile(path.string(), "x"); }
} // namespace

TEST(SaveNamesTest, ContainerNamesMatchByteWise)
{
  struct Case
  {
    const char* file;
    const char* set;
    bool match;
  };
  // The set name must be followed directly by the container suffix and match case exactly, so
  // 'Scud.zst1', 'scudplus.zst1' and 'xscud.zst' fail; legacy '.st1' files are not containers.
  const Case cases[] = {
    {"scud.zst", "scud", true},          {"scud.zst1", "scud", true},   {"scud.zst12", "scud", true},
    {"scud.vkstate", "scud", true},      {"scud.st1", "scud", false},   {"Scud.zst1", "scud", false},
    {"scudplus.zst1", "scud", false},    {"scud.zst1", "scudp", false}, {"daytona2.zst3", "daytona2", true},
    {"scud.vkstate.bak", "scud", true},  {"xscud.zst", "scud", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSaveContainerPath(c.file, c.set), c.match) << c.file << " / " << c.set;

  EXPECT_EQ(SaveContainerSet("vf3.zst2"), "vf3");
  EXPECT_EQ(SaveContainerSet("vf3.vkstate"), "vf3");
  // Only the final '.zst' is taken off, and a legacy name gives an empty set.
  EXPECT_EQ(SaveContainerSet("a.vkstate.zst"), "a.vkstate");
  EXPECT_EQ(SaveContainerSet("vf3.st2"), "");
}

TEST(SaveNamesTest, SetNamesMustBeOnePlainComponent)
{
  // A set name must be one path component: no empty text, '.', '..', slash, backslash or embedded
  // NUL, though '..x' and spaces pass.
  for (const char* good : {"scud", "daytona2", "a.b", "set name", "..x"})
    EXPECT_TRUE(IsPlainSetName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "../scud", "a\\b", "/etc"})
    EXPECT_FALSE(IsPlainSetName(bad)) << bad;
  EXPECT_FALSE(IsPlainSetName(std::string("a\0b", 3)));
}

TEST(ThumbnailTest, ReadsThumbPngUpToSixtyFourMebibytes)
{
  CTempDir dir;
  const std::vector<uint8_t> png = SolidPng(8, 6, 200, 10, 20);
  struct Case
  {
    const char* name;
    std::vector<ZipMember> members;
    bool ok;
  };
  std::vector<Case> cases;
  // The member must be named exactly 'thumb.png' and be non-empty; kMaxThumbnailBytes itself is
  // allowed.
  cases.push_back({"plain", {StoredMember("state.bin", {1, 2, 3}), StoredMember("thumb.png", png)}, true});
  cases.push_back({"no thumb", {StoredMember("state.bin", {1, 2, 3})}, false});
  cases.push_back({"empty thumb", {StoredMember("thumb.png", {})}, false});
  cases.push_back({"other case", {StoredMember("Thumb.png", png)}, false});
  cases.push_back({"at the limit", {ZipMember{"thumb.png", std::vector<uint8_t>(kMaxThumbnailBytes, 0)}}, true});
  // The directory's size decides before anything is read.
  cases.push_back({"one byte over", {ZipMember{"thumb.png", png, std::nullopt, kMaxThumbnailBytes + 1}}, false});
  for (const Case& c : cases)
  {
    const std::string path = dir.File(std::string(c.name) + ".zst1");
    ASSERT_TRUE(WriteZip(path, c.members)) << c.name;
    // Starting from {9} shows that success replaces the buffer and failure empties it.
    std::vector<uint8_t> bytes{9};
    EXPECT_EQ(ReadSaveThumbnail(path, bytes), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(bytes.size(), c.members.back().data.size()) << c.name;
    else
      EXPECT_TRUE(bytes.empty()) << c.name;
  }
  std::vector<uint8_t> first;
  ASSERT_TRUE(ReadSaveThumbnail(dir.File("plain.zst1"), first));
  EXPECT_EQ(first, png);
}

TEST(ThumbnailTest, NonZipFilesHaveNoThumbnail)
{
  CTempDir dir;
  WriteWholeFile(dir.File("scud.st1"), "legacy state bytes");
  WriteWholeFile(dir.File("short"), "PK");
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(IsZipFile(dir.File("scud.st1")));
  // Two bytes are too short for the signature check, and a missing file is not a zip either.
  EXPECT_FALSE(IsZipFile(dir.File("short")));
  EXPECT_FALSE(IsZipFile(dir.File("missing")));
  EXPECT_FALSE(ReadSaveThumbnail(dir.File("scud.st1"), bytes));
  EXPECT_FALSE(ReadSaveThumbnail(dir.File("missing"), bytes));
  // A zip signature in front of garbage opens as nothing.
  WriteWholeFile(dir.File("fake.zst"), std::string("PK\3\4") + std::string(100, 'z'));
  // The signature alone passes IsZipFile, but opening the archive still fails.
  EXPECT_TRUE(IsZipFile(dir.File("fake.zst")));
  EXPECT_FALSE(ReadSaveThumbnail(dir.File("fake.zst"), bytes));
}

TEST(ThumbnailTest, DecodesInMemoryWithinTheSideLimit)
{
  const std::vector<uint8_t> png = SolidPng(440, 220, 10, 200, 30);
  std::vector<uint8_t> image;
  int w = 0, h = 0;
  // With a side limit of 220, the 440x220 picture halves to 220x110 and keeps its aspect; pixels
  // come back as RGBA.
  ASSERT_TRUE(DecodeThumbnailPng(png.data(), png.size(), 220, image, w, h));
  EXPECT_EQ(w, 220);
  EXPECT_EQ(h, 110);
  ASSERT_EQ(image.size(), 220u * 110u * 4u);
  EXPECT_EQ(image[0], 10);
  EXPECT_EQ(image[1], 200);
  EXPECT_EQ(image[2], 30);
  EXPECT_EQ(image[3], 255);

  // A null pointer, a zero length and bytes that are no PNG are each refused.
  EXPECT_FALSE(DecodeThumbnailPng(nullptr, 10, 220, image, w, h));
  EXPECT_FALSE(DecodeThumbnailPng(png.data(), 0, 220, image, w, h));
  const uint8_t junk[64] = {1, 2, 3};
  EXPECT_FALSE(DecodeThumbnailPng(junk, sizeof junk, 220, image, w, h));

  // Nothing lands in the temporary folder.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "kestrel-hostcore-thumb.png"));
}

TEST(ThumbnailTest, OversizedPicturesAreRefusedFromTheHeader)
{
  std::vector<uint8_t> image;
  int w = 0, h = 0;
  // These headers ask for up to 256 GiB; only the header is looked at.
  for (auto [cw, ch] : {std::pair{4097u, 10u}, {10u, 4097u}, {65535u, 65535u}, {0x7FFFFFFFu, 1u}})
  {
    // Any side over 4096 is refused whatever the other side is.
    const std::vector<uint8_t> png = PngClaiming(cw, ch);
    EXPECT_FALSE(DecodeThumbnailPng(png.data(), png.size(), 480, image, w, h)) << cw << "x" << ch;
  }
  const std::vector<uint8_t> edge = SolidPng(4096, 1, 1, 2, 3);
  // 4096 is still accepted; scaled to 480 wide, the one-pixel height stays 1 instead of dropping
  // to 0.
  EXPECT_TRUE(DecodeThumbnailPng(edge.data(), edge.size(), 480, image, w, h));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 1);
}

TEST(DeleteTest, RemovesTheSlotAndItsLegacyFallback)
{
  CTempDir dir;
  CLogCapture log;
  Touch(dir.Path() / "scud.zst2");
  Touch(dir.Path() / "scud.st2");
  Touch(dir.Path() / "scud.st1");
  std::string message = "old";
  // Deleting slot 2 also removes the legacy scud.st2 of the same number, leaves scud.st1 alone and
  // clears the message.
  EXPECT_TRUE(ManageSavesDeleteForSet(dir.Path() / "scud.zst2", "scud", message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(fs::exists(dir.Path() / "scud.zst2"));
  EXPECT_FALSE(fs::exists(dir.Path() / "scud.st2"));
  EXPECT_TRUE(fs::exists(dir.Path() / "scud.st1"));
  EXPECT_TRUE(log->HasInfo("Manage saves: deleted 'scud.zst2'."));
  EXPECT_TRUE(log->HasInfo("Manage saves: deleted the legacy fallback 'scud.st2'."));
}

TEST(DeleteTest, OnlyNumberedSlotsHaveAFallback)
{
  CTempDir dir;
  // Unnumbered, .vkstate and non-digit suffixes have no legacy fallback, so no .st file is removed
  // alongside them.
  for (const char* name : {"scud.zst", "scud.vkstate", "scud.zstx1"})
  {
    Touch(dir.Path() / name);
    Touch(dir.Path() / "scud.st");
    Touch(dir.Path() / "scud.st1");
    Touch(dir.Path() / "scud.stx1");
    std::string message;
    EXPECT_TRUE(ManageSavesDeleteForSet(dir.Path() / name, "scud", message)) << name;
    EXPECT_FALSE(fs::exists(dir.Path() / name));
    EXPECT_TRUE(fs::exists(dir.Path() / "scud.st")) << name;
    EXPECT_TRUE(fs::exists(dir.Path() / "scud.st1")) << name;
    EXPECT_TRUE(fs::exists(dir.Path() / "scud.stx1")) << name;
  }
}

TEST(DeleteTest, AMissingFileFailsWithItsNameAndNoSystemText)
{
  CTempDir dir;
  Touch(dir.Path() / "scud.st3");
  std::string message;
  // A missing container fails with only its file name in the message, and the legacy file of that
  // slot stays.
  EXPECT_FALSE(ManageSavesDeleteForSet(dir.Path() / "scud.zst3", "scud", message));
  EXPECT_EQ(message, "Delete failed: scud.zst3");
  EXPECT_TRUE(fs::exists(dir.Path() / "scud.st3")) << "nothing else is touched";
  // In Chinese the message is Chinese.
  const int language = GetUiLanguage();
  SetUiLanguage(1);
  EXPECT_FALSE(ManageSavesDeleteForSet(dir.Path() / "scud.zst3", "scud", message));
  // The language is put back before the check so a failure cannot leave it Chinese for later
  // tests.
  SetUiLanguage(language);
  EXPECT_EQ(message, "删除失败: scud.zst3");
}

TEST(DeleteTest, AFallbackThatStaysIsReportedButTheCardIsGone)
{
  CTempDir dir;
  Touch(dir.Path() / "vf3.zst4");
  // A non-empty directory in place of the fallback cannot be removed, yet the call succeeds
  // because the card itself is gone, and the message gives the reason in parentheses.
  fs::create_directory(dir.Path() / "vf3.st4");
  Touch(dir.Path() / "vf3.st4" / "inside");
  std::string message;
  EXPECT_TRUE(ManageSavesDeleteForSet(dir.Path() / "vf3.zst4", "vf3", message));
  EXPECT_FALSE(fs::exists(dir.Path() / "vf3.zst4"));
  EXPECT_EQ(message.rfind("Delete failed: vf3.st4 (", 0), 0u) << message;
}

TEST(DeleteTest, ARefusedSetNameTouchesNothing)
{
  CTempDir dir;
  fs::create_directory(dir.Path() / "saves");
  Touch(dir.Path() / "saves" / "x.zst1");
  Touch(dir.Path() / "victim.st1");
  for (const char* bad : {"../victim", "", "..", "a/b"})
  {
    std::string message;
    // The set name is checked before anything is removed; '../victim' would otherwise point the
    // fallback at victim.st1 outside the folder.
    EXPECT_FALSE(ManageSavesDeleteForSet(dir.Path() / "saves" / "x.zst1", bad, message)) << bad;
    EXPECT_EQ(message, std::string("Not a valid set name: '") + bad + "'");
    EXPECT_TRUE(fs::exists(dir.Path() / "saves" / "x.zst1"));
    EXPECT_TRUE(fs::exists(dir.Path() / "victim.st1"));
  }
}
