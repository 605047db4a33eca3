// kpresent and kimage as a user runs them, checked against ImageMagick, xwd and
// vulkaninfo. Each test runs copies of the tools in a folder of its own so that their
// Data/ folders are not shared.

#include "Render/CaptureJobs.h"
#include "Render/Image/ImageCodecs.h"

#include "Support/Command.h"
#include "Support/DdsFiles.h"
#include "Support/PngChunks.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>
#include <volk.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

// The test's own environment is handed to children started with posix_spawn.
extern char** environ;

namespace
{
  class RenderToolsTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      namespace fs = std::filesystem;
      // The shared library is copied with the tools so that the copies run from this folder, each
      // with its own Data/ folder.
      for (const char* tool : {"kpresent", "kimage", "libKestrelHostCore.so"})
        fs::copy_file(fs::path(KESTREL_BIN_DIR) / tool, m_dir.Path() / tool);
    }

    // The environment text goes before the command, so it can hold VAR=value pairs or an env
    // invocation such as "env -u NAME".
    CommandResult Run(const std::string& arguments, const std::string& environment = "")
    {
      return Shell(environment + " ./" + arguments);
    }

    // The cd makes relative file names and the tools' Data/ folder resolve inside this test's
    // folder.
    CommandResult Shell(const std::string& command)
    {
      return RunCommand("cd '" + m_dir.Path().string() + "' && " + command);
    }

    // As a side effect this records the loaded size in m_width and m_height, so callers check
    // those after the call. A failed load is reported but does not stop the test.
    std::vector<uint8_t> Rgba(const std::string& png)
    {
      std::vector<uint8_t> rgba;
      uint32_t width = 0, height = 0;
      std::string error;
      EXPECT_TRUE(LoadImageRgba8(png, rgba, width, height, error)) << png << ": " << error;
      m_width = width;
      m_height = height;
      return rgba;
    }

    // The leading space keeps a name from matching the tail of a longer one. The value runs to the
    // next space or newline, so " extent=640x480 post=0" gives "640x480". Only the first
    // occurrence is read; a missing field gives "".
    static std::string Field(const std::string& output, const std::string& name)
    {
      const size_t at = output.find(" " + name + "=");
      if (at == std::string::npos)
        return "";
      const size_t start = at + name.size() + 2;
      return output.substr(start, output.find_first_of(" \n", start) - start);
    }

    // The first value of a vulkaninfo line "name = value".
    static std::string VulkanInfo(const std::string& output, const std::string& name)
    {
      // An occurrence of the name not followed by optional blanks and '=' is skipped, and the
      // search goes on from the next character.
      for (size_t at = output.find(name); at != std::string::npos; at = output.find(name, at + 1))
      {
        size_t cursor = at + name.size();
        while (cursor < output.size() && (output[cursor] == ' ' || output[cursor] == '\t'))
          ++cursor;
        if (cursor >= output.size() || output[cursor] != '=')
          continue;
        ++cursor;
        while (cursor < output.size() && output[cursor] == ' ')
          ++cursor;
        // The value is the rest of the line after any spaces, so "minImageCount = 3" gives "3".
        return output.substr(cursor, output.find('\n', cursor) - cursor);
      }
      return "";
    }

    CTempDir m_dir;
    uint32_t m_width = 0, m_height = 0;
  };

  // The picture on black at the top-left of a width x height frame.
  std::vector<uint8_t> OnBlack(const std::vector<uint8_t>& picture, uint32_t pw, uint32_t ph, uint32_t width, uint32_t height)
  {
    // The frame starts opaque black. Only RGB is copied from the picture, so every alpha byte
    // stays 255.
    std::vector<uint8_t> frame(size_t(width) * height * 4, 0);
    for (size_t i = 3; i < frame.size(); i += 4)
      frame[i] = 255;
    // The picture is clipped to the frame; a 150x90 picture fills the top-left corner of 640x480.
    for (uint32_t y = 0; y < std::min(ph, height); ++y)
      for (uint32_t x = 0; x < std::min(pw, width); ++x)
        for (int c = 0; c < 3; ++c)
          frame[(size_t(y) * width + x) * 4 + c] = picture[(size_t(y) * pw + x) * 4 + c];
    return frame;
  }
}

TEST_F(RenderToolsTest, ScreenshotThumbnailAndDisplayShowThePictureOnBlack)
{
  if (!HaveTool("convert") || !HaveTool("xwd"))
    GTEST_SKIP() << "ImageMagick or xwd is missing";
  const std::string picture = m_dir.File("picture.png");
  // An opaque 8-bit 150x90 gradient with a blue rectangle, so any shift or scale of the picture
  // changes pixels.
  ASSERT_EQ(RunCommand("convert -size 150x90 gradient:'#ff2000'-'#10f0a0' -alpha off -depth 8 -fill '#3050ff' -draw 'rectangle 20,20 60,70' '" +
                       picture + "'").exitCode, 0);
  const std::vector<uint8_t> source = Rgba(picture);

  for (const bool resize : {false, true})
  {
    const std::string shot = m_dir.File(resize ? "shot-r.png" : "shot.png");
    const std::string thumb = m_dir.File(resize ? "thumb-r.png" : "thumb.png");
    const std::string grab = m_dir.File("grab.xwd");
    // Each run a log of its own: the first run's "holding" must not be taken for the second's.
    const std::string log = m_dir.File(resize ? "kpresent-r.log" : "kpresent.log");
    const std::string released = m_dir.File("released");
    // The grab and release files are shared by both runs. They are removed first so the script
    // cannot take the first run's files for the second's.
    std::filesystem::remove(grab);
    std::filesystem::remove(released);
    // --hold-until keeps the last frame on screen until the release file exists. With --resize the
    // window becomes 500x420 at frame 3.
    const std::string args = "kpresent --image '" + picture + "' --validation --frames 6 --screenshot '" + shot + "' --thumbnail '" + thumb +
                             "' --hold-until '" + released + "'" + (resize ? " --resize 500x420@3" : "");
    // The display is grabbed while the window holds its last frame; the hold ends when the
    // grab is done.
    const std::string script = m_dir.File("grab.sh");
    // kpresent runs in the background with sync validation on. The script waits until it reports
    // holding, exits, or the deadline passes, then grabs the window with xwd. The release file is
    // touched in every case, so the process is not left holding. The log is printed so Shell's
    // output holds kpresent's lines.
    std::ofstream(script) << "TSLR_VK_SYNC_VALIDATION=1 ./" << args << " > '" << log << "' 2>&1 &\n"
                          << "pid=$!\n"
                          << "end=$((SECONDS + " << EventWaitSeconds() << "))\n"
                          << "until grep -q 'kpresent: holding' '" << log << "' || ! kill -0 $pid 2>/dev/null || [ $SECONDS -ge $end ]; do sleep 0.05; done\n"
                          // A grab the X server refused (the window not yet viewable to
                          // another client) is made again.
                          << "if grep -q 'kpresent: holding' '" << log << "'; then\n"
                          << "  until xwd -name kpresent -silent -out '" << grab << "' && [ -s '" << grab << "' ] || [ $SECONDS -ge $end ]; do sleep 0.1; done\n"
                          << "fi\n"
                          << "touch '" << released << "'\n"
                          << "wait $pid\n"
                          << "cat '" << log << "'\n";
    const CommandResult run = Shell("bash '" + script + "'");
    ASSERT_NE(run.output.find("kpresent: holding"), std::string::npos) << run.output;
    EXPECT_EQ(Field(run.output, "validation"), "0") << run.output;
    const uint32_t width = resize ? 500 : 640, height = resize ? 420 : 480;
    EXPECT_EQ(Field(run.output, "extent"), std::to_string(width) + "x" + std::to_string(height));
    // The swapchain generation must be 1 without a resize and 2 after one.
    EXPECT_EQ(Field(run.output, "generation"), resize ? "2" : "1");

    const std::vector<uint8_t> expected = OnBlack(source, 150, 90, width, height);
    EXPECT_EQ(Rgba(shot), expected) << "screenshot";
    // m_width was set by the Rgba(shot) call just above, so this checks the screenshot's own
    // width.
    EXPECT_EQ(m_width, width);

    // The thumbnail: the centred 4:3 crop, nearest neighbour, to 480 x 360.
    const ThumbnailCrop crop = ComputeThumbnailCrop(width, height);
    std::vector<uint8_t> thumbnail(480 * 360 * 4);
    for (uint32_t i = 0; i < 360; ++i)
      for (uint32_t j = 0; j < 480; ++j)
      {
        // Nearest-neighbour sampling uses integer division. If the crop were the full 640x480
        // frame, output row 3 would read source row 3 * 480 / 360 = 4.
        const uint32_t row = crop.y + i * crop.height / 360, column = crop.x + j * crop.width / 480;
        std::copy_n(expected.begin() + (size_t(row) * width + column) * 4, 4, thumbnail.begin() + (size_t(i) * 480 + j) * 4);
      }
    EXPECT_EQ(Rgba(thumb), thumbnail) << "thumbnail";

    const std::string grabbed = m_dir.File("grab.png");
    const CommandResult converted = RunCommand("convert xwd:'" + grab + "' -alpha off -depth 8 '" + grabbed + "'");
    ASSERT_EQ(converted.exitCode, 0) << converted.output << run.output;
    // The grabbed window must show exactly the screenshot's picture.
    EXPECT_EQ(Rgba(grabbed), expected) << "display";
  }
}

TEST_F(RenderToolsTest, PresentModeImageCountAndCacheHeaderAsVulkaninfoReports)
{
  if (!HaveTool("vulkaninfo"))
    GTEST_SKIP() << "vulkaninfo is missing";
  const CommandResult info = RunCommand("vulkaninfo");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  // std::stoi throws if vulkaninfo has no such line.
  const int minImages = std::stoi(VulkanInfo(info.output, "minImageCount"));
  const int maxImages = std::stoi(VulkanInfo(info.output, "maxImageCount"));
  const bool mailbox = info.output.find("PRESENT_MODE_MAILBOX_KHR") != std::string::npos;

  CommandResult run = Run("kpresent --frames 3 --vsync 1 --tag cachetest");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The expected image count is one more than the minimum, capped by the maximum when it is
  // non-zero (0 means no limit). For example, min 2 and max 8 give 3.
  int images = minImages + 1;
  if (maxImages != 0)
    images = std::min(images, maxImages);
  EXPECT_EQ(Field(run.output, "images"), std::to_string(images));
  // --vsync 1 must choose FIFO.
  EXPECT_EQ(Field(run.output, "mode"), std::to_string(VK_PRESENT_MODE_FIFO_KHR));
  EXPECT_NE(run.output.find("device=" + VulkanInfo(info.output, "deviceName")), std::string::npos) << run.output;

  run = Run("kpresent --frames 3 --vsync 0 --tag cachetest");
  // With vsync off, mailbox is expected only when the device lists it, and then at least 3 images,
  // capped as before. Without mailbox nothing is checked.
  if (mailbox)
  {
    EXPECT_EQ(Field(run.output, "mode"), std::to_string(VK_PRESENT_MODE_MAILBOX_KHR));
    EXPECT_EQ(Field(run.output, "images"), std::to_string(maxImages != 0 ? std::min(std::max(images, 3), maxImages) : std::max(images, 3)));
  }

  // The pipeline cache for tag cachetest is saved under the tool's own Data/Cache folder.
  std::ifstream file(m_dir.File("Data/Cache/pipelines-cachetest.bin"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 32u);
  // Reads a little-endian 32-bit value at the given byte offset of the cache file.
  auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24); };
  // Offsets 8 and 12 hold the vendor and device IDs of the standard Vulkan pipeline cache header.
  // Base 0 lets stoul read vulkaninfo's hex forms.
  EXPECT_EQ(u32(8), std::stoul(VulkanInfo(info.output, "vendorID"), nullptr, 0));
  EXPECT_EQ(u32(12), std::stoul(VulkanInfo(info.output, "deviceID"), nullptr, 0));
  // Bytes 16 to 31 are the cache UUID. Dashes after bytes 19, 21, 23 and 25 give vulkaninfo's
  // 8-4-4-4-12 layout.
  std::string uuid;
  for (int i = 16; i < 32; ++i)
  {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[size_t(i)]);
    uuid += hex;
    if (i == 19 || i == 21 || i == 23 || i == 25)
      uuid += "-";
  }
  EXPECT_EQ(VulkanInfo(info.output, "pipelineCacheUUID"), uuid);
}

TEST_F(RenderToolsTest, PreflightPassesOnlyWithSoftwareAllowedAndRestoresTheLoaderVariable)
{
  // The loader variable is set to a marker value; kpresent must report it unchanged after the
  // preflight.
  CommandResult run = Run("kpresent --preflight", "TSLR_ALLOW_SOFTWARE_VULKAN=1 VK_LOADER_LAYERS_DISABLE=mine");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Kestrel: Vulkan 1.3 preflight passed: llvmpipe"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("kpresent: VK_LOADER_LAYERS_DISABLE=mine\n"), std::string::npos);
  EXPECT_NE(run.output.find("physical device(s) enumerated"), std::string::npos);

  // With the variable unset and the software device not allowed, the preflight must fail and
  // report the variable as "(unset)".
  run = Run("kpresent --preflight", "env -u VK_LOADER_LAYERS_DISABLE TSLR_ALLOW_SOFTWARE_VULKAN=0");
  EXPECT_EQ(run.exitCode, 1);
  const std::string reason = "Only software rasterisers or compatibility layers were found; a real graphics device with Vulkan 1.3 is required.";
  EXPECT_NE(run.output.find("Kestrel: Vulkan 1.3 requirement not met: " + reason), std::string::npos) << run.output;
  // The failure is expected: the terminal gets the reason and the switch, the log the stack.
  EXPECT_EQ(run.output.find("stack trace"), std::string::npos) << run.output;
  const std::string hint = "This machine offers the software Vulkan device 'llvmpipe";
  EXPECT_NE(run.output.find("  " + hint), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("start it with the environment variable TSLR_ALLOW_SOFTWARE_VULKAN=1.\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("kpresent: VK_LOADER_LAYERS_DISABLE=(unset)"), std::string::npos);
  std::ifstream logFile(m_dir.File("Data/Kestrel.log"));
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // In the log the fatal line is followed directly by the first stack frame, "0# ".
  EXPECT_NE(log.find("[Fatal] Vulkan 1.3 requirement not met: " + reason + "\n 0# "), std::string::npos) << log;
  EXPECT_NE(log.find("[Fatal] Kestrel - Vulkan requirements not met\nKestrel requires Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering "
                     "(VK_KHR_dynamic_rendering) and synchronization2 (VK_KHR_synchronization2) extensions.\n\n" + reason +
                     "\n\nNo usable Vulkan device was found.\n\n" + hint),
            std::string::npos) << log;
  EXPECT_NE(log.find("TSLR_ALLOW_SOFTWARE_VULKAN=1.\n\nPlease update the graphics driver.\n"), std::string::npos) << log;

  // With no usable driver file, the preflight fails with the same requirement message.
  run = Run("kpresent --preflight", "VK_DRIVER_FILES=/nonexistent/icd.json");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Kestrel: Vulkan 1.3 requirement not met: "), std::string::npos) << run.output;
}

TEST_F(RenderToolsTest, DeviceListFollowsTheSoftwareSwitch)
{
  CommandResult run = Run("kpresent --list-devices", "TSLR_ALLOW_SOFTWARE_VULKAN=1");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("kpresent: device llvmpipe"), std::string::npos) << run.output;
  run = Run("kpresent --list-devices", "TSLR_ALLOW_SOFTWARE_VULKAN=0");
  EXPECT_EQ(run.output.find("kpresent: device"), std::string::npos) << run.output;
}

TEST_F(RenderToolsTest, KpresentReportsABadPictureAndAFailedInit)
{
  std::ofstream(m_dir.File("bad.png")) << "nope";
  CommandResult run = Run("kpresent --image bad.png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("kpresent: not a PNG file"), std::string::npos) << run.output;
  // Without a driver the Vulkan window itself cannot be made.
  run = Run("kpresent --frames 2", "VK_DRIVER_FILES=/nonexistent/icd.json");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("kpresent: "), std::string::npos) << run.output;
}

TEST_F(RenderToolsTest, KimageCommands)
{
  std::vector<uint8_t> pixels(4 * 3 * 4);
  // Bytes wrap at 8 bits: i = 24 gives 264, stored as 8.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 11);
  std::ofstream(m_dir.File("in.raw"), std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
  // Writing the 4x3 RGBA input and loading it back must give the same 48 bytes.
  CommandResult run = Run("kimage write-rgba in.raw 4 3 out.png");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  run = Run("kimage load out.png back.raw");
  EXPECT_NE(run.output.find("kimage: 4x3"), std::string::npos);
  std::ifstream back(m_dir.File("back.raw"), std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>()), pixels);
  run = Run("kimage write-rgb in.raw 4 3 rgb.png");
  EXPECT_EQ(run.exitCode, 0);
  run = Run("kimage png rgb.png rgb.raw");
  EXPECT_NE(run.output.find("kimage: 4x3"), std::string::npos);
  // A 40x3 RGB picture needs 360 input bytes but in.raw holds only 48, so the write fails.
  run = Run("kimage write-rgb in.raw 40 3 big.png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("kimage: error: write failed"), std::string::npos);
  run = Run("kimage write-rgb in.raw 4 3 missing/x.png");
  EXPECT_NE(run.output.find("kimage: error: write failed"), std::string::npos);
  run = Run("kimage load in.raw x.raw");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("kimage: error: unsupported image format"), std::string::npos);

  // A DXT1 DDS of 8 x 8 with two levels, plain and through zstd.
  const std::vector<uint8_t> dds = MakeDxt1Dds(8, 8, 2, 32 + 8);
  std::ofstream(m_dir.File("t.dds"), std::ios::binary).write(reinterpret_cast<const char*>(dds.data()), std::streamsize(dds.size()));
  run = Run("kimage dds t.dds t.bin");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("kimage: format=133 8x8 levels=2 block=8 bytes=40"), std::string::npos) << run.output;
  if (HaveTool("zstd"))
  {
    ASSERT_EQ(RunCommand("zstd -q '" + m_dir.File("t.dds") + "' -o '" + m_dir.File("t.dds.zst") + "'").exitCode, 0);
    // --zst reads the DDS through zstd decompression and must give the same report as the plain
    // file.
    run = Run("kimage dds t.dds.zst --zst z.bin");
    EXPECT_NE(run.output.find("kimage: format=133 8x8 levels=2 block=8 bytes=40"), std::string::npos) << run.output;
  }
  // in.raw holds only 48 bytes, too few for a DDS header.
  run = Run("kimage dds in.raw x.bin");
  EXPECT_NE(run.output.find("kimage: error: the file is too small to hold a DDS header"), std::string::npos) << run.output;
}

// A capture recorded just before the window is resized is written later, after the
// swapchain has taken its new size: it must still hold the picture that was on screen,
// the same file as a capture at that size without a resize, whether the window grows or
// shrinks.
TEST_F(RenderToolsTest, CapturesAcrossAResizeKeepThePictureTheyCopied)
{
  if (!HaveTool("convert"))
    GTEST_SKIP() << "ImageMagick is missing";
  const std::string picture = m_dir.File("picture.png");
  ASSERT_EQ(RunCommand("convert -size 150x90 gradient:'#ff2000'-'#10f0a0' -alpha off -depth 8 -fill '#3050ff' -draw 'rectangle 20,20 60,70' '" +
                       picture + "'").exitCode, 0);
  const std::vector<uint8_t> source = Rgba(picture);

  // The reference capture at the default 640x480 with no resize; later captures must match it byte
  // for byte.
  CommandResult run = Run("kpresent --image picture.png --validation --frames 5 --screenshot still.png --thumbnail still-thumb.png");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Field(run.output, "validation"), "0") << run.output;
  const std::vector<uint8_t> still = Rgba(m_dir.File("still.png"));
  ASSERT_EQ(m_width, 640u);
  ASSERT_EQ(m_height, 480u);
  EXPECT_EQ(still, OnBlack(source, 150, 90, 640, 480));
  const std::vector<uint8_t> stillThumb = Rgba(m_dir.File("still-thumb.png"));
  ASSERT_FALSE(stillThumb.empty());

  for (const char* size : {"800x600", "320x240"})
  {
    SCOPED_TRACE(size);
    // The copy is recorded on the last frame at 640 x 480; the window is resized on the
    // next one, and the writer starts two frames after the copy.
    const std::string name = std::string("resized-") + size;
    // The resize at frame 5 lands after the copy, so the saved screenshot must stay 640x480 and
    // equal the still, while the reported extent is the new size.
    run = Run("kpresent --image picture.png --validation --frames 5 --resize " + std::string(size) + "@5 --screenshot " + name + ".png");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Field(run.output, "validation"), "0") << run.output;
    EXPECT_EQ(Field(run.output, "extent"), size) << run.output;
    EXPECT_EQ(Rgba(m_dir.File(name + ".png")), still) << "screenshot";
    EXPECT_EQ(m_width, 640u);
    EXPECT_EQ(m_height, 480u);

    // The thumbnail runs on its own, so its write also happens after the resize.
    run = Run("kpresent --image picture.png --validation --frames 5 --resize " + std::string(size) + "@5 --thumbnail " + name + "-thumb.png");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Field(run.output, "validation"), "0") << run.output;
    EXPECT_EQ(Rgba(m_dir.File(name + "-thumb.png")), stillThumb) << "thumbnail";
  }
}

namespace
{
  struct ChildUsage
  {
    // -1 and 0 stay as they are when the child could not be started or waited for.
    int exitCode = -1;
    long peakKiB = 0;
  };

  // Runs a program in the folder and reports its exit code and its own peak resident
  // memory (not that of other children of this test).
  ChildUsage RunMeasured(const std::filesystem::path& folder, std::vector<std::string> arguments)
  {
    // argv points into the by-value copy of the arguments, which lives until the spawn is done.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process's working folder is switched only for the spawn so that the child starts in the
    // folder. argv[0] is used as a path, with no PATH search, so "./kimage" resolves there.
    std::filesystem::current_path(folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to /dev/null; the message is read by a second run.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::current_path(previous);
    ChildUsage usage;
    if (spawned != 0)
      return usage;
    int status = 0;
    rusage resources {};
    // wait4 gives this child's own resource usage. ru_maxrss is in KiB on Linux.
    if (wait4(pid, &status, 0, &resources) != pid)
      return usage;
    // A child ended by a signal counts as exit code -1.
    usage.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usage.peakKiB = resources.ru_maxrss;
    return usage;
  }


}

// A small PNG that declares a huge picture over a few bytes of IDAT, as a cover or a
// texture pack might carry it: refused with the decoder's text while the tool stays far
// below the memory the picture declares.
TEST_F(RenderToolsTest, KimageRefusesAHostilePngWithinItsInputsMeans)
{
  struct Case
  {
    const char* name;
    uint32_t width, height;
    uint8_t colourType;
    // Only used when non-zero: the stream holds one real row followed by this many bytes of 0x33.
    size_t idatPadding;  // junk after a stream that holds one row only
  };
  const Case cases[] = {{"rgb-10000", 10000, 10000, 2, 0}, {"rgba-11000", 11000, 11000, 6, 0}, {"rgba-8000-early-end", 8000, 8000, 6, 300000}};
  for (const Case& test : cases)
  {
    SCOPED_TRACE(test.name);
    // Colour type 6 is RGBA (4 channels) and 2 is RGB (3).
    const uint32_t channels = test.colourType == 6 ? 4 : 3;
    // One scanline is a filter byte plus the pixel bytes, all set to 3: 8000 * 4 + 1 = 32001 bytes
    // for the RGBA case.
    std::vector<uint8_t> row(size_t(test.width) * channels + 1, 3);
    uLongf size = compressBound(static_cast<uLong>(row.size()));
    std::vector<uint8_t> idat(size);
    if (test.idatPadding)
    {
      compress2(idat.data(), &size, row.data(), static_cast<uLong>(row.size()), 9);
      idat.resize(size);
      idat.resize(idat.size() + test.idatPadding, 0x33);
    }
    else
    {
      // Without padding the stream holds just 8 zero bytes, far less than one declared row.
      const uint8_t few[8] = {};
      compress2(idat.data(), &size, few, sizeof(few), 9);
      idat.resize(size);
    }
    std::vector<uint8_t> file {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> header;
    PutBigEndian32(header, test.width);
    PutBigEndian32(header, test.height);
    // Bit depth 8, then compression, filter and interlace all 0.
    header.insert(header.end(), {8, test.colourType, 0, 0, 0});
    PutPngChunk(file, "IHDR", header);
    PutPngChunk(file, "IDAT", idat);
    PutPngChunk(file, "IEND", {});
    if (!test.idatPadding)
    {
      // The cases without padding must stay tiny files that declare hundreds of megabytes.
      EXPECT_LE(file.size(), 80u);
    }
    const std::string name = std::string(test.name) + ".png";
    std::ofstream(m_dir.File(name), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    const ChildUsage usage = RunMeasured(m_dir.Path(), {"./kimage", "png", name, "out.raw"});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_GT(usage.peakKiB, 0);
    // A full 10000x10000 RGB picture is 300,000,000 bytes and an 11000x11000 RGBA picture
    // 484,000,000, against a 64 MiB limit. A peak above 0 shows that the measure was taken.
    EXPECT_LT(usage.peakKiB, 64 * 1024);
    // The run is repeated through the shell because the measured run discarded its output.
    const CommandResult run = Run("kimage png " + name + " out.raw");
    EXPECT_NE(run.output.find("kimage: error: image data is corrupt or truncated"), std::string::npos) << run.output;
  }
}
