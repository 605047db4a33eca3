// The presenter's and the start-up check's choices as tables: device rankings, surface
// format, present mode, image count, extent, thumbnail crop and screenshot names.

#include "Render/CaptureJobs.h"
#include "Render/VulkanPresenter.h"
#include "Render/VulkanChoices.h"
#include "Render/VulkanPreflight.h"

#include "Support/FileSizeLimit.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <map>
#include <string>

namespace
{
  constexpr VkPhysicalDeviceType kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
  constexpr VkPhysicalDeviceType kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  constexpr VkPhysicalDeviceType kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
  constexpr VkPhysicalDeviceType kVirtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;

  // The defaults describe a device that passes every check: 256 push-constant bytes, present
  // family 0 and API path 1. Each case then changes only the field under test.
  PresenterDeviceInfo Device(const char* name, VkPhysicalDeviceType type, uint32_t push = 256, int family = 0, int path = 1)
  {
    return PresenterDeviceInfo {name, type, push, family, path};
  }

  // Sets or clears an environment variable for one test and puts it back after.
  class CScopedEnv
  {
  public:
    // The old value is copied into m_old before setenv, because the string getenv returned may be
    // overwritten by later changes to the environment.
    CScopedEnv(const char* name, const char* value) : m_name(name)
    {
      const char* old = std::getenv(name);
      m_had = old != nullptr;
      if (m_had)
        m_old = old;
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    // Puts back the value the constructor found, or removes the variable if it was absent then.
    ~CScopedEnv()
    {
      if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
      else
        unsetenv(m_name.c_str());
    }

  private:
    std::string m_name, m_old;
    bool m_had = false;
  };
}

// chosen is an index into devices, or -1 when none qualifies. In these cases discrete ranks over
// integrated and integrated over virtual, and the first of equal devices wins. CPU devices and the
// device named as in the d3d12 cases are taken only when no GPU qualifies. A device with 127
// push-constant bytes, no present family (-1) or API path 0 is never taken.
TEST(PresenterDeviceChoice, Rankings)
{
  struct Case
  {
    const char* name;
    std::vector<PresenterDeviceInfo> devices;
    int chosen;
  };
  const Case cases[] = {
    {"discreteBeatsIntegrated", {Device("igpu", kIntegrated), Device("dgpu", kDiscrete)}, 1},
    {"firstOfTwoDiscrete", {Device("a", kDiscrete), Device("b", kDiscrete)}, 0},
    {"integratedBeatsVirtual", {Device("v", kVirtual), Device("i", kIntegrated)}, 1},
    {"cpuOnlyFromSecondPass", {Device("llvmpipe", kCpu)}, 0},
    {"d3d12OnlyFromSecondPass", {Device("Microsoft Direct3D12 (x)", kDiscrete)}, 0},
    {"gpuBeatsCpuAndD3d12", {Device("Microsoft Direct3D12 (x)", kDiscrete), Device("cpu", kCpu), Device("v", kVirtual)}, 2},
    {"pushConstants127Never", {Device("small", kDiscrete, 127), Device("cpu", kCpu)}, 1},
    {"pushConstants127Alone", {Device("small", kDiscrete, 127)}, -1},
    {"noPresentFamily", {Device("headless", kDiscrete, 256, -1), Device("i", kIntegrated)}, 1},
    {"noApiPath", {Device("old", kDiscrete, 256, 0, 0), Device("i", kIntegrated, 256, 0, 2)}, 1},
    {"nothing", {}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseDeviceAutomatically(c.devices), c.chosen) << c.name;
}

TEST(PresenterDeviceChoice, ApiPaths)
{
  // Versions are packed as in VK_MAKE_API_VERSION: 0x403000 is 1.3, 0x404000 is 1.4, 0x402000 is
  // 1.2 and 0x401000 is 1.1. From 1.3 up, path 1 is taken whatever the flags say. Version 1.2 gets
  // path 2 only when both flags are true, and 1.1 gets 0 even with both.
  EXPECT_EQ(ChooseApiPath(0x403000, false, false), 1);
  EXPECT_EQ(ChooseApiPath(0x404000, false, false), 1);
  EXPECT_EQ(ChooseApiPath(0x402000, true, true), 2);
  // 0x402FFF is still 1.2, with patch 4095, so it follows the 1.2 rule.
  EXPECT_EQ(ChooseApiPath(0x402FFF, true, false), 0);
  EXPECT_EQ(ChooseApiPath(0x402000, false, true), 0);
  EXPECT_EQ(ChooseApiPath(0x401000, true, true), 0);
}

TEST(SwapchainChoices, SurfaceFormats)
{
  const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  const VkColorSpaceKHR extended = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  struct Case
  {
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR chosen;
  };
  // B8G8R8A8_UNORM in sRGB nonlinear is taken over R8G8B8A8_UNORM, and over the same format in
  // extended space even when that is listed first. A _SRGB format is passed over for a UNORM one
  // even in extended space, and a lone format is taken as offered.
  const Case cases[] = {
    {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
    {{{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8A8_UNORM, extended}}, {VK_FORMAT_R8G8B8A8_UNORM, extended}},
    {{{VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}},
    {{{VK_FORMAT_B8G8R8A8_UNORM, extended}, {VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
  };
  for (const Case& c : cases)
  {
    const VkSurfaceFormatKHR chosen = ChooseSurfaceFormat(c.offered);
    EXPECT_EQ(chosen.format, c.chosen.format);
    EXPECT_EQ(chosen.colorSpace, c.chosen.colorSpace);
  }
}

TEST(SwapchainChoices, PresentModes)
{
  using Modes = std::vector<VkPresentModeKHR>;
  const Modes all {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  // With true, FIFO is taken even when other modes exist. With false, MAILBOX comes first, then
  // IMMEDIATE, and FIFO is the fallback; FIFO_RELAXED is not chosen.
  EXPECT_EQ(ChoosePresentMode(true, all), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(ChoosePresentMode(false, all), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(ChoosePresentMode(false, Modes {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}), VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(ChoosePresentMode(false, Modes {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR}), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_STREQ(PresentModeName(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "FIFO_RELAXED");
  EXPECT_STREQ(PresentModeName(VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR), "other");
}

TEST(SwapchainChoices, ImageCounts)
{
  struct Case
  {
    uint32_t minCount, maxCount;
    VkPresentModeKHR mode;
    uint32_t count;
  };
  // The cases give one more than the minimum, at least 3 for MAILBOX, capped by the maximum unless
  // that is 0. So min 3 under IMMEDIATE gives 4, min 1 under MAILBOX gives 3, and max 2 holds both
  // FIFO and MAILBOX to 2.
  const Case cases[] = {
    {2, 0, VK_PRESENT_MODE_FIFO_KHR, 3},   {1, 0, VK_PRESENT_MODE_MAILBOX_KHR, 3}, {1, 0, VK_PRESENT_MODE_FIFO_KHR, 2},
    {2, 2, VK_PRESENT_MODE_FIFO_KHR, 2},   {1, 2, VK_PRESENT_MODE_MAILBOX_KHR, 2}, {3, 8, VK_PRESENT_MODE_IMMEDIATE_KHR, 4},
  };
  for (const Case& c : cases)
  {
    VkSurfaceCapabilitiesKHR capabilities {};
    capabilities.minImageCount = c.minCount;
    capabilities.maxImageCount = c.maxCount;
    EXPECT_EQ(ChooseImageCount(capabilities, c.mode), c.count) << c.minCount << "/" << c.maxCount;
  }
}

TEST(SwapchainChoices, Extents)
{
  VkSurfaceCapabilitiesKHR capabilities {};
  // In Vulkan, 0xFFFFFFFF in currentExtent means the swapchain picks the size. The window's 1920 x
  // 1080 is therefore clamped to the maximum: 1920 becomes 1600 and 1080 stays.
  capabilities.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  capabilities.minImageExtent = {1, 1};
  capabilities.maxImageExtent = {1600, 1200};
  VkExtent2D extent = ChooseSwapchainExtent(capabilities, 1920, 1080, 960, 540);
  EXPECT_EQ(extent.width, 1600u);
  EXPECT_EQ(extent.height, 1080u);
  // A window size of 0 x 0 falls back to the last two arguments, here 640 x 480.
  extent = ChooseSwapchainExtent(capabilities, 0, 0, 640, 480);
  EXPECT_EQ(extent.width, 640u);
  EXPECT_EQ(extent.height, 480u);
  // A real currentExtent is taken as it is, ignoring both the window size and the fallback.
  capabilities.currentExtent = {800, 600};
  extent = ChooseSwapchainExtent(capabilities, 1920, 1080, 960, 540);
  EXPECT_EQ(extent.width, 800u);
  EXPECT_EQ(extent.height, 600u);
  // A zero currentExtent is returned as zero rather than replaced by the fallback.
  capabilities.currentExtent = {0, 0};
  extent = ChooseSwapchainExtent(capabilities, 1920, 1080, 960, 540);
  EXPECT_EQ(extent.width, 0u);
}

namespace
{
  // One features flag sets both dynamicRendering and synchronization2, so a case can only lack
  // both features together.
  PreflightDevice Candidate(const char* name, int type, uint32_t api, bool dynamicExt = false, bool sync2Ext = false, bool features = true,
                            bool graphics = true)
  {
    PreflightDevice device;
    device.name = name;
    device.type = type;
    device.apiVersion = api;
    device.hasDynamicRenderingExtension = dynamicExt;
    device.hasSynchronization2Extension = sync2Ext;
    device.dynamicRendering = features;
    device.synchronization2 = features;
    device.hasGraphicsQueue = graphics;
    return device;
  }
}

TEST(PreflightRanking, Table)
{
  // Cleared so that software devices stay out of this table; SoftwareDevicesWhenAllowed sets the
  // variable instead.
  CScopedEnv software("TSLR_ALLOW_SOFTWARE_VULKAN", nullptr);
  struct Case
  {
    const char* name;
    std::vector<PreflightDevice> devices;
    bool ok;
    std::string device;
    std::string reason;
    // These are the devices the report lists. In d3d12Skipped only "i" is listed, so the skipped
    // device is not named.
    std::vector<std::string> names = {};
  };
  // On failure the report names the best-ranked device and the reason it fails. The 1.2 device
  // lacking features outranks the one lacking an extension, a 1.1 device beats a 1.0 one, and a
  // failing GPU is named over the CPU devices beside it.
  const Case cases[] = {
    {"discreteOverIntegrated",
     {Candidate("igpu", kIntegrated, 0x403000), Candidate("dgpu", kDiscrete, 0x403000)},
     true, "dgpu", "", {"igpu", "dgpu"}},
    {"firstDiscrete", {Candidate("a", kDiscrete, 0x403000), Candidate("b", kDiscrete, 0x404000)}, true, "a", "", {"a", "b"}},
    {"virtualOverOther", {Candidate("o", VK_PHYSICAL_DEVICE_TYPE_OTHER, 0x403000), Candidate("v", kVirtual, 0x403000)}, true, "v", "", {"o", "v"}},
    {"vulkan11",
     {Candidate("old", kDiscrete, 0x401000)},
     false, "old", "'old' reports Vulkan 1.1; this build needs Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering and synchronization2 extensions."},
    {"category3BeatsCategory1",
     {Candidate("noext", kDiscrete, 0x402000, true, false), Candidate("nofeature", kDiscrete, 0x402000, true, true, false)},
     false, "nofeature", "'nofeature' reports Vulkan 1.2 but does not expose dynamicRendering and synchronization2."},
    {"missingSync2Extension",
     {Candidate("a", kDiscrete, 0x402000, true, false)},
     false, "a", "'a' reports Vulkan 1.2 without VK_KHR_synchronization2; this build needs Vulkan 1.3, or Vulkan 1.2 with both extensions."},
    {"missingBothExtensions",
     {Candidate("a", kDiscrete, 0x402000)},
     false, "a",
     "'a' reports Vulkan 1.2 without VK_KHR_dynamic_rendering and VK_KHR_synchronization2; this build needs Vulkan 1.3, or Vulkan 1.2 with both "
     "extensions."},
    {"noGraphics", {Candidate("compute", kDiscrete, 0x403000, false, false, true, false)}, false, "compute", "'compute' has no graphics queue family."},
    {"higherApiWinsWithinCategory",
     {Candidate("a", kDiscrete, 0x401000), Candidate("b", kDiscrete, 0x400000)},
     false, "a", "'a' reports Vulkan 1.1; this build needs Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering and synchronization2 extensions."},
    {"cpuOnly",
     {Candidate("llvmpipe", kCpu, 0x404000)},
     false, "", "Only software rasterisers or compatibility layers were found; a real graphics device with Vulkan 1.3 is required."},
    {"d3d12Skipped",
     {Candidate("Microsoft Direct3D12 (AMD)", kDiscrete, 0x403000), Candidate("i", kIntegrated, 0x403000)},
     true, "i", "", {"i"}},
    {"cpuBesideAFailingGpu",
     {Candidate("old", kDiscrete, 0x401000), Candidate("llvmpipe", kCpu, 0x404000), Candidate("lvp2", kCpu, 0x404000)},
     false, "old", "'old' reports Vulkan 1.1; this build needs Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering and synchronization2 extensions."},
  };
  // The failure names the first software device left out, so that the report can name the
  // switch that lets it in.
  const std::map<std::string, std::string> leftOut = {{"cpuOnly", "llvmpipe"}, {"cpuBesideAFailingGpu", "llvmpipe"}};
  for (const Case& c : cases)
  {
    const VulkanPreflightReport report = EvaluatePreflightDevices(c.devices);
    EXPECT_EQ(report.ok, c.ok) << c.name;
    EXPECT_EQ(report.deviceName, c.device) << c.name;
    EXPECT_EQ(report.reason, c.reason) << c.name;
    // Cases missing from leftOut expect softwareDevice to be empty.
    const auto named = leftOut.find(c.name);
    EXPECT_EQ(report.softwareDevice, named == leftOut.end() ? "" : named->second) << c.name;
    if (c.ok)
    {
      EXPECT_EQ(report.deviceNames, c.names) << c.name;
    }
  }
}

TEST(PreflightRanking, SoftwareDevicesWhenAllowed)
{
  CScopedEnv software("TSLR_ALLOW_SOFTWARE_VULKAN", "1");
  // 0x404000 is Vulkan 1.4, which the report gives as apiMajor 1 and apiMinor 4.
  const VulkanPreflightReport report = EvaluatePreflightDevices({Candidate("llvmpipe", kCpu, 0x404000)});
  EXPECT_TRUE(report.ok);
  EXPECT_EQ(report.deviceName, "llvmpipe");
  EXPECT_EQ(report.apiMajor, 1u);
  EXPECT_EQ(report.apiMinor, 4u);
  EXPECT_EQ(PreflightTypeScore(kCpu), 10);
  // A GPU still ranks above it.
  EXPECT_EQ(EvaluatePreflightDevices({Candidate("llvmpipe", kCpu, 0x404000), Candidate("v", kVirtual, 0x403000)}).deviceName, "v");
}

TEST(Captures, ThumbnailCrops)
{
  struct Case
  {
    uint32_t width, height;
    ThumbnailCrop crop;
  };
  // The crop is the centred 4:3 part, rounded down. For 1920 x 1080 it keeps 1080 * 4 / 3 = 1440
  // columns from x = (1920 - 1440) / 2 = 240. For 1024 x 1024 it keeps 768 rows from y = 128. For
  // 801 x 500 it keeps 666 columns from x = 67, and for 3 x 100 it keeps 2 rows from y = 49. 640 x
  // 480 is already 4:3 and is kept whole.
  const Case cases[] = {
    {1920, 1080, {240, 0, 1440, 1080}}, {1024, 1024, {0, 128, 1024, 768}}, {640, 480, {0, 0, 640, 480}},
    {801, 500, {67, 0, 666, 500}},           {3, 100, {0, 49, 3, 2}},
  };
  for (const Case& c : cases)
  {
    const ThumbnailCrop& expected = c.crop;
    const ThumbnailCrop crop = ComputeThumbnailCrop(c.width, c.height);
    EXPECT_EQ(crop.x, expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(crop.y, expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(crop.width, expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(crop.height, expected.height) << c.width << "x" << c.height;
  }
}

TEST(Captures, NearestNeighbourScalingSwapsChannelsOfBlueFirstImages)
{
  // 4 x 2 source, each pixel (index, 100 + index, 200 + index, 255) in B, G, R, A order.
  std::vector<uint8_t> source;
  for (uint8_t i = 0; i < 8; ++i)
    source.insert(source.end(), {static_cast<uint8_t>(200 + i), static_cast<uint8_t>(100 + i), i, 255});
  std::vector<uint8_t> rgb(2 * 1 * 3);
  // Columns 1 and 2 of a two-row crop go into a 2 x 1 output, so only row 0 is used. The swap
  // reverses each pixel's first three bytes: stored 201, 101, 1 comes out as 1, 101, 201.
  ScaleToRgb(source.data(), 4, ThumbnailCrop {1, 0, 2, 2}, 2, 1, true, rgb.data());
  EXPECT_EQ(rgb, (std::vector<uint8_t> {1, 101, 201, 2, 102, 202}));
  // Four columns scaled to two take columns 0 and 2 of row 0, copied in stored order without the
  // swap.
  ScaleToRgb(source.data(), 4, ThumbnailCrop {0, 0, 4, 2}, 2, 1, false, rgb.data());
  EXPECT_EQ(rgb, (std::vector<uint8_t> {200, 100, 0, 202, 102, 2}));
}

TEST(Captures, ScreenshotNamesCountFromTwo)
{
  CTempDir dir;
  const std::string path = dir.File("Screenshot_2026-01-02_(03-04-05).png");
  // A name that is free is used as given.
  EXPECT_EQ(ChooseScreenshotTarget(path), path);
  std::ofstream(path).put('x');
  // Once the plain name is taken, _2 goes before the extension, and _3 follows when _2 is also
  // taken.
  EXPECT_EQ(ChooseScreenshotTarget(path), dir.File("Screenshot_2026-01-02_(03-04-05)_2.png"));
  std::ofstream(dir.File("Screenshot_2026-01-02_(03-04-05)_2.png")).put('x');
  EXPECT_EQ(ChooseScreenshotTarget(path), dir.File("Screenshot_2026-01-02_(03-04-05)_3.png"));
}

namespace
{
  // Holds what the last report said, and count holds how many reports arrived.
  struct ReportedShot
  {
    std::string path;
    bool written = false;
    std::string reason;
    int count = 0;
  };
  ReportedShot g_shot;
  // RecordShot keeps no state of its own, so each test resets g_shot before running a job and
  // reads it afterwards.
  void RecordShot(const std::string& path, bool written, const std::string& reason)
  {
    g_shot.path = path;
    g_shot.written = written;
    g_shot.reason = reason;
    g_shot.count++;
  }

  // Every entry of the folder, so that a temporary or partial file left behind shows.
  std::vector<std::string> Entries(const std::string& folder)
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // Sorted so the listing does not depend on the order in which the file system returns entries.
    std::sort(names.begin(), names.end());
    return names;
  }
}

// A screenshot or a save thumbnail on a full disk or in a folder it cannot be written to:
// no empty or partial PNG is left, and the screenshot's failure reaches the report once,
// with the file's real name and the system's reason (the report tells the user; the writer
// adds no line of its own).
TEST(CaptureJobs, AFailedWriteLeavesNoFileAndIsReportedOnceWithTheReason)
{
  struct Case
  {
    const char* label;
    bool fullDisk;  // else a file stands where the folder should be
    std::string reason;
  };
  const Case cases[] = {
    { "full disk", true, "File too large" },
    { "folder that cannot hold files", false, "Not a directory" },
  };
  const uint32_t width = 64, height = 48;
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = uint8_t(i * 7919 >> 3);  // noise, so that the PNG is far above the limit
  for (const Case& c : cases)
  {
    CTempDir dir;
    std::string folder = dir.Path().string();
    if (!c.fullDisk)
    {
      // A regular file named Screenshots stands where the folder should be, so any write through
      // that path fails with "Not a directory".
      std::ofstream(dir.File("Screenshots")).put('x');
      folder = dir.File("Screenshots");
    }
    CVulkanPresenter presenter;
    CLogCapture log;
    // Reset so that count reflects only this case's jobs.
    g_shot = ReportedShot();
    ScreenshotJob shot;
    shot.presenter = &presenter;
    shot.pixels = pixels.data();
    shot.width = width;
    shot.height = height;
    shot.path = folder + "/Screenshot_2026-01-02_(03-04-05).png";
    shot.report = &RecordShot;
    SaveThumbnailJob thumbnail;
    thumbnail.presenter = &presenter;
    thumbnail.pixels = pixels.data();
    thumbnail.sourceWidth = width;
    thumbnail.cropWidth = width;
    thumbnail.cropHeight = height;
    thumbnail.outputWidth = width;
    thumbnail.outputHeight = height;
    // The thumbnail job is given no report, so a g_shot.count of 1 can only come from the
    // screenshot.
    thumbnail.path = folder + "/.vkthumb-1-1.png";
    {
      // The limit exists only inside this block, so it ends before the checks below; the other
      // case runs with no limit.
      std::unique_ptr<CFileSizeLimit> full = c.fullDisk ? std::make_unique<CFileSizeLimit>(256) : nullptr;
      shot.Run();
      thumbnail.Run();
    }
    EXPECT_EQ(g_shot.count, 1) << c.label;
    EXPECT_FALSE(g_shot.written) << c.label;
    EXPECT_EQ(g_shot.path, shot.path) << c.label;
    EXPECT_EQ(g_shot.reason, c.reason) << c.label;
    // errors must stay empty even though both writes failed.
    EXPECT_TRUE(log->errors.empty()) << c.label << ": " << ::testing::PrintToString(log->errors);
    // No log line may name a .tmp file either.
    EXPECT_EQ(log->CountLogged(".tmp"), 0) << c.label;
    // The listing is checked only for the full disk. In the other case the folder is a regular
    // file, and a directory_iterator over it would throw.
    if (c.fullDisk)
    {
      EXPECT_TRUE(Entries(folder).empty()) << c.label << ": " << ::testing::PrintToString(Entries(folder));
    }
  }
}

TEST(CaptureJobs, AWrittenScreenshotIsReportedWithItsName)
{
  CTempDir dir;
  // Sixteen zero bytes hold the 2 x 2 picture at 4 bytes a pixel.
  const uint8_t pixels[4 * 4] = {};
  CVulkanPresenter presenter;
  g_shot = ReportedShot();
  ScreenshotJob shot;
  shot.presenter = &presenter;
  shot.pixels = pixels;
  shot.width = 2;
  shot.height = 2;
  shot.path = dir.File("shot.png");
  shot.report = &RecordShot;
  shot.Run();
  EXPECT_EQ(g_shot.count, 1);
  EXPECT_TRUE(g_shot.written);
  EXPECT_EQ(g_shot.reason, "");
  // Only shot.png remains in the folder, so no temporary file is left beside it.
  EXPECT_EQ(Entries(dir.Path().string()), std::vector<std::string>{ "shot.png" });
}
