// The program's client of libKestrelHostCore.so: binding (missing, wrong ABI,
// incomplete, optional zstd export), the message logged once, the wrappers over the
// real library, and the save-list parser against hand-made blobs.

#include "Core/HostCoreClient.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace Bridge = OSD::HostCore::Bridge;
namespace fs = std::filesystem;

namespace
{
  // Each test gets a fresh log capture and temporary directory, so error counts and written files
  // never carry over from one test to the next.
  class HostCoreClient : public ::testing::Test
  {
  protected:
    // Each fake library sits in its own subfolder under the real library's file name, so the
    // binding sees the same file name whichever library it loads.
    static fs::path Fake(const char* name) { return fs::path(KESTREL_BIN_DIR) / "hostcore-fakes" / name / "libKestrelHostCore.so"; }
    static fs::path Real() { return fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so"; }

    // Captures logged errors; the tests read them through m_log->errors to check that each binding
    // failure is reported exactly once.
    CLogCapture m_log;
    CTempDir m_dir;
  };

  // A valid zstd frame made by hand, without the zstd library.
  std::vector<uint8_t> RawBlockFrame(const std::vector<uint8_t>& payload)
  {
    // Single segment, one-byte content size, then one last raw block.
    const uint32_t header = 1u | (static_cast<uint32_t>(payload.size()) << 3);
    // For a 10-byte payload the header is 1 | (10 << 3) = 81, stored low byte first as 81, 0, 0.
    // The single content-size byte is a cast of the size, so payloads must stay below 256 bytes.
    std::vector<uint8_t> frame = {0x28,
                                  0xB5,
                                  0x2F,
                                  0xFD,
                                  0x20,
                                  static_cast<uint8_t>(payload.size()),
                                  static_cast<uint8_t>(header),
                                  static_cast<uint8_t>(header >> 8),
                                  static_cast<uint8_t>(header >> 16)};
    // The payload bytes follow the block header unchanged, which is why the decompressed output
    // can be compared directly with the input.
    for (uint8_t byte : payload)
      frame.push_back(byte);
    return frame;
  }

  // Value-initialising meta zeroes every byte, and copying at most size - 1 characters keeps the
  // last byte zero, so each field stays terminated even when the text is cut. StructSize is left
  // at zero here.
  Bridge::HostSaveMeta Meta(const char* game, const char* title)
  {
    Bridge::HostSaveMeta meta {};
    std::strncpy(meta.game, game, sizeof(meta.game) - 1);
    std::strncpy(meta.title, title, sizeof(meta.title) - 1);
    std::strncpy(meta.version, "0.9.9.8", sizeof(meta.version) - 1);
    return meta;
  }

  // For each broken library, three calls to Get must return the same status and message, while the
  // log holds only one entry, which shows the failure is remembered rather than retried.
  TEST_F(HostCoreClient, BrokenLibrariesAreReportedOnceAndStayUnbound)
  {
    struct Case
    {
      fs::path Path;
      int32_t Status;
      std::string Message;
    };
    // The temporary directory starts empty, so loading from this path fails and takes the "could
    // not be loaded" branch with status 2.
    const fs::path missing = m_dir.Path() / "libKestrelHostCore.so";
    const std::vector<Case> cases = {
      {missing, 2,
       "libKestrelHostCore.so could not be loaded from '" + missing.string() +
         "'. Run cmake --build build --target KestrelHostCore, or continue without the cold-path module."},
      {Fake("FakeHostCoreAbi2"), 3, "libKestrelHostCore.so speaks ABI 2, this executable expects ABI 1."},
      {Fake("FakeHostCoreNoSniff"), 3, "libKestrelHostCore.so does not export the complete HostCore 1 ABI."},
    };
    for (const Case& c : cases)
    {
      // Cleared per case so the count of one below belongs to this library alone.
      m_log->errors.clear();
      Bridge::CModuleBinding binding(c.Path);
      for (int call = 0; call < 3; ++call)
      {
        const Bridge::Result<Bridge::ApiPtr> api = binding.Get();
        ASSERT_FALSE(api.Ok()) << c.Path;
        EXPECT_EQ(api.Error().Status, c.Status) << c.Path;
        EXPECT_EQ(api.Error().Message, c.Message) << c.Path;
      }
      // The logged line is the returned message with a "HostCore: " prefix.
      ASSERT_EQ(m_log->errors.size(), 1u) << c.Path;
      EXPECT_EQ(m_log->errors[0], "HostCore: " + c.Message);
    }
  }

  // A default ApiPtr stands for an unbound module: every wrapper returns status 6 with the same
  // message, and Version returns an empty string instead of failing.
  TEST_F(HostCoreClient, WithoutAnApiEveryCallFails)
  {
    const Bridge::ApiPtr none;
    const fs::path path = m_dir.Path() / "x.zst";
    const std::vector<uint8_t> bytes = {1, 2, 3};
    std::vector<Bridge::Failure> failures = {
      Bridge::LoadIni(none, path).Error(),
      Bridge::SaveVkState(none, path, Meta("scud", "t"), bytes, {}).Error(),
      Bridge::LoadVkState(none, path).Error(),
      Bridge::RenameVkState(none, path, "t").Error(),
      Bridge::ConvertStToVkState(none, path, path, Meta("scud", "t")).Error(),
      Bridge::ListVkStates(none, m_dir.Path()).Error(),
      Bridge::DecompressZstd(none, bytes).Error(),
    };
    for (const Bridge::Failure& failure : failures)
    {
      EXPECT_EQ(failure.Status, 6);
      EXPECT_EQ(failure.Message, "The host core module is not loaded.");
    }
    EXPECT_EQ(Bridge::Version(none), "");
  }

  // The quirky fake binds without logging anything, yet each wrapper turns its odd reply into a
  // distinct error. A missing zstd export gives status 5 from that one call and does not stop the
  // binding.
  TEST_F(HostCoreClient, OddRepliesOfABoundLibrary)
  {
    Bridge::CModuleBinding binding(Fake("FakeHostCoreQuirky"));
    const Bridge::Result<Bridge::ApiPtr> api = binding.Get();
    ASSERT_TRUE(api.Ok()) << api.Error().Message;
    EXPECT_TRUE(m_log->errors.empty());
    EXPECT_EQ(Bridge::Version(*api), "FakeHostCore 0.0 (test)");
    const fs::path path = m_dir.Path() / "x.zst";

    const auto zstd = Bridge::DecompressZstd(*api, std::vector<uint8_t> {1});
    EXPECT_EQ(zstd.Error().Status, 5);
    EXPECT_EQ(zstd.Error().Message, "The host core module does not export HostCore_DecompressZstd.");

    const auto ini = Bridge::LoadIni(*api, path);
    EXPECT_EQ(ini.Error().Status, 3);
    // The wrapper compares the config struct size the module reports with the executable's own and
    // refuses the reply when they differ.
    EXPECT_EQ(ini.Error().Message, "HostCoreConfig size mismatch (module 96, exe 112).");

    const auto list = Bridge::ListVkStates(*api, m_dir.Path());
    EXPECT_EQ(list.Error().Status, 3);
    EXPECT_EQ(list.Error().Message, "The save list uses version 2, expected 1.");

    const auto load = Bridge::LoadVkState(*api, path);
    EXPECT_EQ(load.Error().Status, 3);
    EXPECT_EQ(load.Error().Message, "The save state could not be read.");

    const auto rename = Bridge::RenameVkState(*api, path, "t");
    EXPECT_EQ(rename.Error().Status, 3);
    EXPECT_EQ(rename.Error().Message, "The save state could not be renamed.");

    const auto save = Bridge::SaveVkState(*api, path, Meta("scud", "t"), std::vector<uint8_t> {1}, {});
    EXPECT_EQ(save.Error().Status, 3);
    EXPECT_EQ(save.Error().Message, "fake save failure");
  }

  // Bridge::Get binds the real library once per process: a second call returns the same pointer,
  // and TryDecompressZstd works without being handed an api.
  TEST_F(HostCoreClient, ProcessWideBindingUsesTheRealLibrary)
  {
    const Bridge::Result<Bridge::ApiPtr> api = Bridge::Get();
    ASSERT_TRUE(api.Ok()) << api.Error().Message;
    EXPECT_EQ(Bridge::Version(*api).rfind("KestrelHostCore 1.0 (", 0), 0u);
    EXPECT_TRUE(Bridge::HasDecompressZstd());
    EXPECT_EQ(Bridge::Get()->get(), api->get()) << "bound once per process";

    std::vector<uint8_t> out;
    std::string message;
    const std::vector<uint8_t> payload = {'t', 'e', 'x', 't', 'u', 'r', 'e', 'd', 'd', 's'};
    // A hand-made raw block needs no zstd library on the test side, yet the real decoder must
    // return it byte for byte.
    ASSERT_TRUE(Bridge::TryDecompressZstd(RawBlockFrame(payload), out, message)) << message;
    EXPECT_EQ(out, payload);
    // Four bytes that are not a frame give an error whose text starts with a fixed prefix; only
    // that prefix is checked, since the rest comes from the library.
    EXPECT_FALSE(Bridge::TryDecompressZstd(std::vector<uint8_t> {'n', 'o', 'p', 'e'}, out, message));
    EXPECT_EQ(message.rfind("The zstd frame has no usable size: ", 0), 0u) << message;
    EXPECT_FALSE(Bridge::TryDecompressZstd({}, out, message));
    EXPECT_EQ(message, "The compressed frame is empty.");
  }

  // The test never creates the Saves folder, so the first SaveVkState succeeds only if saving
  // makes it.
  TEST_F(HostCoreClient, SaveLoadListRenameConvertThroughTheRealLibrary)
  {
    const Bridge::Result<Bridge::ApiPtr> api = Bridge::Get();
    ASSERT_TRUE(api.Ok()) << api.Error().Message;
    const fs::path saves = m_dir.Path() / "Saves";
    // 50000 bytes whose pattern shifts every 512 bytes (i >> 9), so the state is not a short
    // repeating run.
    std::vector<uint8_t> state(50000);
    for (size_t i = 0; i < state.size(); ++i)
      state[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const std::vector<uint8_t> thumb = {0x89, 'P', 'N', 'G', 1, 2, 3};

    ASSERT_TRUE(Bridge::SaveVkState(*api, saves / "scud.zst1", Meta("scud", "scud.zst1"), state, thumb).Ok());
    const auto loaded = Bridge::LoadVkState(*api, saves / "scud.zst1");
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Message;
    EXPECT_EQ(loaded->State, state);
    EXPECT_STREQ(loaded->Meta.game, "scud");
    // The helper leaves StructSize at zero, so 304 here is the value the library writes into the
    // saved metadata.
    EXPECT_EQ(loaded->Meta.StructSize, 304u);

    // A UTF-8 title checks that multi-byte text survives the rename and the later listing.
    ASSERT_TRUE(Bridge::RenameVkState(*api, saves / "scud.zst1", "Renamed \xE2\x98\x85").Ok());
    const fs::path legacy = m_dir.Path() / "scud.st2";
    WriteWholeFile(legacy.string(), "Lumenforge Save State bytes");
    // "Lumenforge Save State bytes" is 27 bytes long, which is the RawSize expected for the
    // converted entry below.
    ASSERT_TRUE(Bridge::ConvertStToVkState(*api, legacy, saves / "scud.zst2", Meta("scud", "old")).Ok());

    const auto list = Bridge::ListVkStates(*api, saves);
    ASSERT_TRUE(list.Ok()) << list.Error().Message;
    ASSERT_EQ(list->size(), 2u);
    // The list order is not assumed; each entry is recognised by its file name.
    for (const Bridge::SaveEntry& entry : *list)
    {
      EXPECT_EQ(entry.Path.parent_path(), saves);
      if (entry.Path.filename() == "scud.zst1")
      {
        EXPECT_STREQ(entry.Meta.title, "Renamed \xE2\x98\x85");
        EXPECT_EQ(entry.Thumbnail, thumb);
      }
      else
      {
        EXPECT_EQ(entry.Path.filename(), "scud.zst2");
        EXPECT_TRUE(entry.Thumbnail.empty());
        EXPECT_EQ(entry.Meta.RawSize, 27);
      }
    }
    const auto converted = Bridge::LoadVkState(*api, saves / "scud.zst2");
    ASSERT_TRUE(converted.Ok());
    EXPECT_EQ(std::string(converted->State.begin(), converted->State.end()), "Lumenforge Save State bytes");

    // A missing file is status 3, and the message names the file.
    const auto missing = Bridge::LoadVkState(*api, saves / "none.zst");
    EXPECT_EQ(missing.Error().Status, 3);
    EXPECT_NE(missing.Error().Message.find("none.zst"), std::string::npos);
  }

  // StartupReport always gives two lines: the module version, then the state of the settings file.
  // That state is "not created yet" when the file is missing, a summary of values when it is
  // present, and a failure when the path is a directory.
  TEST_F(HostCoreClient, StartupReport)
  {
    const fs::path settings = m_dir.Path() / "Kestrel.ini";
    std::vector<std::string> lines = Bridge::StartupReport(settings);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Kestrel: host core: KestrelHostCore 1.0 (", 0), 0u);
    EXPECT_EQ(lines[1], "Kestrel: host core ini: not created yet (first run).");

    WriteWholeFile(settings.string(), "[Global]\nXResolution = 640\nYResolution = 480\nMSAA = 4\nMousePollingHz = 500\n");
    lines = Bridge::StartupReport(settings);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Kestrel: host core ini: 640x480, MSAA 4, mouse 500 Hz");

    const fs::path folder = m_dir.Path() / "folder.ini";
    fs::create_directories(folder);
    lines = Bridge::StartupReport(folder);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Kestrel: host core ini failed: ", 0), 0u) << lines[1];
  }

  // Blobs built by hand: the parser must refuse every kind of short or foreign list.
  class SaveListBlob
  {
  public:
    SaveListBlob& Int(uint32_t value)
    {
      for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
      return *this;
    }
    // The whole struct is copied raw, padding included, and structSize is taken as given, so a
    // test can fake a record of another ABI size.
    SaveListBlob& Meta(uint32_t structSize, const char* game)
    {
      Bridge::HostSaveMeta meta {};
      meta.StructSize = structSize;
      std::strncpy(meta.game, game, sizeof(meta.game) - 1);
      const auto* raw = reinterpret_cast<const uint8_t*>(&meta);
      m_bytes.insert(m_bytes.end(), raw, raw + sizeof(meta));
      return *this;
    }
    SaveListBlob& Bytes(const std::string& text)
    {
      m_bytes.insert(m_bytes.end(), text.begin(), text.end());
      return *this;
    }
    // 304 matches the StructSize the real library writes, which the parser accepts.
    SaveListBlob& Entry(const char* game, const std::string& path, const std::string& thumb)
    {
      return Meta(304, game).Int(static_cast<uint32_t>(path.size())).Bytes(path).Int(static_cast<uint32_t>(thumb.size())).Bytes(thumb);
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
  };

  // Bytes after the declared entries ("trailing") are ignored, and an empty thumbnail gives an
  // empty vector.
  TEST(HostCoreSaveList, ParsesGoodBlobs)
  {
    const auto empty = Bridge::ParseSaveList(SaveListBlob().Int(1).Int(0).Get());
    ASSERT_TRUE(empty.Ok());
    EXPECT_TRUE(empty->empty());

    const auto two = Bridge::ParseSaveList(
      SaveListBlob().Int(1).Int(2).Entry("scud", "/s/scud.zst1", "PNG").Entry("daytona2", "/s/d\xC3\xA9.zst", "").Bytes("trailing").Get());
    ASSERT_TRUE(two.Ok()) << two.Error().Message;
    ASSERT_EQ(two->size(), 2u);
    EXPECT_STREQ((*two)[0].Meta.game, "scud");
    EXPECT_EQ((*two)[0].Path, fs::path("/s/scud.zst1"));
    EXPECT_EQ((*two)[0].Thumbnail, (std::vector<uint8_t> {'P', 'N', 'G'}));
    EXPECT_EQ((*two)[1].Path, fs::path(u8"/s/d\u00e9.zst"));
    EXPECT_TRUE((*two)[1].Thumbnail.empty());
  }

  TEST(HostCoreSaveList, RefusesBrokenBlobs)
  {
    struct Case
    {
      const char* Name;
      std::vector<uint8_t> Blob;
      const char* Message;
    };
    // Each case stops the parser at a different field. A count of 0x7FFFFFFF with one real entry
    // shows the count is not trusted: reading stops at the second, missing record. A thumbnail
    // length of 9 with only 3 bytes left fails on the thumbnail.
    const std::vector<Case> cases = {
      {"no header", SaveListBlob().Int(1).Get(), "The save list is truncated."},
      {"format 2", SaveListBlob().Int(2).Int(0).Get(), "The save list uses version 2, expected 1."},
      {"entry cut in its record", SaveListBlob().Int(1).Int(1).Bytes("short").Get(), "A save list entry is truncated."},
      {"other record size", SaveListBlob().Int(1).Int(1).Meta(296, "x").Int(0).Int(0).Get(), "A save entry has a different ABI size."},
      {"path length missing", SaveListBlob().Int(1).Int(1).Meta(304, "x").Get(), "A save path is truncated."},
      {"path cut", SaveListBlob().Int(1).Int(1).Meta(304, "x").Int(50).Bytes("abc").Get(), "A save path is truncated."},
      {"second thumbnail runs past the end", SaveListBlob().Int(1).Int(2).Entry("a", "/a", "x").Meta(304, "b").Int(2).Bytes("/b").Int(9).Bytes("png").Get(),
       "A save thumbnail is truncated."},
      {"count larger than the entries", SaveListBlob().Int(1).Int(0x7FFFFFFF).Entry("a", "/a", "").Get(), "A save list entry is truncated."},
    };
    // Every refusal uses status 3 and differs only in its message.
    for (const Case& c : cases)
    {
      const auto parsed = Bridge::ParseSaveList(c.Blob);
      ASSERT_FALSE(parsed.Ok()) << c.Name;
      EXPECT_EQ(parsed.Error().Status, 3) << c.Name;
      EXPECT_EQ(parsed.Error().Message, c.Message) << c.Name;
    }
  }
}
