// The zip reader on directories whose records claim more than the archive holds: each is
// refused with its error after a handful of file operations, and the save list leaves it
// out. (A record claiming a 22 KB extra field in a 672-byte container once cost tens of
// thousands of one-byte reads and seeks per lookup, seconds per listing.)

#include "HostCore/HostError.h"
#include "HostCore/ZipArchive.h"
#include "HostCore/ZipDirectory.h"
#include "HostCoreLibrary.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "ZipCraft.h"

#include <filesystem>

using namespace HostCoreTest;
namespace fs = std::filesystem;

namespace
{
  class ZipDirectoryTest : public HostCoreTestBase
  {
  protected:
    std::vector<uint8_t> SavedContainer(const std::string& name)
    {
      HostSaveMeta meta = MakeMeta("scud", name, "2024-01-01T00:00:00Z");
      const std::vector<uint8_t> state = PatternBytes(3000);
      const std::vector<uint8_t> thumb(116, 0x55);
      EXPECT_EQ(L().SaveVkState(m_dir.File(name).c_str(), &meta, state.data(), state.size(), thumb.data(), thumb.size(),
                                m_error, sizeof(m_error)),
                0)
        << Error();
      const std::string text = ReadWholeFile(m_dir.File(name));
      return std::vector<uint8_t>(text.begin(), text.end());
    }

    // The save list's count of containers in the folder.
    int32_t Listed()
    {
      uint64_t required = 0;
      EXPECT_EQ(L().ListVkStates(m_dir.Path().string().c_str(), nullptr, 0, &required, m_error, sizeof(m_error)), 4);
      std::vector<uint8_t> blob(required);
      EXPECT_EQ(L().ListVkStates(m_dir.Path().string().c_str(), blob.data(), blob.size(), &required, m_error, sizeof(m_error)), 0);
      int32_t count = -1;
      if (blob.size() >= 8)
        std::memcpy(&count, blob.data() + 4, 4);
      return count;
    }

    CTempDir m_dir;
  };

  TEST_F(ZipDirectoryTest, RecordsRunningPastTheDirectoryAreRefusedAfterFewFileOperations)
  {
    struct Field
    {
      size_t Offset;
      uint16_t Value;
    };
    struct Case
    {
      const char* What;
      const char* Entry;
      std::vector<Field> Fields;
    };
    // Offsets in a central directory record: 28 name length, 30 extra length, 32 comment length.
    const Case cases[] = {
      {"extra and comment, as found by fuzzing", "meta.json", {{30, 0x5799}, {32, 0x90F8}}},
      {"extra field", "meta.json", {{30, 0xFFF0}}},
      {"comment", "thumb.png", {{32, 0x8000}}},
      {"name", "core.zst", {{28, 0x7000}}},
    };
    SavedContainer("good.vkstate");
    const std::vector<uint8_t> original = SavedContainer("bad.vkstate");
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.What);
      std::vector<uint8_t> bytes = original;
      for (const Field& field : c.Fields)
        ASSERT_TRUE(PatchCentralField(bytes, c.Entry, field.Offset, field.Value));
      WriteWholeFile(m_dir.File("bad.vkstate"), std::string(bytes.begin(), bytes.end()));

      const uint64_t before = KestrelHostCore::ZipFileOperations();
      try
      {
        KestrelHostCore::CZipReader archive(m_dir.File("bad.vkstate"));
        (void)archive.ReadAll("meta.json", 1 << 20, "too large");
        (void)archive.ReadAll("thumb.png", 1 << 20, "too large");
        ADD_FAILURE() << "the damaged directory was read";
      }
      catch (const KestrelHostCore::HostError& error)
      {
        EXPECT_EQ(error.Kind(), KestrelHostCore::ErrorKind::InvalidData);
        EXPECT_NE(std::string(error.what()).find("its directory is damaged"), std::string::npos) << error.what();
      }
      const uint64_t operations = KestrelHostCore::ZipFileOperations() - before;
      EXPECT_LE(operations, 8u) << "the work follows the bytes the archive holds, not the sizes it claims";

      EXPECT_EQ(Listed(), 1) << "the good container is listed, the damaged one left out";
    }
  }

  TEST_F(ZipDirectoryTest, AGoodContainerStillReads)
  {
    SavedContainer("good.vkstate");
    KestrelHostCore::CZipReader archive(m_dir.File("good.vkstate"));
    const std::vector<KestrelHostCore::ZipEntryInfo> entries = archive.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "meta.json");
    EXPECT_EQ(archive.ReadAll("thumb.png", 1 << 20, "too large"), std::vector<uint8_t>(116, 0x55));
  }

  // Every record of the directory is checked, and one that a file cut short has lost.
  TEST_F(ZipDirectoryTest, DirectoryCutShortOrCountingMoreEntriesIsRefused)
  {
    const std::vector<uint8_t> original = SavedContainer("bad.vkstate");
    // The end record: entries on this disk at +8, entries in all at +10.
    const size_t end = original.size() - 22;
    ASSERT_EQ(original[end], 'P');
    ASSERT_EQ(original[end + 3], 6);
    std::vector<uint8_t> more = original;
    more[end + 8] = more[end + 10] = 40;
    WriteWholeFile(m_dir.File("bad.vkstate"), std::string(more.begin(), more.end()));
    EXPECT_THROW(KestrelHostCore::CZipReader(m_dir.File("bad.vkstate")), KestrelHostCore::HostError);
    EXPECT_EQ(Listed(), 0);
  }
}
