// The library's outside: what it exports, its version text, the argument checks of
// every export and how messages reach the caller's error buffer.

#include "HostCoreLibrary.h"
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

using namespace HostCoreTest;
using KestrelHostCore::HostCoreConfig;
using KestrelHostCore::HostSaveMeta;

namespace
{
  // Adds nothing to the base: its SetUp already fails any test when the library cannot be opened
  // or lacks an export.
  class HostCoreExports : public HostCoreTestBase
  {
  };

  TEST_F(HostCoreExports, ExportsExactlyTheElevenFunctions)
  {
    // The export list comes from nm, so the test is skipped, not failed, where nm is absent.
    if (!HaveTool("nm"))
      GTEST_SKIP() << "nm is not installed";
    // -D lists the dynamic symbol table and --defined-only drops the symbols the library imports,
    // leaving what it offers.
    const CommandResult result = RunCommand("nm -D --defined-only " + Quote(LibraryPath()));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::set<std::string> names;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
    {
      std::istringstream fields(line);
      std::string address, type, name;
      // A line normally reads "address type name"; a line with just two words puts its last word
      // in type.
      fields >> address >> type >> name;
      // The last word on the line is taken as the symbol name, whether it landed in name or in
      // type; a one-word line adds nothing.
      if (!name.empty())
        names.insert(name);
      else if (!type.empty())
        names.insert(type);
    }
    const std::set<std::string> expected = {"HostCore_AbiVersion",         "HostCore_Version",      "HostCore_LoadIni",
                                            "HostCore_SaveIni",            "HostCore_SaveVkState",  "HostCore_LoadVkState",
                                            "HostCore_SniffState",         "HostCore_RenameVkState", "HostCore_ConvertStToVkState",
                                            "HostCore_ListVkStates",       "HostCore_DecompressZstd"};
    // Set equality: a missing export fails the test, and so does any extra exported symbol.
    EXPECT_EQ(names, expected) << result.output;
  }

  TEST_F(HostCoreExports, AbiAndVersion)
  {
    EXPECT_EQ(L().AbiVersion(), 1);
    const char* version = L().Version();
    ASSERT_NE(version, nullptr);
    const std::string text(version);
    // rfind(prefix, 0) only looks at position 0, so it is a prefix check.
    EXPECT_EQ(text.rfind("KestrelHostCore 1.0 (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
    // The pointers, not the texts, are compared: each call must hand back the same stored string.
    EXPECT_EQ(L().Version(), version) << "every call returns the same text";
  }

  // One rejected call: Name labels failures, Call invokes one export with one bad argument and the
  // given error buffer and size, Message is the exact text expected back.
  struct ArgumentCase
  {
    const char* Name;
    std::function<int32_t(const Library&, char*, uint64_t)> Call;
    const char* Message;
  };

  TEST_F(HostCoreExports, ArgumentChecksComeFirstAndTouchNoOutput)
  {
    CTempDir dir;
    const std::string file = dir.File("exists.zst");
    HostCoreConfig config {};
    HostSaveMeta meta {};
    // The outputs start with values no export would produce (77, 0x5A), so the checks after the
    // loop can tell whether any case wrote to them.
    uint64_t counter = 77;
    int32_t flag = 77;
    uint8_t byte = 0x5A;
    // Each case makes one argument wrong. 0x80000000 is 2^31 bytes, while the pointer beside it
    // holds one byte: the size has to be refused before anything is read. The two Decompress cases
    // differ: a null source with size 4, and a real source with size 0, both given the same
    // message.
    const std::vector<ArgumentCase> cases = {
      {"LoadIni path", [&](const Library& l, char* e, uint64_t n) { return l.LoadIni(nullptr, &config, e, n); }, "path and output must not be null."},
      {"LoadIni output", [&](const Library& l, char* e, uint64_t n) { return l.LoadIni("x.ini", nullptr, e, n); }, "path and output must not be null."},
      {"SaveIni config", [&](const Library& l, char* e, uint64_t n) { return l.SaveIni(file.c_str(), nullptr, e, n); }, "path and config must not be null."},
      {"SaveVkState meta", [&](const Library& l, char* e, uint64_t n) { return l.SaveVkState(file.c_str(), nullptr, &byte, 1, nullptr, 0, e, n); },
       "path and meta must not be null."},
      {"SaveVkState state size",
       [&](const Library& l, char* e, uint64_t n) { return l.SaveVkState(file.c_str(), &meta, &byte, 0x80000000ull, nullptr, 0, e, n); },
       "The state or thumbnail is too large."},
      {"SaveVkState thumbnail size",
       [&](const Library& l, char* e, uint64_t n) { return l.SaveVkState(file.c_str(), &meta, &byte, 1, &byte, 0x80000000ull, e, n); },
       "The state or thumbnail is too large."},
      {"LoadVkState written", [&](const Library& l, char* e, uint64_t n) { return l.LoadVkState(file.c_str(), &byte, 1, nullptr, &meta, e, n); },
       "path and written must not be null."},
      {"SniffState flag", [&](const Library& l, char* e, uint64_t n) { return l.SniffState(file.c_str(), nullptr, e, n); },
       "path and isVkState must not be null."},
      {"SniffState path", [&](const Library& l, char* e, uint64_t n) { return l.SniffState(nullptr, &flag, e, n); }, "path and isVkState must not be null."},
      {"RenameVkState title", [&](const Library& l, char* e, uint64_t n) { return l.RenameVkState(file.c_str(), nullptr, e, n); },
       "path and newTitle must not be null."},
      {"Convert meta", [&](const Library& l, char* e, uint64_t n) { return l.ConvertStToVkState("a.st", file.c_str(), nullptr, e, n); },
       "paths and meta must not be null."},
      {"Convert legacy path", [&](const Library& l, char* e, uint64_t n) { return l.ConvertStToVkState(nullptr, file.c_str(), &meta, e, n); },
       "paths and meta must not be null."},
      {"List required", [&](const Library& l, char* e, uint64_t n) { return l.ListVkStates(dir.Path().c_str(), &byte, 1, nullptr, e, n); },
       "directory and required must not be null."},
      {"Decompress source", [&](const Library& l, char* e, uint64_t n) { return l.DecompressZstd(nullptr, 4, &byte, 1, &counter, e, n); },
       "source and written must not be empty."},
      {"Decompress empty", [&](const Library& l, char* e, uint64_t n) { return l.DecompressZstd(&byte, 0, &byte, 1, &counter, e, n); },
       "source and written must not be empty."},
      {"Decompress too large", [&](const Library& l, char* e, uint64_t n) { return l.DecompressZstd(&byte, 0x80000000ull, &byte, 1, &counter, e, n); },
       "The compressed frame is too large."},
    };
    for (const ArgumentCase& c : cases)
    {
      // Cleared before each case, so a message left by the previous case cannot match.
      std::memset(m_error, 0, sizeof(m_error));
      // Every argument check answers with status 1.
      EXPECT_EQ(c.Call(L(), m_error, sizeof(m_error)), 1) << c.Name;
      EXPECT_EQ(Error(), c.Message) << c.Name;
    }
    EXPECT_EQ(counter, 77u);
    EXPECT_EQ(flag, 77);
    EXPECT_EQ(byte, 0x5A);
    // file is never created in the test, so its existence here could only come from a save that
    // went ahead.
    EXPECT_FALSE(std::filesystem::exists(file)) << "a rejected save creates no file";
  }

  TEST_F(HostCoreExports, ErrorBufferSizes)
  {
    uint64_t written = 0;
    // A folder that does not exist, so LoadVkState fails with status 3 and a message that names
    // the path.
    const char* missing = "/nonexistent-folder/none.zst";

    // Size 0 and a null buffer receive nothing.
    std::memset(m_error, 'x', sizeof(m_error));
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &written, nullptr, m_error, 0), 3);
    // With size 0 the library must not write even a terminator into the buffer.
    EXPECT_EQ(m_error[0], 'x');
    // A null buffer with a non-zero size must be ignored, not written through.
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &written, nullptr, nullptr, 512), 3);

    // One byte receives a single NUL.
    m_error[0] = 'x';
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &written, nullptr, m_error, 1), 3);
    EXPECT_EQ(m_error[0], '\0');
    // Size 1 leaves room only for the NUL; byte 1 keeping its 'x' shows nothing beyond the size
    // was touched.
    EXPECT_EQ(m_error[1], 'x');

    // A long message is cut to the buffer and NUL-terminated.
    std::memset(m_error, 'x', sizeof(m_error));
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &written, nullptr, m_error, 10), 3);
    // Size 10 gives 9 bytes of text and the NUL at index 9; index 10 stays 'x'.
    EXPECT_EQ(std::strlen(m_error), 9u);
    EXPECT_EQ(m_error[10], 'x');

    // A full message names the file.
    std::memset(m_error, 0, sizeof(m_error));
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &written, nullptr, m_error, sizeof(m_error)), 3);
    EXPECT_NE(Error().find(missing), std::string::npos) << Error();
  }

  TEST_F(HostCoreExports, MessagesAreCutAtCharacterBoundaries)
  {
    CTempDir dir;
    // "é" is two bytes; an error buffer of 13 has room for 12 bytes, which would end
    // in the middle of the second "é".
    const std::string path = dir.File("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.zst");
    uint64_t written = 0;
    std::memset(m_error, 0, sizeof(m_error));
    // The untruncated message is taken first and every smaller buffer is checked against it.
    EXPECT_EQ(L().LoadVkState(path.c_str(), nullptr, 0, &written, nullptr, m_error, sizeof(m_error)), 3);
    const std::string full = Error();
    // Sizes 2 to 39, never above the full message's length, so full[cut.size()] below always
    // exists.
    for (uint64_t size = 2; size < 40 && size <= full.size(); ++size)
    {
      char small[64];
      std::memset(small, 'x', sizeof(small));
      EXPECT_EQ(L().LoadVkState(path.c_str(), nullptr, 0, &written, nullptr, small, size), 3);
      const std::string cut(small);
      // A buffer of size bytes holds at most size - 1 bytes of text before its NUL.
      ASSERT_LE(cut.size(), size - 1);
      // The cut text must be a prefix of the full message.
      EXPECT_EQ(full.compare(0, cut.size(), cut), 0);
      // The first byte left out must not be a continuation byte.
      EXPECT_NE(static_cast<unsigned char>(full[cut.size()]) & 0xC0, 0x80) << "cut inside a character at size " << size;
      // A character is at most four bytes, so backing off to its start drops at most three: at
      // size 13, 12 bytes fit, and if byte 12 starts mid-character the cut of 11 still passes as
      // 11 + 3 >= 12.
      EXPECT_GE(cut.size() + 3, size - 1) << "cut too short at size " << size;
    }
  }

  TEST_F(HostCoreExports, MissingFilesGiveStatusesNotCrashes)
  {
    // Each export below meets a path in a folder that does not exist and must answer with a
    // status.
    const char* missing = "/nonexistent-folder/none";
    HostCoreConfig config {};
    HostSaveMeta meta {};
    uint64_t counter = 5;
    int32_t flag = 5;
    EXPECT_EQ(L().LoadIni(missing, &config, m_error, sizeof(m_error)), 2);
    // config was zeroed, so a StructSize still 0 shows nothing was written into the record.
    EXPECT_EQ(config.StructSize, 0u) << "no partial record";
    EXPECT_EQ(L().LoadVkState(missing, nullptr, 0, &counter, &meta, m_error, sizeof(m_error)), 3);
    // counter and flag start at 5 and must keep it: a failing call leaves its outputs alone.
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(meta.StructSize, 0u);
    EXPECT_EQ(L().SniffState(missing, &flag, m_error, sizeof(m_error)), 2);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(L().RenameVkState(missing, "t", m_error, sizeof(m_error)), 3);
    // Status 3 here, where LoadIni and SniffState gave 2 for the same missing path.
    EXPECT_EQ(L().ConvertStToVkState(missing, "/nonexistent-folder/out.zst", &meta, m_error, sizeof(m_error)), 3);
    EXPECT_FALSE(Error().empty());
  }
}
