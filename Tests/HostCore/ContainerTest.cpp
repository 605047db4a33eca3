// Save-state containers through the real exports: the file format as standard tools
// see it, the size protocol of loading, retitling, legacy conversion, the atomic
// write, and damaged or hostile containers.

#include "HostCore/FileIo.h"
#include "HostCoreLibrary.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/PidNamespace.h"
#include "Support/TempDir.h"
#include "Support/WriterRace.h"
#include "Support/ZipFixture.h"
#include "ZipCraft.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <zstd.h>

using namespace HostCoreTest;
namespace fs = std::filesystem;

namespace
{
  // Writes bytes unchanged, bypassing the library. Used for legacy states and damaged containers.
  void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { WriteWholeFile(path, std::string(bytes.begin(), bytes.end())); }

  // Noise behind the 8-byte PNG signature, so the thumbnail only starts like a PNG. size must be
  // at least 8, or the copy runs past the vector's end.
  std::vector<uint8_t> FakePng(size_t size)
  {
    std::vector<uint8_t> png = NoiseBytes(size, 11);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::copy(signature, signature + 8, png.begin());
    return png;
  }

  // One zstd frame at level 3. The buffer is sized by ZSTD_compressBound, then shrunk to the
  // length ZSTD_compress returns.
  std::vector<uint8_t> Compress(const std::vector<uint8_t>& data)
  {
    std::vector<uint8_t> frame(ZSTD_compressBound(data.size()));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 3));
    return frame;
  }

  // rawSize is spliced in as raw JSON text, so a case can pass a negative number, a fraction or a
  // quoted string. extra lands before rawSize.
  std::string MetaJson(const std::string& rawSize, const std::string& extra = "")
  {
    return "{\"gameName\": \"scud\", \"romCrc32\": \"ABCD\", \"title\": \"T\", \"savedAt\": \"2024-01-01T00:00:00Z\", \"version\": \"1\"" + extra +
           ", \"rawSize\": " + rawSize + "}";
  }

  // The line of a tool's output that holds needle, or an empty text.
  std::string LineWith(const std::string& text, const std::string& needle)
  {
    // Uses the first match, then widens it to the surrounding line breaks. Example: text
    // "a\nxb\nc" with needle "b" gives at 3, begin 2, end 4, so the result is "xb".
    const size_t at = text.find(needle);
    if (at == std::string::npos)
      return std::string();
    const size_t newline = text.rfind('\n', at);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const size_t end = text.find('\n', at);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }

  // yyyy-MM-ddTHH:mm:ssZ
  bool IsUtcStamp(const std::string& text)
  {
    // Each 'd' accepts any digit and every other character must match exactly. Ranges are not
    // checked, so month 99 would pass.
    const std::string form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size())
      return false;
    for (size_t i = 0; i < form.size(); ++i)
      if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
        return false;
    return true;
  }

  // Each wrapper clears m_error before its call, so a message left by an earlier call cannot be
  // read as this call's.
  class HostCoreContainer : public HostCoreTestBase
  {
  protected:
    // Empty vectors go in as null pointers with size 0. meta is taken by reference because the
    // library writes FileSize, RawSize and ThumbSize back into it.
    int32_t Save(const std::string& path, HostSaveMeta& meta, const std::vector<uint8_t>& state, const std::vector<uint8_t>& thumb = {})
    {
      std::memset(m_error, 0, sizeof(m_error));
      return L().SaveVkState(path.c_str(), &meta, state.empty() ? nullptr : state.data(), state.size(), thumb.empty() ? nullptr : thumb.data(),
                             thumb.size(), m_error, sizeof(m_error));
    }

    // -1 in either status means that call was not made. Status stays -1 when the size query
    // already failed.
    struct Loaded
    {
      int32_t QueryStatus = -1;
      int32_t Status = -1;
      std::vector<uint8_t> State;
      HostSaveMeta Meta {};
    };

    // The two-step protocol. First a query with no buffer returns 0 for an empty state, or 4 with
    // the needed size. Then a buffer of exactly that size is loaded, and the second call must
    // report the same count.
    Loaded Load(const std::string& path)
    {
      Loaded loaded;
      uint64_t written = 0;
      std::memset(m_error, 0, sizeof(m_error));
      loaded.QueryStatus = L().LoadVkState(path.c_str(), nullptr, 0, &written, &loaded.Meta, m_error, sizeof(m_error));
      // Any other query status returns here, with State empty and Status at -1.
      if (loaded.QueryStatus != 0 && loaded.QueryStatus != 4)
        return loaded;
      loaded.State.assign(written, 0);
      uint64_t second = 0;
      loaded.Status = L().LoadVkState(path.c_str(), loaded.State.data(), loaded.State.size(), &second, &loaded.Meta, m_error, sizeof(m_error));
      EXPECT_EQ(second, written);
      return loaded;
    }

    // Only the size query, with no record, for tests that check just the status and the message.
    int32_t LoadStatus(const std::string& path)
    {
      uint64_t written = 0;
      std::memset(m_error, 0, sizeof(m_error));
      return L().LoadVkState(path.c_str(), nullptr, 0, &written, nullptr, m_error, sizeof(m_error));
    }

    CTempDir m_dir;
  };

  TEST_F(HostCoreContainer, SaveThenLoadWithTheSizeProtocol)
  {
    const std::string path = m_dir.File("Saves/scud.zst3");
    const std::vector<uint8_t> state = PatternBytes(1 << 20);
    const std::vector<uint8_t> thumb = FakePng(5000);
    HostSaveMeta meta = MakeMeta("scud", "My save", "2024-05-06T07:08:09Z");
    ASSERT_EQ(Save(path, meta, state, thumb), 0) << Error();
    // FileSize is the length on disk and RawSize the uncompressed state. The texts in the record
    // are left as the caller gave them.
    EXPECT_EQ(meta.FileSize, static_cast<int64_t>(fs::file_size(path)));
    EXPECT_EQ(meta.RawSize, static_cast<int64_t>(state.size()));
    EXPECT_EQ(meta.ThumbSize, 5000);
    EXPECT_STREQ(meta.title, "My save") << "texts of the caller's record stay as they were";
    // A successful save leaves no temporary file beside the target.
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());

    // The size query reports the size and fills the record; a smaller buffer is still too small.
    HostSaveMeta loadedMeta {};
    uint64_t written = 0;
    // With no buffer and a non-empty state, the call returns 4, reports the size and still fills
    // the record.
    ASSERT_EQ(L().LoadVkState(path.c_str(), nullptr, 0, &written, &loadedMeta, m_error, sizeof(m_error)), 4);
    EXPECT_EQ(written, state.size());
    EXPECT_EQ(loadedMeta.StructSize, 304u);
    EXPECT_STREQ(loadedMeta.game, "scud");
    EXPECT_STREQ(loadedMeta.crc, "0123ABCD");
    EXPECT_STREQ(loadedMeta.title, "My save");
    EXPECT_STREQ(loadedMeta.saved, "2024-05-06T07:08:09Z");
    EXPECT_STREQ(loadedMeta.version, "0.9.9.8");
    EXPECT_EQ(loadedMeta.RawSize, static_cast<int64_t>(state.size()));
    // A buffer one byte short also gets 4, with the full size reported.
    std::vector<uint8_t> small(state.size() - 1);
    EXPECT_EQ(L().LoadVkState(path.c_str(), small.data(), small.size(), &written, nullptr, m_error, sizeof(m_error)), 4);
    EXPECT_EQ(written, state.size());

    // Load's own query step sees 4 here because the state is not empty.
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.QueryStatus, 4);
    ASSERT_EQ(loaded.Status, 0) << Error();
    EXPECT_EQ(loaded.State, state);
  }

  TEST_F(HostCoreContainer, StandardToolsReadTheContainer)
  {
    if (!HaveTool("unzip") || !HaveTool("zstd") || !HaveTool(KESTREL_PYTHON3))
      GTEST_SKIP() << "unzip, zstd or python3 missing";
    const std::string path = m_dir.File("scud.zst1");
    const std::vector<uint8_t> state = PatternBytes(200000, 2);
    const std::vector<uint8_t> thumb = FakePng(3000);
    // The title mixes escaped quotes with non-ASCII UTF-8 bytes, to check JSON escaping and
    // encoding.
    HostSaveMeta meta = MakeMeta("scud", "A \"quoted\" title \xC3\xA9", "2024-05-06T07:08:09Z");
    ASSERT_EQ(Save(path, meta, state, thumb), 0) << Error();

    const CommandResult names = RunCommand("unzip -Z1 " + Quote(path));
    ASSERT_EQ(names.exitCode, 0) << names.output;
    // The members come in a fixed order: meta.json, core.zst, then thumb.png when a thumbnail is
    // given.
    EXPECT_EQ(names.output, "meta.json\ncore.zst\nthumb.png\n");

    const CommandResult verbose = RunCommand("unzip -v " + Quote(path));
    ASSERT_EQ(verbose.exitCode, 0) << verbose.output;
    // meta.json is deflated, while core.zst and thumb.png are stored as they are.
    EXPECT_NE(LineWith(verbose.output, "meta.json").find("Defl:"), std::string::npos) << verbose.output;
    EXPECT_NE(LineWith(verbose.output, "core.zst").find("Stored"), std::string::npos) << verbose.output;
    EXPECT_NE(LineWith(verbose.output, "thumb.png").find("Stored"), std::string::npos) << verbose.output;
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(path)).exitCode, 0);

    const std::string core = m_dir.File("core.zst");
    ASSERT_EQ(RunCommand("unzip -p " + Quote(path) + " core.zst > " + Quote(core)).exitCode, 0);
    const CommandResult list = RunCommand("zstd -lv " + Quote(core));
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // core.zst is a single zstd frame whose header records the 200000-byte decompressed size.
    EXPECT_NE(list.output.find("# Zstandard Frames: 1"), std::string::npos) << list.output;
    EXPECT_NE(LineWith(list.output, "Decompressed Size:").find("(200000 B)"), std::string::npos) << list.output;
    const std::string raw = m_dir.File("raw.bin");
    ASSERT_EQ(RunCommand("zstd -q -d -o " + Quote(raw) + " " + Quote(core)).exitCode, 0);
    EXPECT_EQ(ReadWholeFileBytes(raw), state);

    const std::string thumbOut = m_dir.File("thumb.png");
    ASSERT_EQ(RunCommand("unzip -p " + Quote(path) + " thumb.png > " + Quote(thumbOut)).exitCode, 0);
    EXPECT_EQ(ReadWholeFileBytes(thumbOut), thumb);

    const std::string json = m_dir.File("meta.json");
    ASSERT_EQ(RunCommand("unzip -p " + Quote(path) + " meta.json > " + Quote(json)).exitCode, 0);
    // The script checks the layout of meta.json. It must have no BOM, CR LF line ends only and no
    // line break after the closing brace. It must have eight lines: the opening brace, six keys
    // with two-space indent, and the closing brace. The script then prints the key order and four
    // values.
    const std::string script =
      "import json,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert not b.startswith(b'\\xef\\xbb\\xbf'), 'BOM'\n"
      "assert not b.endswith(b'\\n'), 'line break after the brace'\n"
      "lines=b.split(b'\\r\\n')\n"
      "assert all(b'\\n' not in l for l in lines), 'bare LF'\n"
      "assert len(lines)==8, len(lines)\n"
      "assert all(l.startswith(b'  \"') for l in lines[1:7]), lines\n"
      "d=json.loads(b.decode('utf-8'))\n"
      "print(','.join(d.keys()))\n"
      "print(d['title']); print(d['rawSize']); print(d['gameName']); print(d['savedAt'])\n";
    const std::string scriptPath = m_dir.File("check.py");
    WriteWholeFile(scriptPath, script);
    const CommandResult check = RunCommand(Quote(KESTREL_PYTHON3) + " " + Quote(scriptPath) + " " + Quote(json));
    ASSERT_EQ(check.exitCode, 0) << check.output;
    // The keys come in the order gameName, romCrc32, title, savedAt, version, rawSize, and the
    // title comes back decoded, quotes included.
    EXPECT_EQ(check.output, "gameName,romCrc32,title,savedAt,version,rawSize\nA \"quoted\" title \xC3\xA9\n200000\nscud\n2024-05-06T07:08:09Z\n");
  }

  TEST_F(HostCoreContainer, SaveStampsTimeAndDefaultTitle)
  {
    if (!HaveTool("unzip"))
      GTEST_SKIP() << "unzip missing";
    const std::vector<uint8_t> state = PatternBytes(1000);
    const std::string stamped = m_dir.File("a.zst");
    // A title of blanks and an empty stamp. The file gets the current UTC time and a title made of
    // the game name, a blank and that stamp. The caller's record is not touched.
    HostSaveMeta meta = MakeMeta("scud", "   ", "");
    ASSERT_EQ(Save(stamped, meta, state), 0) << Error();
    EXPECT_STREQ(meta.saved, "") << "the stamp lives only in the file";
    const Loaded loaded = Load(stamped);
    ASSERT_EQ(loaded.Status, 0) << Error();
    const std::string saved = loaded.Meta.saved;
    EXPECT_TRUE(IsUtcStamp(saved)) << saved;
    EXPECT_EQ(std::string(loaded.Meta.title), "scud " + saved);
    EXPECT_EQ(loaded.Meta.ThumbSize, 0);
    // Without a thumbnail, the container has only two members.
    EXPECT_EQ(RunCommand("unzip -Z1 " + Quote(stamped)).output, "meta.json\ncore.zst\n") << "no thumbnail entry without a thumbnail";

    const std::string kept = m_dir.File("b.zst");
    // A given title and stamp are stored unchanged.
    HostSaveMeta filled = MakeMeta("scud", "Kept", "2020-02-02T02:02:02Z");
    ASSERT_EQ(Save(kept, filled, state), 0) << Error();
    const Loaded keptLoaded = Load(kept);
    EXPECT_STREQ(keptLoaded.Meta.title, "Kept");
    EXPECT_STREQ(keptLoaded.Meta.saved, "2020-02-02T02:02:02Z");
  }

  TEST_F(HostCoreContainer, EmptyStateAndReplacement)
  {
    const std::string path = m_dir.File("empty.zst");
    HostSaveMeta meta = MakeMeta("scud", "t", "2024-01-01T00:00:00Z");
    ASSERT_EQ(Save(path, meta, {}), 0) << Error();
    // written starts at 99, so the 0 below shows it was overwritten. An empty state needs no
    // buffer, so the query returns 0 rather than 4.
    uint64_t written = 99;
    EXPECT_EQ(L().LoadVkState(path.c_str(), nullptr, 0, &written, nullptr, m_error, sizeof(m_error)), 0) << Error();
    EXPECT_EQ(written, 0u);

    // Saving again replaces the file and reports the new length.
    const std::vector<uint8_t> bigger = NoiseBytes(100000);
    // The second save to the same path replaces the file, and meta gets the new length.
    ASSERT_EQ(Save(path, meta, bigger), 0) << Error();
    EXPECT_EQ(meta.FileSize, static_cast<int64_t>(fs::file_size(path)));
    EXPECT_GT(meta.FileSize, 100000);
    EXPECT_EQ(Load(path).State, bigger);
  }

  TEST_F(HostCoreContainer, LegacyStateLoadsAsItIs)
  {
    const std::string path = m_dir.File("scud.st");
    const std::vector<uint8_t> state = NoiseBytes(3000);
    WriteBytes(path, state);
    // The flag starts at 9, so a 0 shows SniffState wrote it.
    int32_t isContainer = 9;
    EXPECT_EQ(L().SniffState(path.c_str(), &isContainer, m_error, sizeof(m_error)), 0);
    EXPECT_EQ(isContainer, 0);
    const Loaded loaded = Load(path);
    ASSERT_EQ(loaded.Status, 0) << Error();
    EXPECT_EQ(loaded.State, state);
    // A StructSize of 0 and an empty game mark that no metadata came with the file. RawSize is
    // still the file's length.
    EXPECT_EQ(loaded.Meta.StructSize, 0u);
    EXPECT_EQ(loaded.Meta.RawSize, 3000);
    EXPECT_STREQ(loaded.Meta.game, "");
  }

  TEST_F(HostCoreContainer, ConvertLegacyState)
  {
    if (!HaveTool("unzip"))
      GTEST_SKIP() << "unzip missing";
    const std::string legacy = m_dir.File("Saves_Legacy/scud.st2");
    fs::create_directories(m_dir.Path() / "Saves_Legacy");
    const std::vector<uint8_t> state = PatternBytes(70000, 9);
    WriteBytes(legacy, state);
    const std::string container = m_dir.File("Saves/scud.zst2");
    HostSaveMeta meta = MakeMeta("scud", "Imported", "2019-09-09T09:09:09Z");
    // Conversion fills the sizes like Save, reads the legacy file without changing it, and writes
    // a two-member container that SniffState reports as one.
    ASSERT_EQ(L().ConvertStToVkState(legacy.c_str(), container.c_str(), &meta, m_error, sizeof(m_error)), 0) << Error();
    EXPECT_EQ(meta.RawSize, 70000);
    EXPECT_EQ(meta.ThumbSize, 0);
    EXPECT_EQ(meta.FileSize, static_cast<int64_t>(fs::file_size(container)));
    EXPECT_EQ(ReadWholeFileBytes(legacy), state) << "the legacy file stays in place";
    int32_t isContainer = 0;
    EXPECT_EQ(L().SniffState(container.c_str(), &isContainer, m_error, sizeof(m_error)), 0);
    EXPECT_EQ(isContainer, 1);
    EXPECT_EQ(RunCommand("unzip -Z1 " + Quote(container)).output, "meta.json\ncore.zst\n");
    const Loaded loaded = Load(container);
    ASSERT_EQ(loaded.Status, 0) << Error();
    EXPECT_EQ(loaded.State, state);
    EXPECT_STREQ(loaded.Meta.title, "Imported");
  }

  TEST_F(HostCoreContainer, RenameKeepsEverythingButTheTitle)
  {
    if (!HaveTool("unzip"))
      GTEST_SKIP() << "unzip missing";
    const std::string path = m_dir.File("scud.zst4");
    const std::vector<uint8_t> state = PatternBytes(50000, 12);
    const std::vector<uint8_t> thumb = FakePng(2000);
    HostSaveMeta meta = MakeMeta("scud", "Old", "2024-01-01T00:00:00Z");
    ASSERT_EQ(Save(path, meta, state, thumb), 0) << Error();

    // The new title contains multi-byte UTF-8 bytes.
    ASSERT_EQ(L().RenameVkState(path.c_str(), "New \xE2\x98\x85 title", m_error, sizeof(m_error)), 0) << Error();
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());
    // After retitling, the rewritten meta.json comes last, behind the members it did not change.
    EXPECT_EQ(RunCommand("unzip -Z1 " + Quote(path)).output, "core.zst\nthumb.png\nmeta.json\n");
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(path)).exitCode, 0);
    const Loaded loaded = Load(path);
    ASSERT_EQ(loaded.Status, 0) << Error();
    EXPECT_EQ(loaded.State, state);
    EXPECT_STREQ(loaded.Meta.title, "New \xE2\x98\x85 title");
    // Everything but the title is kept: the stamp, the crc and the state.
    EXPECT_STREQ(loaded.Meta.saved, "2024-01-01T00:00:00Z");
    EXPECT_STREQ(loaded.Meta.crc, "0123ABCD");

    // An empty title is stored as empty.
    ASSERT_EQ(L().RenameVkState(path.c_str(), "", m_error, sizeof(m_error)), 0) << Error();
    EXPECT_STREQ(Load(path).Meta.title, "");
  }

  TEST_F(HostCoreContainer, RenameKeepsNullMembersAndNeedsMeta)
  {
    if (!HaveTool("unzip"))
      GTEST_SKIP() << "unzip missing";
    const std::string path = m_dir.File("nulls.zst");
    const std::vector<uint8_t> state = PatternBytes(100);
    // A hand-made meta.json with romCrc32 set to null and no title, savedAt or version. Retitling
    // keeps the null, adds the missing keys as empty strings in the usual order, and writes CR LF
    // with two-space indent.
    ASSERT_TRUE(WriteZip(path, {{"meta.json", TextBytes("{\"gameName\": \"g\", \"romCrc32\": null, \"rawSize\": 100}")},
                                StoredMember("core.zst", Compress(state))}));
    ASSERT_EQ(L().RenameVkState(path.c_str(), "x", m_error, sizeof(m_error)), 0) << Error();
    const std::string json = RunCommand("unzip -p " + Quote(path) + " meta.json").output;
    EXPECT_EQ(json, "{\r\n  \"gameName\": \"g\",\r\n  \"romCrc32\": null,\r\n  \"title\": \"x\",\r\n  \"savedAt\": \"\",\r\n  \"version\": \"\",\r\n"
                    "  \"rawSize\": 100\r\n}");

    const std::string bare = m_dir.File("bare.zst");
    ASSERT_TRUE(WriteZip(bare, {StoredMember("core.zst", Compress(state))}));
    const std::vector<uint8_t> before = ReadWholeFileBytes(bare);
    // Without meta.json there is nothing to retitle: the call returns 3 with that message, and the
    // file stays the same byte for byte.
    EXPECT_EQ(L().RenameVkState(bare.c_str(), "x", m_error, sizeof(m_error)), 3);
    EXPECT_EQ(Error(), "The .zst archive has no meta.json entry.");
    EXPECT_EQ(ReadWholeFileBytes(bare), before);
  }

  TEST_F(HostCoreContainer, ContainerWithoutMetaTakesTheFileName)
  {
    // With no meta.json, the game name comes from the file name without its extension. StructSize
    // is still that of a full record, and RawSize comes from the frame.
    const std::string path = m_dir.File("daytona2.zst7");
    const std::vector<uint8_t> state = PatternBytes(12345);
    ASSERT_TRUE(WriteZip(path, {StoredMember("core.zst", Compress(state))}));
    const Loaded loaded = Load(path);
    ASSERT_EQ(loaded.Status, 0) << Error();
    EXPECT_EQ(loaded.State, state);
    EXPECT_STREQ(loaded.Meta.game, "daytona2");
    EXPECT_EQ(loaded.Meta.StructSize, 304u);
    EXPECT_EQ(loaded.Meta.RawSize, 12345);
  }

  TEST_F(HostCoreContainer, RawSizeMustMatchTheFrame)
  {
    const std::vector<uint8_t> state = PatternBytes(1000);
    const std::vector<uint8_t> frame = Compress(state);
    struct Case
    {
      const char* RawSize;
      int32_t Status;
      const char* Message;
    };
    // rawSize above or below the frame's 1000 bytes fails with 3. -5 and 0 are not taken as a
    // size, so the query gives 4 and the load works. 2147483648 (2^31) is refused as too large,
    // and a fraction or a quoted string is refused with some message.
    const Case cases[] = {
      {"1001", 3, "The zstd frame holds 1000 bytes but its metadata says 1001."},
      {"999", 3, "The zstd frame holds more than the 999 bytes its metadata says."},
      {"-5", 4, ""},
      {"0", 4, ""},
      {"1000", 4, ""},
      {"2147483648", 3, "The save state is too large for one zstd frame."},
      {"1.5", 3, nullptr},
      {"\"12\"", 3, nullptr},
    };
    for (const Case& c : cases)
    {
      // The file name carries the rawSize text, for example "raw1001.zst", which the check after
      // the loop reuses.
      const std::string path = m_dir.File(std::string("raw") + c.RawSize + ".zst");
      ASSERT_TRUE(WriteZip(path, {{"meta.json", TextBytes(MetaJson(c.RawSize))}, StoredMember("core.zst", frame)}));
      EXPECT_EQ(LoadStatus(path), c.Status) << c.RawSize << ": " << Error();
      if (c.Message)
        EXPECT_EQ(Error(), c.Message) << c.RawSize;
      else
        EXPECT_FALSE(Error().empty()) << c.RawSize;
      // Only the accepted claims go on to a full load, which must return the frame's 1000 bytes.
      if (c.Status == 4)
      {
        const Loaded loaded = Load(path);
        EXPECT_EQ(loaded.Status, 0) << c.RawSize << ": " << Error();
        EXPECT_EQ(loaded.State, state) << c.RawSize;
      }
    }
    // With a buffer big enough, a wrong claim fails the same way.
    const std::string path = m_dir.File("raw1001.zst");
    std::vector<uint8_t> buffer(5000);
    uint64_t written = 0;
    // A 5000-byte buffer avoids the too-small path, and the wrong rawSize is still caught with the
    // same message.
    EXPECT_EQ(L().LoadVkState(path.c_str(), buffer.data(), buffer.size(), &written, nullptr, m_error, sizeof(m_error)), 3);
    EXPECT_EQ(Error(), "The zstd frame holds 1000 bytes but its metadata says 1001.");
  }

  // A crafted container must not make the caller allocate what it merely claims.
  TEST_F(HostCoreContainer, HostileSizeClaimsAreRefused)
  {
    // Each case claims a large size over a 16-byte payload, either in rawSize or in the frame
    // header. The query must fail with 3 and leave written at 777, so the caller never sees a size
    // to allocate.
    const std::vector<uint8_t> payload(16, 0x11);
    struct Case
    {
      const char* Name;
      std::string Meta;
      std::vector<uint8_t> Core;
    };
    const std::vector<Case> cases = {
      {"rawSize 2 GiB - 1 over a tiny frame", MetaJson("2147483647"), Compress(payload)},
      {"rawSize 100 MiB over a tiny frame", MetaJson("104857600"), Compress(payload)},
      {"frame header claims 1.5 GiB", MetaJson("0"), LyingFrame(0x60000000u, payload)},
      {"frame header claims 100 MiB", MetaJson("0"), LyingFrame(100u << 20, payload)},
    };
    for (const Case& c : cases)
    {
      const std::string path = m_dir.File("hostile.zst");
      fs::remove(path);
      ASSERT_TRUE(WriteZip(path, {{"meta.json", TextBytes(c.Meta)}, StoredMember("core.zst", c.Core)}));
      uint64_t written = 777;
      std::memset(m_error, 0, sizeof(m_error));
      EXPECT_EQ(L().LoadVkState(path.c_str(), nullptr, 0, &written, nullptr, m_error, sizeof(m_error)), 3) << c.Name;
      EXPECT_FALSE(Error().empty()) << c.Name;
      EXPECT_EQ(written, 777u) << c.Name;
    }
  }

  TEST_F(HostCoreContainer, DamagedFilesFailCleanly)
  {
    const std::vector<uint8_t> state = PatternBytes(40000);
    const std::string good = m_dir.File("good.zst");
    HostSaveMeta meta = MakeMeta("scud", "t", "2024-01-01T00:00:00Z");
    ASSERT_EQ(Save(good, meta, state, FakePng(1000)), 0) << Error();
    const std::vector<uint8_t> bytes = ReadWholeFileBytes(good);

    struct Case
    {
      const char* Name;
      std::vector<uint8_t> Bytes;
      int32_t Status;
    };
    std::vector<Case> cases;
    // Damage starts from a good save: a truncated copy, a bare local-header signature, and bytes
    // 200 to 1999 XORed with 0x5A. Damage fails with 3, and a feature the reader does not support
    // fails with 5.
    cases.push_back({"truncated to half", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2), 3});
    cases.push_back({"only the signature", {0x50, 0x4B, 0x03, 0x04}, 3});
    std::vector<uint8_t> flipped = bytes;
    // The bound on size keeps the XOR inside a short file.
    for (size_t i = 200; i < 2000 && i < flipped.size(); ++i)
      flipped[i] ^= 0x5A;
    cases.push_back({"corrupt data", flipped, 3});
    std::vector<uint8_t> encrypted = bytes;
    // In a ZIP central directory record, offset 8 holds the general-purpose flags, whose bit 0
    // marks encryption. Offset 10 holds the compression method, where 14 means LZMA.
    ASSERT_TRUE(PatchCentralField(encrypted, "core.zst", 8, 1));
    cases.push_back({"encrypted core.zst", encrypted, 5});
    std::vector<uint8_t> lzma = bytes;
    ASSERT_TRUE(PatchCentralField(lzma, "core.zst", 10, 14));
    cases.push_back({"core.zst in LZMA", lzma, 5});

    for (const Case& c : cases)
    {
      const std::string path = m_dir.File("damaged.zst");
      WriteBytes(path, c.Bytes);
      std::memset(m_error, 0, sizeof(m_error));
      uint64_t written = 0;
      std::vector<uint8_t> buffer(state.size());
      EXPECT_EQ(L().LoadVkState(path.c_str(), buffer.data(), buffer.size(), &written, nullptr, m_error, sizeof(m_error)), c.Status) << c.Name;
      EXPECT_FALSE(Error().empty()) << c.Name;
      // Retitling may copy an entry it cannot read itself, but never leaves a temporary file.
      L().RenameVkState(path.c_str(), "x", m_error, sizeof(m_error));
      EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>()) << c.Name;
    }

    // A container without core.zst, and meta.json that is not JSON.
    const std::string noCore = m_dir.File("nocore.zst");
    // A missing core.zst fails with that exact message, and a trailing comma makes meta.json
    // unreadable. A meta.json of just "null" is treated like a missing one: the game comes from
    // the file name.
    ASSERT_TRUE(WriteZip(noCore, {{"meta.json", TextBytes(MetaJson("5"))}}));
    EXPECT_EQ(LoadStatus(noCore), 3);
    EXPECT_EQ(Error(), "The .zst archive has no core.zst entry.");
    const std::string badJson = m_dir.File("badjson.zst");
    ASSERT_TRUE(WriteZip(badJson, {{"meta.json", TextBytes("{\"rawSize\": 5,}")}, StoredMember("core.zst", Compress(state))}));
    EXPECT_EQ(LoadStatus(badJson), 3);
    EXPECT_FALSE(Error().empty());
    const std::string nullJson = m_dir.File("nulljson.zst");
    ASSERT_TRUE(WriteZip(nullJson, {{"meta.json", TextBytes("null")}, StoredMember("core.zst", Compress(state))}));
    const Loaded loaded = Load(nullJson);
    EXPECT_EQ(loaded.Status, 0) << Error();
    EXPECT_STREQ(loaded.Meta.game, "nulljson");
  }

  TEST_F(HostCoreContainer, FailedSaveLeavesThePreviousContainer)
  {
    const std::string path = m_dir.File("slot.zst1");
    HostSaveMeta meta = MakeMeta("scud", "first", "2024-01-01T00:00:00Z");
    ASSERT_EQ(Save(path, meta, PatternBytes(2000)), 0) << Error();
    const std::vector<uint8_t> before = ReadWholeFileBytes(path);
    // A temporary file of a writer that was killed half-way does not stop the next save,
    // and goes with it.
    WriteWholeFile(path + ".tmp-" + std::to_string(EndedProcessId()) + "-0", "stale");

    {
      // The braces end the limit before the checks below, which read the file back.
      const CFileSizeLimit limit(4096);
      HostSaveMeta second = MakeMeta("scud", "second", "2024-01-02T00:00:00Z");
      EXPECT_EQ(Save(path, second, NoiseBytes(300000)), 3);
      // On failure, no size is written into the caller's record.
      EXPECT_EQ(second.FileSize, 0) << "no sizes stored on failure";
    }
    EXPECT_FALSE(Error().empty());
    // The error names the save and the system's reason, never the temporary file.
    EXPECT_NE(Error().find("'" + path + "'"), std::string::npos) << Error();
    EXPECT_NE(Error().find("File too large"), std::string::npos) << Error();
    EXPECT_EQ(Error().find(".tmp"), std::string::npos) << Error();
    // The earlier container survives byte for byte, and the stale file of the ended process is
    // gone too.
    EXPECT_EQ(ReadWholeFileBytes(path), before);
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());

    // The same for retitling.
    {
      // Half the container's size is too small for the rewrite, so retitling fails with 3 and
      // leaves the file as it was.
      const CFileSizeLimit limit(before.size() / 2);
      EXPECT_EQ(L().RenameVkState(path.c_str(), "renamed", m_error, sizeof(m_error)), 3);
    }
    EXPECT_EQ(Error().find(".tmp"), std::string::npos) << Error();
    EXPECT_EQ(ReadWholeFileBytes(path), before);
    EXPECT_EQ(TemporaryNamesIn(fs::path(path).parent_path()), std::vector<std::string>());

    // A target that is a folder cannot be replaced.
    const std::string folder = m_dir.File("folder.zst");
    fs::create_directories(folder + "/inside");
    HostSaveMeta third = MakeMeta("scud", "x", "2024-01-01T00:00:00Z");
    // A folder with content at the target path cannot be replaced: the save fails and the folder
    // keeps its content.
    EXPECT_EQ(Save(folder, third, PatternBytes(100)), 3);
    EXPECT_FALSE(Error().empty());
    EXPECT_EQ(Error().find(".tmp"), std::string::npos) << Error();
    EXPECT_TRUE(fs::is_directory(folder + "/inside"));
    EXPECT_EQ(TemporaryNamesIn(fs::path(folder).parent_path()), std::vector<std::string>());
  }

  // Two copies of the program saving into one slot at the same moment: the slot holds one
  // of the two saves whole, and neither copy is told that its save failed.
  TEST_F(HostCoreContainer, TwoProcessesSavingOneContainerAtOnce)
  {
    const std::string path = m_dir.File("scud.zst1");
    const std::vector<uint8_t> states[] = {PatternBytes(300000, 40), PatternBytes(300000, 41)};
    int mixed = 0, failed = 0;
    // 50 rounds, each a race between two writers. A round counts as mixed if the container fails
    // to load, matches neither state, or has a title that belongs to the other writer.
    for (int round = 0; round < 50; ++round)
    {
      failed += WriteAtOnce(
        [&](int writer)
        {
          HostSaveMeta meta = MakeMeta("scud", "writer " + std::to_string(writer), "2024-01-01T00:00:00Z");
          return Save(path, meta, states[writer]) == 0;
        });
      // The container is one writer's whole: it loads, and its state and title are that
      // writer's. The zip's own stamps differ from save to save, so no bytes are compared.
      const Loaded loaded = Load(path);
      // This is the index of the writer whose state was loaded, or -1 if it matches neither.
      const int writer = loaded.State == states[0] ? 0 : loaded.State == states[1] ? 1 : -1;
      if (loaded.Status != 0 || writer < 0 || std::string(loaded.Meta.title) != "writer " + std::to_string(writer))
        ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "rounds that left a container of neither writer";
    EXPECT_EQ(failed, 0) << "writers told that their save failed";
    EXPECT_EQ(TemporaryNamesIn(m_dir.Path()), std::vector<std::string>());
  }

  // A second Ctrl+C may end a save half-way: its temporary file goes with the next save
  // of that file. The library may be asked to write into any folder, so nothing else
  // goes: not another file's leftovers, not a name a writer would not make, not a folder.
  TEST_F(HostCoreContainer, OnlyTheTargetsOwnLeftoversGoWithTheNextSave)
  {
    // ended is the pid of a process that no longer runs, and own is this running process. The only
    // files removed are those named after the target, followed by ".tmp-", a dead pid and a
    // sequence number. Both numbers must be written in decimal without a leading zero. Per the
    // table, 4194304 is the largest pid accepted and 4294967295 the largest sequence number.
    const std::string ended = std::to_string(EndedProcessId());
    const std::string own = std::to_string(getpid());
    const struct
    {
      std::string Name;
      bool Kept;
    } files[] = {
      {"scud.zst4.tmp-" + ended + "-0", false},
      {"scud.zst4.tmp-" + ended + "-4294967295", false},
      {"scud.zst4.tmp-4194304-7", false},
      {"scud.zst1.tmp-" + ended + "-0", true},
      {"Kestrel.ini.tmp-" + ended + "-4", true},
      {"scud.zst4.tmp-" + own + "-900", true},
      {"scud.zst4.tmp", true},
      {"scud.zst4.tmp-0" + ended + "-0", true},
      {"scud.zst4.tmp-" + ended + "-01", true},
      {"scud.zst4.tmp-0-0", true},
      {"scud.zst4.tmp-4194305-0", true},
      {"scud.zst4.tmp-99999999999999999999-0", true},
      {"scud.zst4.tmp-" + ended + "-4294967296", true},
      {"scud.zst4.tmp-" + ended, true},
      {"scud.zst4.tmp-" + ended + "-x", true},
      {"xscud.zst4.tmp-" + ended + "-0", true},
      {"holiday.tmp-20241216-01", true},
      {"notes.tmp-" + ended + "-12", true},
    };
    for (const auto& file : files)
      WriteWholeFile(m_dir.File(file.Name), "half");
    // A folder and a symbolic link with leftover-shaped names must survive too. The link points at
    // a kept file, so removing through it would show up as well.
    const std::string folder = "scud.zst4.tmp-" + ended + "-1";
    fs::create_directories(m_dir.Path() / folder);
    const std::string link = "scud.zst4.tmp-" + ended + "-2";
    fs::create_symlink(m_dir.File("notes.tmp-" + ended + "-12"), m_dir.Path() / link);
    HostSaveMeta meta = MakeMeta("scud", "t", "2024-01-01T00:00:00Z");
    ASSERT_EQ(Save(m_dir.File("scud.zst4"), meta, PatternBytes(1000)), 0) << Error();
    for (const auto& file : files)
      EXPECT_EQ(fs::exists(m_dir.File(file.Name)), file.Kept) << file.Name;
    EXPECT_TRUE(fs::is_directory(m_dir.Path() / folder));
    EXPECT_TRUE(fs::is_symlink(m_dir.Path() / link));
  }

  // A copy of the program in a container or a sandbox sees no process of this one: its
  // save of the same slot leaves the temporary file a writer here is filling, and both
  // saves succeed.
  TEST_F(HostCoreContainer, ASaveFromAnotherPidNamespaceLeavesARunningWritersFile)
  {
    const std::string path = m_dir.File("scud.zst1");
    // The writer keeps its temporary file open with "whole" flushed to it, while a save of the
    // same path runs in another pid namespace.
    KestrelHostCore::CReplacingFile writer(path);
    writer.File().Write("whole", 5);
    ASSERT_EQ(std::fflush(writer.File().Get()), 0);
    const std::string temporary = writer.TemporaryPath();

    const EOtherNamespaceRun run = RunInOtherPidNamespace(
      [&]
      {
        HostSaveMeta meta = MakeMeta("scud", "other copy", "2024-01-01T00:00:00Z");
        return Save(path, meta, PatternBytes(1000)) == 0;
      });
    // Machines that cannot make a pid namespace skip the test instead of failing it.
    if (run == EOtherNamespaceRun::Unavailable)
      GTEST_SKIP() << "this machine gives no pid namespace";
    ASSERT_EQ(run, EOtherNamespaceRun::Succeeded);
    EXPECT_TRUE(fs::exists(temporary)) << temporary;
    // The other copy's save is then replaced by this commit, so the path ends up holding "whole".
    EXPECT_NO_THROW(writer.Commit());
    EXPECT_EQ(ReadWholeFile(path), "whole");
  }

  // The library keeps nothing between calls, so threads may use it at once.
  TEST_F(HostCoreContainer, CallsFromSeveralThreadsAtOnce)
  {
    const std::vector<uint8_t> state = PatternBytes(200000, 21);
    const std::vector<uint8_t> frame = Compress(state);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    // Four threads run five rounds each. Every thread has its own path and its own failure
    // counter, so nothing but the library is shared.
    for (int t = 0; t < 4; ++t)
      threads.emplace_back(
        [&, t]
        {
          // This is a per-thread error buffer, because the fixture's m_error would be written by
          // all threads at once.
          char error[512];
          for (int round = 0; round < 5; ++round)
          {
            const std::string path = m_dir.File("thread" + std::to_string(t) + ".zst");
            HostSaveMeta meta = MakeMeta("scud", "t", "2024-01-01T00:00:00Z");
            if (L().SaveVkState(path.c_str(), &meta, state.data(), state.size(), nullptr, 0, error, sizeof(error)) != 0)
              ++failures[t];
            std::vector<uint8_t> out(state.size());
            uint64_t written = 0;
            if (L().LoadVkState(path.c_str(), out.data(), out.size(), &written, nullptr, error, sizeof(error)) != 0 || out != state)
              ++failures[t];
            if (L().DecompressZstd(frame.data(), frame.size(), out.data(), out.size(), &written, error, sizeof(error)) != 0 || out != state)
              ++failures[t];
          }
        });
    for (std::thread& thread : threads)
      thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
  }

  TEST_F(HostCoreContainer, SniffState)
  {
    const std::string empty = m_dir.File("empty.bin");
    WriteWholeFile(empty, "");
    const std::string three = m_dir.File("three.bin");
    WriteWholeFile(three, "PK\x03");
    const std::string zip = m_dir.File("z.zst");
    ASSERT_TRUE(WriteZip(zip, {StoredMember("x", TextBytes("y"))}));
    const struct
    {
      std::string Path;
      int32_t Status;
      int32_t Flag;
    } cases[] = {{empty, 0, 0}, {three, 0, 0}, {zip, 0, 1}, {m_dir.File("missing"), 2, -1}, {m_dir.Path().string(), 2, -1}};
    for (const auto& c : cases)
    {
      int32_t flag = -1;
      EXPECT_EQ(L().SniffState(c.Path.c_str(), &flag, m_error, sizeof(m_error)), c.Status) << c.Path;
      EXPECT_EQ(flag, c.Flag) << c.Path;
    }
  }
}
