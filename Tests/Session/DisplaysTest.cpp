// The EDID range parser over crafted EDIDs, the DRM folder reader and the range
// classification.

#include "Session/Displays.h"
#include "Session/SaveSlots.h"
#include "Core/Config.h"
#include "OSD/PlatformWindow.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
  // A 128-byte base block holding only the header and one timing. Each test adds range, name or
  // extension data to it.
  std::vector<uint8_t> BaseEdid()
  {
    std::vector<uint8_t> edid(128, 0);
    const uint8_t header[] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    std::copy(std::begin(header), std::end(header), edid.begin());
    // A detailed timing in the first slot, which is not a display descriptor.
    edid[54] = 0x02;
    edid[55] = 0x3A;
    return edid;
  }

  // Writes a descriptor into one of the 18-byte slots (54, 72, 90, 108): tag 0xFD at offset+3,
  // then the flags byte, then the minimum and maximum before any offset the flags add.
  void PutRange(std::vector<uint8_t>& edid, size_t offset, uint8_t flags, uint8_t minimum, uint8_t maximum)
  {
    edid[offset + 3] = 0xFD;
    edid[offset + 4] = flags;
    edid[offset + 5] = minimum;
    edid[offset + 6] = maximum;
  }

  // Tag 0xFC, then 13 text bytes from offset+5: the name, a line feed right after it, and spaces
  // to the end. "NoRange" fills bytes 0 to 6, byte 7 is the line feed and 8 to 12 are spaces,
  // while a 13-character name gets no line feed.
  void PutName(std::vector<uint8_t>& edid, size_t offset, const std::string& name)
  {
    edid[offset + 3] = 0xFC;
    for (size_t i = 0; i < 13; ++i)
      edid[offset + 5 + i] = i < name.size() ? uint8_t(name[i]) : (i == name.size() ? '\n' : ' ');
  }

  // A CEA-861 extension with one vendor block of the given IEEE identifier and VRR range.
  void AddVendorExtension(std::vector<uint8_t>& edid, uint8_t oui0, uint8_t vrrMin, uint8_t vrrMax, uint8_t length = 8)
  {
    // Data blocks start at byte 4: the video block fills 4 to 7, and the vendor block's header at
    // 8 carries its payload length. The payload runs from 9, with the identifier's first byte at 9
    // and the VRR minimum and maximum at 14 and 15.
    std::vector<uint8_t> block(128, 0);
    block[0] = 2;
    block[1] = 3;
    block[4] = 0x40 | 3;  // a 3-byte video data block first
    block[5] = 16;
    block[6] = 4;
    block[7] = 31;
    block[8] = uint8_t(0x60 | length);
    block[9] = oui0;
    block[10] = 0;
    block[11] = 0;
    block[12] = 0;
    block[13] = 0;
    block[14] = vrrMin;
    block[15] = vrrMax;
    // Byte 2 points just past the data blocks: with the default length 8 the payload runs from 9
    // to 16, so it holds 9 + 8 = 17.
    block[2] = uint8_t(9 + length);
    // Byte 126 of the base block counts the extension blocks that follow, so each added block
    // raises it by one.
    edid[126] = uint8_t(edid[126] + 1);
    edid.insert(edid.end(), block.begin(), block.end());
  }
}

TEST(EdidRanges, RangeLimitsWithTheirOffsetFlags)
{
  struct Case { uint8_t flags, minimum, maximum; int minHz, maxHz; };
  // With flags 0 the bytes are read as given. Flags 3 adds 255 to both (30 and 40 become 285 and
  // 295), flags 2 adds it to the maximum only, and flags 1 to neither.
  const Case cases[] = { { 0, 48, 144, 48, 144 }, { 3, 30, 40, 285, 295 }, { 2, 30, 40, 30, 295 }, { 1, 30, 40, 30, 40 } };
  for (const Case& c : cases)
  {
    std::vector<uint8_t> edid = BaseEdid();
    PutRange(edid, 72, c.flags, c.minimum, c.maximum);
    MonitorVrrRange range;
    ASSERT_TRUE(ParseEdidRange(edid, range));
    EXPECT_EQ(range.minHz, c.minHz) << int(c.flags);
    EXPECT_EQ(range.maxHz, c.maxHz) << int(c.flags);
    // There is no name descriptor, so the parser's fallback name is expected.
    EXPECT_EQ(range.name, "Display");
    // There is no extension block, so no vendor VRR range.
    EXPECT_FALSE(range.declaresVrr);
  }
}

TEST(EdidRanges, ProductNameEndsAtALineFeedWithoutTrailingBlanks)
{
  std::vector<uint8_t> edid = BaseEdid();
  // The name fills all 13 bytes, two of them trailing blanks, so there is no line feed and the
  // blanks must be trimmed.
  PutName(edid, 90, "DELL U2720Q  ");
  PutRange(edid, 108, 0, 48, 60);
  MonitorVrrRange range;
  ASSERT_TRUE(ParseEdidRange(edid, range));
  EXPECT_EQ(range.name, "DELL U2720Q");
}

TEST(EdidRanges, WithoutARangeDescriptorThereIsNoEntry)
{
  std::vector<uint8_t> edid = BaseEdid();
  PutName(edid, 90, "NoRange");
  MonitorVrrRange range;
  EXPECT_FALSE(ParseEdidRange(edid, range));
  // 127 bytes, one short of a base block, must also give no entry.
  EXPECT_FALSE(ParseEdidRange(std::vector<uint8_t>(127, 0), range));
}

TEST(EdidRanges, AVendorBlockDeclaresAVrrRange)
{
  std::vector<uint8_t> edid = BaseEdid();
  PutRange(edid, 72, 0, 60, 144);
  AddVendorExtension(edid, 0x1A, 48, 144);
  MonitorVrrRange range;
  ASSERT_TRUE(ParseEdidRange(edid, range));
  EXPECT_TRUE(range.declaresVrr);
  EXPECT_EQ(range.vrrMinHz, 48);
  EXPECT_EQ(range.vrrMaxHz, 144);

  // Another vendor, a block too short, or a block cut off by the end of the EDID: no VRR.
  for (int variant = 0; variant < 3; ++variant)
  {
    std::vector<uint8_t> other = BaseEdid();
    PutRange(other, 72, 0, 60, 144);
    // Variant 0 changes the identifier's first byte. Variant 1 sets a payload length of 7, so the
    // payload ends at byte 15. Variant 2 builds the regular block and cuts it below.
    AddVendorExtension(other, variant == 0 ? 0x03 : 0x1A, 48, 144, variant == 1 ? 7 : 8);
    if (variant == 2)
      other.resize(128 + 14);
    MonitorVrrRange plain;
    // The base block's range still parses in every variant; only the VRR part is lost.
    ASSERT_TRUE(ParseEdidRange(other, plain)) << variant;
    EXPECT_FALSE(plain.declaresVrr) << variant;
  }
}

TEST(EdidRanges, ClassificationOfTheArcadeRate)
{
  std::vector<DisplayInfo> one(1);
  one[0].name = "Panel";
  const float rate = 57.5242f;
  // The result is 0 with no ranges, 1 when the matched range holds the rate (48 to 144 does), and
  // 2 when it does not (60 to 144). A declared vendor VRR range from 48 counts even though that
  // range's limits start at 60.
  EXPECT_EQ(ClassifyVrrRange({}, rate, one, 0), 0);
  MonitorVrrRange wide { "Other name", 48, 144, false, 0, 0 };
  EXPECT_EQ(ClassifyVrrRange({ wide }, rate, one, 0), 1);  // one range, one display: no names needed
  MonitorVrrRange narrow { "Panel", 60, 144, false, 0, 0 };
  EXPECT_EQ(ClassifyVrrRange({ narrow }, rate, one, 0), 2);
  MonitorVrrRange vendor { "Panel", 60, 144, true, 48, 144 };
  EXPECT_EQ(ClassifyVrrRange({ vendor }, rate, one, 0), 1);

  std::vector<DisplayInfo> two(2);
  two[0].name = "Left";
  two[1].index = 1;
  two[1].name = " PANEL\t";
  // Display 1's name " PANEL\t" must match the range named "Panel", so surrounding blanks and
  // letter case do not count; narrow's 60 Hz floor then gives 2.
  EXPECT_EQ(ClassifyVrrRange({ wide, narrow }, rate, two, 1), 2);
  EXPECT_EQ(ClassifyVrrRange({ wide, narrow }, rate, two, 0), 0);  // no range named "Left"
  EXPECT_EQ(ClassifyVrrRange({ wide, narrow }, rate, two, 5), 0);  // no such display
}

TEST(EdidRanges, ConnectedOutputsOfADrmFolderAreRead)
{
  CTempDir dir;
  CLogCapture log;
  namespace fs = std::filesystem;
  // Builds one output folder with its status and edid files inside the DRM folder.
  auto output = [&](const std::string& name, const std::string& status, const std::vector<uint8_t>& edid) {
    fs::create_directories(dir.Path() / name);
    WriteWholeFile((dir.Path() / name / "status").string(), status);
    WriteWholeFile((dir.Path() / name / "edid").string(), std::string(edid.begin(), edid.end()));
  };
  std::vector<uint8_t> first = BaseEdid();
  PutName(first, 90, "Alpha");
  PutRange(first, 72, 0, 48, 144);
  AddVendorExtension(first, 0x1A, 48, 144);
  std::vector<uint8_t> second = BaseEdid();
  PutRange(second, 72, 0, 56, 76);
  output("card0-DP-1", "connected\n", first);
  output("card0-HDMI-A-1", "disconnected\n", first);
  output("card0-eDP-1", "connected\n", second);
  // This output is connected, but its 100-byte EDID is under the 128 bytes a base block needs.
  // With the disconnected output and the file-less version folder also passed over, two ranges
  // remain.
  output("card0-DP-2", "connected\n", std::vector<uint8_t>(100, 0));
  fs::create_directories(dir.Path() / "version");

  const auto ranges = QueryMonitorVrrRanges(dir.Path().string());
  ASSERT_EQ(ranges.size(), 2u);
  // One info line lists every range read, separated by semicolons; the second EDID has no name
  // descriptor and shows as Display.
  EXPECT_TRUE(log->HasInfo("Display EDID: Alpha 48-144 Hz (declares VRR 48-144 Hz); Display 56-76 Hz."));
  log->Clear();
  // A missing folder gives no ranges and its own info line.
  EXPECT_TRUE(QueryMonitorVrrRanges((dir.Path() / "none").string()).empty());
  EXPECT_TRUE(log->HasInfo("Display EDID: none could be read."));
}

TEST(IntegerScalingTest, FactorFromTheDisplayListOrTheDesktopMode)
{
  struct Case
  {
    const char* name;
    int modeWidth, modeHeight;    // the display-list entry (0: no size)
    int desktopWidth, desktopHeight;
    float density;
    bool valid, fromList;
    int factor, displayWidth, displayHeight;
  };
  // The picture is 496 by 384 (see the scaled sizes checked below), and the factor is the smaller
  // whole quotient. 1920x1080 gives 3 and 2, so 2; 3840x2160 gives 7 and 5, so 5; 1488x1152 gives
  // exactly 3 and 3.
  const Case cases[] = {
    { "1080p panel from the list", 1920, 1080, 800, 600, 1.0f, true, true, 2, 1920, 1080 },
    { "4K panel: width limits", 3840, 2160, 0, 0, 1.0f, true, true, 5, 3840, 2160 },
    { "exactly three times", 1488, 1152, 0, 0, 1.0f, true, true, 3, 1488, 1152 },
    { "smaller than the picture keeps factor 1", 640, 480, 0, 0, 1.0f, true, true, 1, 640, 480 },
    { "no list size: desktop times density, rounded", 0, 0, 1280, 720, 1.5f, true, false, 2, 1920, 1080 },
    { "half a list size falls back to the desktop", 1920, 0, 1024, 768, 1.0f, true, false, 2, 1024, 768 },
    { "nothing known", 0, 0, 0, 0, 1.0f, false, false, 1, 0, 0 },
  };
  Util::Config::Node config { "Global" };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    DisplayInfo display;
    display.modeWidth = c.modeWidth;
    display.modeHeight = c.modeHeight;
    PlatformDisplayMode desktop;
    desktop.width = c.desktopWidth;
    desktop.height = c.desktopHeight;
    desktop.pixelDensity = c.density;
    // Without both list dimensions, the desktop size times its pixel density is used. 1280x720 at
    // 1.5 is 1920x1080, factor 2, and the 1920x0 entry falls back to 1024x768, also 2.
    const IntegerScaleInfo info = DescribeIntegerScaling(config, &display, desktop);
    EXPECT_EQ(c.valid, info.valid);
    EXPECT_EQ(c.fromList, info.sizeFromDisplayList);
    EXPECT_EQ(c.factor, info.factor);
    EXPECT_EQ(c.displayWidth, info.displayWidth);
    EXPECT_EQ(c.displayHeight, info.displayHeight);
    EXPECT_EQ(c.factor + 1, info.nextFactor);
    EXPECT_EQ(c.valid ? c.factor * 496 : 0, info.scaledWidth);
    EXPECT_EQ(c.valid ? c.factor * 384 : 0, info.scaledHeight);
    // nextScaledHeight is (factor + 1) * 384, the height one factor up.
    EXPECT_EQ(c.valid ? c.factor * 384 + 384 : 0, info.nextScaledHeight);
  }
  // With no display-list entry (nullptr), the desktop mode alone still gives a valid result.
  const IntegerScaleInfo noEntry = DescribeIntegerScaling(config, nullptr, PlatformDisplayMode { 1920, 1080, 60.0f, 1.0f });
  EXPECT_TRUE(noEntry.valid);
  EXPECT_FALSE(noEntry.sizeFromDisplayList);
}

TEST(IntegerScalingTest, InEffectOnlyWithIntegerScaleWithoutStretchOrInternalResolution)
{
  struct Case
  {
    const char* name;
    int integerScale, stretch, internalResolution; // -1: key absent
    bool active;
  };
  const Case cases[] = {
    { "absent", -1, -1, -1, false },
    { "on", 1, -1, -1, true },
    { "on, stretch off, native resolution", 1, 0, 0, true },
    { "off", 0, -1, -1, false },
    { "on with stretch", 1, 1, -1, false },
    { "on with an internal resolution", 1, -1, 2, false },
  };
  DisplayInfo display;
  display.modeWidth = 1920;
  display.modeHeight = 1080;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh config for each case, so keys stored in one case cannot leak into the next.
    Util::Config::Node config { "Global" };
    if (c.integerScale >= 0)
      config.StoreAt<bool>("IntegerScale", c.integerScale != 0);
    if (c.stretch >= 0)
      config.StoreAt<bool>("Stretch", c.stretch != 0);
    if (c.internalResolution >= 0)
      config.StoreAt<int>("InternalResolution", c.internalResolution);
    // Active only with IntegerScale true, Stretch absent or false, and InternalResolution absent
    // or 0. An empty desktop mode is enough because only integerScaleActive is compared.
    EXPECT_EQ(c.active, DescribeIntegerScaling(config, &display, PlatformDisplayMode {}).integerScaleActive);
  }
}

// The EDID reader's files: kernel files report a size of 0 (procfs, a DRM edid) or of one
// page (sysfs text) whatever they hold; they are read to their end like ordinary files.
TEST(EdidRanges, FilesAreReadToTheirEndWhateverSizeTheyReport)
{
  CTempDir dir;
  // 70000 bytes is 17 pages of 4096 plus 368 more, so the read ends partway through a page. The i
  // * 7 pattern, wrapping per byte, makes bytes out of place show up in the comparison.
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<char>(i * 7);
  WriteWholeFile(dir.File("plain.bin"), bytes);
  WriteWholeFile(dir.File("empty.bin"), "");

  struct Case
  {
    std::string path;
    off_t reportedSize;
  };
  // Each file with the size stat should report for it: its real size, 0 for an empty file, 0 for a
  // procfs file and one page for a sysfs file.
  const Case cases[] = { { dir.File("plain.bin"), 70000 },
                         { dir.File("empty.bin"), 0 },
                         { "/proc/version", 0 },
                         { "/sys/devices/system/cpu/online", 4096 } };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    struct stat info {};
    // A file this kernel does not have skips its case instead of failing it.
    if (stat(c.path.c_str(), &info) != 0)
      continue;  // a kernel without that file
    EXPECT_EQ(info.st_size, c.reportedSize) << "the case no longer shows what it is for";
    // cat reads to the end whatever size is reported, so its output serves as the expected
    // content.
    const CommandResult cat = RunCommand("cat '" + c.path + "'");
    ASSERT_EQ(cat.exitCode, 0);
    // Pre-filled, so the comparison also shows that the old contents are replaced rather than
    // appended to.
    std::vector<uint8_t> read{ 1, 2, 3 };
    ASSERT_TRUE(ReadWholeFile(c.path, read));
    EXPECT_EQ(std::string(read.begin(), read.end()), cat.output);
  }

  std::vector<uint8_t> read{ 1 };
  // A failed read returns false and leaves the buffer empty rather than holding the earlier byte.
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), read));
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(ReadWholeFile(dir.Path().string(), read)) << "a folder is no file";
  EXPECT_TRUE(read.empty());
}
