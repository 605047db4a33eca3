// HostCore_ListVkStates over a folder of good, damaged and temporary files.

#include "HostCoreLibrary.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "ZipCraft.h"

#include <filesystem>

using namespace HostCoreTest;
namespace fs = std::filesystem;

namespace
{
  // One listed save as the test reads it back from the blob: the fixed metadata record, then the
  // path and thumbnail bytes that follow it.
  struct ListedEntry
  {
    // Filled by a raw 304-byte copy, so the parse relies on HostSaveMeta being exactly that size;
    // the listing test also checks StructSize against 304.
    HostSaveMeta Meta;
    std::string Path;
    std::vector<uint8_t> Thumbnail;
  };

  // Reads the blob independently of the program's client.
  bool ParseBlob(const std::vector<uint8_t>& blob, std::vector<ListedEntry>& entries)
  {
    // Reads an int32 in host byte order at `at` and moves past it; when fewer than 4 bytes remain
    // it returns false and leaves `at` where it was.
    auto take32 = [&](size_t& at, int32_t& value)
    {
      if (at + 4 > blob.size())
        return false;
      std::memcpy(&value, blob.data() + at, 4);
      at += 4;
      return true;
    };
    size_t at = 0;
    int32_t format = 0, count = 0;
    // The blob must open with format 1 and a non-negative entry count; any other header fails the
    // parse.
    if (!take32(at, format) || !take32(at, count) || format != 1 || count < 0)
      return false;
    for (int32_t i = 0; i < count; ++i)
    {
      ListedEntry entry;
      // Each entry is a 304-byte metadata record, then a length-prefixed path, then a
      // length-prefixed thumbnail: 312 fixed bytes plus the two variable parts.
      if (at + 304 > blob.size())
        return false;
      std::memcpy(&entry.Meta, blob.data() + at, 304);
      at += 304;
      int32_t pathLength = 0, thumbLength = 0;
      // The bounds check comes before the copy, so a length running past the blob fails the parse
      // instead of reading beyond it.
      if (!take32(at, pathLength) || at + pathLength > blob.size())
        return false;
      entry.Path.assign(reinterpret_cast<const char*>(blob.data() + at), pathLength);
      at += pathLength;
      if (!take32(at, thumbLength) || at + thumbLength > blob.size())
        return false;
      entry.Thumbnail.assign(blob.begin() + at, blob.begin() + at + thumbLength);
      at += thumbLength;
      entries.push_back(std::move(entry));
    }
    // Bytes left over after the last counted entry also fail, so the count has to account for the
    // whole blob.
    return at == blob.size();
  }

  class HostCoreList : public HostCoreTestBase
  {
  protected:
    // Saves a container under `name` in the temporary folder, with game "scud" and 3000 pattern
    // bytes of state. An empty thumb is passed as null with size 0. The `saved` timestamp decides
    // the order of the listing.
    void SaveTo(const std::string& name, const std::string& saved, const std::vector<uint8_t>& thumb = {})
    {
      HostSaveMeta meta = MakeMeta("scud", name, saved);
      const std::vector<uint8_t> state = PatternBytes(3000);
      ASSERT_EQ(L().SaveVkState(m_dir.File(name).c_str(), &meta, state.data(), state.size(), thumb.empty() ? nullptr : thumb.data(), thumb.size(),
                                m_error, sizeof(m_error)),
                0)
        << Error();
    }

    // Drives the two-call protocol: a null buffer returns 4 with the required size, then a buffer
    // of exactly that size returns 0 and the same size. The blob must parse, and its size must
    // equal 8 plus 312 per entry plus path and thumbnail lengths; for example, one entry with a
    // 20-byte path and no thumbnail needs 8 + 312 + 20 = 340.
    std::vector<ListedEntry> List(const std::string& folder)
    {
      uint64_t required = 0;
      EXPECT_EQ(L().ListVkStates(folder.c_str(), nullptr, 0, &required, m_error, sizeof(m_error)), 4);
      std::vector<uint8_t> blob(required);
      // One byte short is still too small and leaves the buffer alone.
      if (required > 8)
      {
        uint64_t again = 0;
        std::vector<uint8_t> shorter(required - 1, 0xEE);
        EXPECT_EQ(L().ListVkStates(folder.c_str(), shorter.data(), shorter.size(), &again, m_error, sizeof(m_error)), 4);
        EXPECT_EQ(again, required);
        EXPECT_EQ(shorter, std::vector<uint8_t>(required - 1, 0xEE));
      }
      uint64_t second = 0;
      EXPECT_EQ(L().ListVkStates(folder.c_str(), blob.data(), blob.size(), &second, m_error, sizeof(m_error)), 0) << Error();
      EXPECT_EQ(second, required);
      std::vector<ListedEntry> entries;
      EXPECT_TRUE(ParseBlob(blob, entries));
      // Starts at 8 for the format and count words.
      uint64_t expectedSize = 8;
      for (const auto& e : entries)
        expectedSize += 312 + e.Path.size() + e.Thumbnail.size();
      EXPECT_EQ(expectedSize, required);
      return entries;
    }

    CTempDir m_dir;
  };

  // A missing folder is not an error. Sizing reports 8 bytes, and the filled buffer overwrites the
  // 0xFF fill with format 1 and count 0.
  TEST_F(HostCoreList, MissingFolderIsAnEmptyList)
  {
    const std::string missing = m_dir.File("nothing-here");
    uint64_t required = 0;
    EXPECT_EQ(L().ListVkStates(missing.c_str(), nullptr, 0, &required, m_error, sizeof(m_error)), 4);
    EXPECT_EQ(required, 8u);
    uint8_t blob[8];
    std::memset(blob, 0xFF, sizeof(blob));
    EXPECT_EQ(L().ListVkStates(missing.c_str(), blob, sizeof(blob), &required, m_error, sizeof(m_error)), 0);
    int32_t format = 0, count = -1;
    std::memcpy(&format, blob, 4);
    std::memcpy(&count, blob + 4, 4);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(count, 0);
  }

  // A path that names a regular file returns 2 and fills the error text.
  TEST_F(HostCoreList, FolderThatIsAFileFails)
  {
    const std::string file = m_dir.File("plain");
    WriteWholeFile(file, "x");
    uint64_t required = 0;
    EXPECT_EQ(L().ListVkStates(file.c_str(), nullptr, 0, &required, m_error, sizeof(m_error)), 2);
    EXPECT_FALSE(Error().empty());
  }

  TEST_F(HostCoreList, ListsEachGoodContainerOnceNewestFirst)
  {
    std::vector<uint8_t> thumb(777, 0x33);
    SaveTo("scud.zst1", "2024-03-01T00:00:00Z", thumb);
    SaveTo("scud.zst2", "2024-05-01T00:00:00Z");
    SaveTo("SCUD.ZST12", "2023-01-01T00:00:00Z");
    SaveTo("scud.vkstate", "2024-04-01T00:00:00Z");
    SaveTo("both.zst.vkstate", "2024-02-01T00:00:00Z");

    // A complete container under an older writer's temporary name is a save that lacked
    // only its rename: it is listed.
    SaveTo("scud.zst3", "2022-01-01T00:00:00Z");
    fs::rename(m_dir.File("scud.zst3"), m_dir.File("scud.zst3.tmp"));

    // A complete container under a writer's temporary name (that writer may still be
    // at work on it), a half-written one, a stale one in upper case, a file that is not
    // a zip, a truncated container, an unrelated file and a container in a subfolder:
    // none of these is listed.
    SaveTo("pending.zst", "2030-01-01T00:00:00Z");
    WriteWholeFile(m_dir.File("half.zst.tmp"), "PK\x03\x04 half");
    WriteWholeFile(m_dir.File("OLD.ZST.TMP"), "x");
    WriteWholeFile(m_dir.File("garbage.zst"), "this is not a zip archive");
    SaveTo("cut.zst5", "2031-01-01T00:00:00Z");
    const std::string cut = ReadWholeFile(m_dir.File("cut.zst5"));
    // Dropping the last 30 bytes cuts the container short; it stays out of the list even though
    // its saved time of 2031 is the newest.
    WriteWholeFile(m_dir.File("cut.zst5"), cut.substr(0, cut.size() - 30));
    WriteWholeFile(m_dir.File("notes.txt"), "x");
    fs::create_directories(m_dir.Path() / "sub");
    SaveTo("sub/deep.zst", "2032-01-01T00:00:00Z");
    // A folder whose name looks like a container is not listed.
    fs::create_directories(m_dir.Path() / "folder.zst");
    // Renamed last: a save into the folder would remove it, its writer being gone.
    fs::rename(m_dir.File("pending.zst"), m_dir.File("scud.zst1.tmp-123-0"));

    const std::vector<ListedEntry> entries = List(m_dir.Path().string());
    std::vector<std::string> names;
    for (const auto& e : entries)
      names.push_back(fs::path(e.Path).filename().string());
    // Entries are ordered newest saved time first: 2024-05, 04, 03, 02, then 2023 and 2022.
    // Upper-case names and a complete container under the older ".tmp" name are included.
    EXPECT_EQ(names, (std::vector<std::string>{"scud.zst2", "scud.vkstate", "scud.zst1", "both.zst.vkstate", "SCUD.ZST12", "scud.zst3.tmp"}));

    for (const auto& e : entries)
    {
      EXPECT_EQ(e.Meta.StructSize, 304u);
      // The recorded file size must match the file on disk, and the raw size must match the 3000
      // state bytes SaveTo wrote.
      EXPECT_EQ(e.Meta.FileSize, static_cast<int64_t>(fs::file_size(e.Path))) << e.Path;
      EXPECT_EQ(e.Meta.RawSize, 3000) << e.Path;
      // Only direct children of the folder are listed; the container in "sub" is not.
      EXPECT_EQ(fs::path(e.Path).parent_path(), m_dir.Path());
      EXPECT_STREQ(e.Meta.game, "scud");
    }
    ASSERT_EQ(entries.size(), 6u);
    // Index 2 is scud.zst1, the only save given a thumbnail, so its 777 bytes come back unchanged.
    EXPECT_EQ(entries[2].Thumbnail, thumb);
    EXPECT_EQ(entries[2].Meta.ThumbSize, 777);
    EXPECT_EQ(entries[0].Meta.ThumbSize, 0);
    EXPECT_TRUE(entries[0].Thumbnail.empty());
    // The title holds the name passed to SaveTo.
    EXPECT_STREQ(entries[0].Meta.title, "scud.zst2");
  }

  // A thumbnail whose directory entry gives the wrong size: that container is left
  // out of the list and the others are still listed.
  TEST_F(HostCoreList, ThumbnailOfTheWrongSizeIsLeftOut)
  {
    const std::vector<uint8_t> thumb(4000, 0x44);
    SaveTo("good.zst", "2024-01-01T00:00:00Z", thumb);
    SaveTo("bad.zst", "2024-02-01T00:00:00Z", thumb);
    const std::string text = ReadWholeFile(m_dir.File("bad.zst"));
    const struct
    {
      size_t Offset;
      uint32_t Value;
    } patches[] = {{20, 400000}, {24, 400000}, {20, 40}, {24, 40}};
    for (const auto& patch : patches)
    {
      // Each patch starts again from the unaltered container, so only one size field is wrong at a
      // time.
      std::vector<uint8_t> bytes(text.begin(), text.end());
      // PatchCentralField writes 16 bits, so the 32-bit value goes in as its low half at the
      // offset and its high half two bytes later.
      ASSERT_TRUE(PatchCentralField(bytes, "thumb.png", patch.Offset, static_cast<uint16_t>(patch.Value)));
      ASSERT_TRUE(PatchCentralField(bytes, "thumb.png", patch.Offset + 2, static_cast<uint16_t>(patch.Value >> 16)));
      WriteWholeFile(m_dir.File("bad.zst"), std::string(bytes.begin(), bytes.end()));
      const std::vector<ListedEntry> entries = List(m_dir.Path().string());
      ASSERT_EQ(entries.size(), 1u) << "patch at " << patch.Offset << " to " << patch.Value;
      EXPECT_EQ(fs::path(entries[0].Path).filename(), "good.zst");
      EXPECT_EQ(entries[0].Thumbnail, thumb);
    }
  }
}
