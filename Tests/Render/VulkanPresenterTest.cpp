// The presenter in a window of its own display, with validation on: frames, captures,
// the pipeline cache and the mended failure paths (volk's entry points swapped for
// failing stubs).

#include "Render/Image/ImageCodecs.h"
#include "Render/VulkanPresenter.h"

#include "OSD/PlatformWindow.h"
#include "Support/FileSizeLimit.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>
#include <filesystem>
#include <thread>
#include <fstream>

namespace
{
  // These stubs share the signatures of vkQueueSubmit2, vkWaitForFences and vkCreateSwapchainKHR
  // and return a fixed result without touching the GPU. VK_ERROR_OUT_OF_HOST_MEMORY is -1, the
  // code the submit error line quotes.
  VKAPI_ATTR VkResult VKAPI_CALL SubmitFails(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) { return VK_ERROR_OUT_OF_HOST_MEMORY; }
  VKAPI_ATTR VkResult VKAPI_CALL SubmitLosesDevice(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) { return VK_ERROR_DEVICE_LOST; }
  VKAPI_ATTR VkResult VKAPI_CALL WaitTimesOut(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) { return VK_TIMEOUT; }
  VKAPI_ATTR VkResult VKAPI_CALL SwapchainFails(VkDevice, const VkSwapchainCreateInfoKHR*, const VkAllocationCallbacks*, VkSwapchainKHR*)
  {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // Stands in for the presenter's thread starter: it fills in the reason and reports failure, and
  // no thread is ever created.
  bool ThreadFails(std::thread&, void (*)(void*), void*, std::string& error)
  {
    error = "Resource temporarily unavailable";
    return false;
  }

  // Puts a volk entry point back when the scope ends.
  template <typename T>
  class CSwapped
  {
  public:
    // Saves the slot's current pointer before overwriting it, and the destructor writes it back.
    // Copying is deleted so a slot can only be restored once. Nested swaps unwind in reverse
    // order.
    CSwapped(T& slot, T stub) : m_slot(slot), m_saved(slot) { slot = stub; }
    ~CSwapped() { m_slot = m_saved; }
    CSwapped(const CSwapped&) = delete;
    CSwapped& operator=(const CSwapped&) = delete;

  private:
    T& m_slot;
    T m_saved;
  };

  class VulkanPresenterTest : public ::testing::Test
  {
  protected:
    // The window is hidden and sized 320x240, the extent the tests expect. The tag joins the
    // process id and the test name, so each test gets its own pipeline cache file. The message
    // count is static across tests, so it is recorded here and compared at teardown.
    void SetUp() override
    {
      ASSERT_TRUE(PlatformInit(PlatformInitVideo)) << SDL_GetError();
      PlatformWindowDesc desc;
      desc.title = "presenter test";
      desc.width = 320;
      desc.height = 240;
      desc.flags = PlatformWindowVulkan | PlatformWindowHidden;
      m_window = PlatformWindow::Create(desc);
      ASSERT_NE(m_window, nullptr) << SDL_GetError();
      m_tag = "test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      m_messagesBefore = CVulkanPresenter::DebugMessageCount();
    }

    // The presenter is shut down before its cache file is removed, because Shutdown writes that
    // file. The error_code overload keeps a missing file from throwing.
    void TearDown() override
    {
      if (m_presenter)
      {
        m_presenter->Shutdown();
        std::error_code ignored;
        std::filesystem::remove(m_presenter->GetPipelineCachePath(), ignored);
        m_presenter.reset();
      }
      PlatformWindow::Destroy(m_window);
      PlatformShutdown();
      EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "the validation layer reported something";
    }

    bool Start()
    {
      m_presenter = std::make_unique<CVulkanPresenter>();
      // Init returns 0 on success; the failed-window test expects 1.
      return m_presenter->Init(m_window, true, true, "", false, m_tag) == 0;
    }

    // One frame as the compositor draws it: clear to a colour, captures, present.
    bool Frame(float red = 0.0f)
    {
      // A skipped frame returns false and records nothing, so callers can count only the frames
      // actually drawn.
      if (!m_presenter->BeginFrame())
        return false;
      VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
      VkImage image = m_presenter->GetSwapchainImage();
      // UNDEFINED as the old layout throws away the previous contents, which is fine because the
      // clear overwrites the whole image.
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      // Blue 1.0 and green 0.5 come out of an 8-bit capture as 255 and 128, since 0.5*255 = 127.5
      // rounds up; the thumbnail test relies on this.
      const VkClearColorValue colour {{red, 0.5f, 1.0f, 1.0f}};
      const VkImageSubresourceRange range {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      // Captures are recorded while the image is in COLOR_ATTACHMENT_OPTIMAL, before the final
      // move to PRESENT_SRC_KHR.
      m_presenter->CaptureSaveThumbnail(cmd);
      m_presenter->CaptureScreenshot(cmd);
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      m_presenter->MarkImagePresented();
      m_presenter->EndFrame();
      return true;
    }

    // Frames until the captures asked for are on disk; the writer thread may need a
    // while on a busy machine, so the frames are paced while it works.
    int DrainCaptures()
    {
      int drawn = 0;
      const auto deadline = std::chrono::steady_clock::now() + kEventWait;
      while (std::chrono::steady_clock::now() < deadline)
      {
        // Done only when no screenshot and no thumbnail is queued and the writer is idle;
        // otherwise a file could still be half-written.
        if (m_presenter->GetPendingScreenshots() == 0 && m_presenter->GetPendingThumbnails() == 0 && !m_presenter->IsCaptureInFlight())
          return drawn;
        drawn += Frame() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // A timeout returns the frame count negated, so callers can tell it from success.
      return -drawn;
    }

    PlatformWindow* m_window = nullptr;
    std::unique_ptr<CVulkanPresenter> m_presenter;
    std::string m_tag;
    uint32_t m_messagesBefore = 0;
  };

  // Decodes the whole file to read its size; the pixels are copied out only when asked for, and
  // the decoder's error text is discarded.
  bool PngSize(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>* rgba = nullptr)
  {
    std::vector<uint8_t> pixels;
    std::string error;
    if (!LoadImageRgba8(path, pixels, width, height, error))
      return false;
    if (rgba)
      *rgba = pixels;
    return true;
  }
}

TEST_F(VulkanPresenterTest, FramesRunWithoutValidationMessages)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  EXPECT_GE(m_presenter->GetSwapchainImageCount(), 2u);
  EXPECT_EQ(m_presenter->GetExtent().width, 320u);
  // FIFO is the mode expected for these Init arguments.
  EXPECT_EQ(m_presenter->GetPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  // The first swapchain is generation 1; each rebuild adds 1.
  EXPECT_EQ(m_presenter->GetSwapchainGeneration(), 1u);
  EXPECT_TRUE(m_presenter->UsesCore13());
  EXPECT_NE(m_presenter->GetPipelineCache(), VK_NULL_HANDLE);
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(Frame(i / 6.0f));
  // A frame whose caller draws nothing still gets its image to the present layout.
  ASSERT_TRUE(m_presenter->BeginFrame());
  EXPECT_TRUE(m_presenter->IsFrameActive());
  m_presenter->EndFrame();
  EXPECT_FALSE(m_presenter->IsFrameActive());
  // An end without a begin does nothing.
  m_presenter->EndFrame();
  // The streamed message is evaluated only when the check fails, so front() is called only when
  // errors is non-empty.
  EXPECT_TRUE(log->errors.empty()) << log->errors.front();
}

TEST_F(VulkanPresenterTest, ResizedWindowGetsANewSwapchain)
{
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frame());
  PlatformWindow::SetSize(m_window, 200, 150);
  // Recreation is requested directly here rather than waiting for an out-of-date result, so the
  // new extent can be checked at once.
  ASSERT_TRUE(m_presenter->RecreateSwapchain());
  EXPECT_EQ(m_presenter->GetExtent().width, 200u);
  EXPECT_EQ(m_presenter->GetExtent().height, 150u);
  EXPECT_EQ(m_presenter->GetSwapchainGeneration(), 2u);
  // The present id count starts over with the new swapchain.
  EXPECT_EQ(m_presenter->GetLastPresentId(), 0u);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Frame());
}

TEST_F(VulkanPresenterTest, FailedSubmitRenewsTheSlotInsteadOfHangingIt)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frame());
  {
    // Both the core and KHR entry points are swapped, so the stub is hit whichever one the
    // presenter calls.
    CSwapped<PFN_vkQueueSubmit2> core(vkQueueSubmit2, &SubmitFails);
    CSwapped<PFN_vkQueueSubmit2> khr(vkQueueSubmit2KHR, &SubmitFails);
    // Frame still returns true: BeginFrame succeeded, and the failure surfaces at EndFrame's
    // submit.
    ASSERT_TRUE(Frame());
  }
  EXPECT_TRUE(log->HasError("Vulkan: vkQueueSubmit2 failed (-1)."));
  // Generation 2 shows that the failed submit led to the swapchain being rebuilt.
  EXPECT_EQ(m_presenter->GetSwapchainGeneration(), 2u);
  // Both slots, the failed one included, give frames again at once.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(Frame()) << i;
  // A slot whose fence was never signalled would time out in BeginFrame and log "did not finish";
  // none does.
  EXPECT_EQ(log->CountLogged("did not finish"), 0);
}

TEST_F(VulkanPresenterTest, FenceTimeoutSkipsTheFrameWithALine)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  {
    CSwapped<PFN_vkWaitForFences> wait(vkWaitForFences, &WaitTimesOut);
    // With the wait reporting a timeout, BeginFrame gives up on that frame and leaves no frame
    // active.
    EXPECT_FALSE(m_presenter->BeginFrame());
  }
  EXPECT_TRUE(log->HasError("Vulkan: frame 0 did not finish within 5 s; the frame is skipped."));
  EXPECT_FALSE(m_presenter->IsFrameActive());
  EXPECT_TRUE(Frame());
}

TEST_F(VulkanPresenterTest, LostDeviceStopsFramesAndShutdownCompletes)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  {
    CSwapped<PFN_vkQueueSubmit2> core(vkQueueSubmit2, &SubmitLosesDevice);
    CSwapped<PFN_vkQueueSubmit2> khr(vkQueueSubmit2KHR, &SubmitLosesDevice);
    ASSERT_TRUE(Frame());
  }
  EXPECT_TRUE(m_presenter->IsDeviceLost());
  EXPECT_FALSE(m_presenter->BeginFrame());
  // A second refused begin logs nothing new: the lost-device line appears once.
  EXPECT_FALSE(m_presenter->BeginFrame());
  EXPECT_EQ(log->CountLogged("Vulkan: the device was lost"), 1);
  m_presenter->Shutdown();
  // Shutdown still runs to the end after the loss and clears both the device and the instance.
  EXPECT_EQ(m_presenter->GetDevice(), VK_NULL_HANDLE);
  EXPECT_EQ(m_presenter->GetInstance(), VK_NULL_HANDLE);
}

TEST_F(VulkanPresenterTest, FailedSwapchainCreationSkipsFramesUntilItSucceeds)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Frame());
  {
    CSwapped<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &SwapchainFails);
    EXPECT_FALSE(m_presenter->RecreateSwapchain());
    EXPECT_TRUE(log->HasError("Vulkan: vkCreateSwapchainKHR failed."));
    // A failed creation leaves no images, so BeginFrame keeps refusing and EndFrame has nothing to
    // present.
    EXPECT_EQ(m_presenter->GetSwapchainImageCount(), 0u);
    EXPECT_FALSE(m_presenter->BeginFrame());
    EXPECT_FALSE(m_presenter->BeginFrame());
    EXPECT_EQ(m_presenter->GetSwapchainImage(), VK_NULL_HANDLE);
    m_presenter->EndFrame();
  }
  // The next begin makes the swapchain again and skips; then frames flow.
  EXPECT_FALSE(m_presenter->BeginFrame());
  EXPECT_GT(m_presenter->GetSwapchainImageCount(), 0u);
  EXPECT_TRUE(Frame());
}

TEST_F(VulkanPresenterTest, ScreenshotAndThumbnailAreWrittenOffTheFrameLoop)
{
  CLogCapture log;
  CTempDir dir;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(m_presenter->CanCapture());
  m_presenter->RequestSaveThumbnail(dir.File("thumb.png"), 480, 360);
  m_presenter->RequestScreenshot(dir.File("shot.png"));
  // The same path twice: the second file gets a _2 suffix instead of overwriting the first.
  m_presenter->RequestScreenshot(dir.File("shot.png"));
  const int drawn = DrainCaptures();
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The frame count and the log are gathered into the failure message so that a timeout can be
  // diagnosed.
  std::string lines = "frames " + std::to_string(drawn) + " shots " + std::to_string(m_presenter->GetPendingScreenshots()) + "\n";
  for (const std::string& line : log->lines)
    lines += line + "\n";
  ASSERT_TRUE(PngSize(dir.File("thumb.png"), width, height, &rgba)) << lines;
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 360u);
  // Expected pixel 0,128,255 is the clear colour Frame uses with red 0.
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[1], 128);
  EXPECT_EQ(rgba[2], 255);
  ASSERT_TRUE(PngSize(dir.File("shot.png"), width, height));
  EXPECT_EQ(width, 320u);
  ASSERT_TRUE(PngSize(dir.File("shot_2.png"), width, height));
  // A .part file left behind would mean the write did not finish with its final name.
  EXPECT_FALSE(std::filesystem::exists(dir.File("thumb.png.part")));
  EXPECT_TRUE(log->HasInfo("Vulkan: screenshot written to " + dir.File("shot_2.png") + "."));
}

namespace
{
  // The mutex guards g_reports, letting the callback run on any thread while the test reads the
  // list.
  std::mutex g_reportsMutex;
  std::vector<std::pair<std::string, bool>> g_reports;
  void RecordReport(const std::string& path, bool written, const std::string&)
  {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.emplace_back(path, written);
  }
}

// Each screenshot is reported once, with its file's final name, only when that file is
// written; a thumbnail whose copy was made is still written when the window closes, and a
// screenshot no frame was left to take is reported as not created.
TEST_F(VulkanPresenterTest, EveryScreenshotIsReportedOnceAsWrittenOrNot)
{
  CLogCapture log;
  CTempDir dir;
  ASSERT_TRUE(Start());
  // g_reports is global and outlives each test, so it is emptied first.
  g_reports.clear();
  m_presenter->SetScreenshotReport(&RecordReport);
  m_presenter->RequestScreenshot(dir.File("shot.png"));
  m_presenter->RequestScreenshot(dir.File("shot.png"));
  DrainCaptures();
  EXPECT_FALSE(m_presenter->CapturesNeedFrames());
  // With nothing queued, the writer wait should return true well before its limit.
  EXPECT_TRUE(m_presenter->WaitForCaptureWriter(5'000'000'000ull));

  // A save's thumbnail and a screenshot in the last frame: the thumbnail is copied first,
  // the screenshot waits for the writer, and the window closes.
  m_presenter->RequestSaveThumbnail(dir.File("thumb.png"), 480, 360);
  m_presenter->RequestScreenshot(dir.File("late.png"));
  ASSERT_TRUE(Frame());
  // The late screenshot is still queued after this frame, so captures still need frames when
  // Shutdown comes.
  EXPECT_TRUE(m_presenter->CapturesNeedFrames());
  m_presenter->Shutdown();
  EXPECT_TRUE(std::filesystem::exists(dir.File("thumb.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("late.png")));
  EXPECT_TRUE(log->HasError("Vulkan: the screenshot " + dir.File("late.png") + " was not taken before the window closed."));
  std::lock_guard<std::mutex> lock(g_reportsMutex);
  const std::vector<std::pair<std::string, bool>> expected = {
    {dir.File("shot.png"), true}, {dir.File("shot_2.png"), true}, {dir.File("late.png"), false}};
  // Reports arrive in request order, and the late screenshot is reported as not written.
  EXPECT_EQ(g_reports, expected);
}

TEST_F(VulkanPresenterTest, NegativeThumbnailSizeMeansTheDefault)
{
  CTempDir dir;
  ASSERT_TRUE(Start());
  // Any negative size falls back to the window's extent, 320x240 here.
  m_presenter->RequestSaveThumbnail(dir.File("t.png"), -5, -1);
  DrainCaptures();
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(dir.File("t.png"), width, height));
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(height, 240u);
}

TEST_F(VulkanPresenterTest, WriterThatCannotStartDropsTheCaptureAndTheNextOneWorks)
{
  CLogCapture log;
  CTempDir dir;
  ASSERT_TRUE(Start());
  // The starter is a static hook, so it is reset to nullptr before the checks; that keeps it from
  // reaching later captures or tests.
  CVulkanPresenter::SetThreadStarterForTesting(&ThreadFails);
  m_presenter->RequestScreenshot(dir.File("lost.png"));
  DrainCaptures();
  CVulkanPresenter::SetThreadStarterForTesting(nullptr);
  EXPECT_TRUE(log->HasError("Vulkan: could not start the capture writer (Resource temporarily unavailable)."));
  // The dropped capture leaves the writer idle, so the next request can start a new one.
  EXPECT_FALSE(m_presenter->IsCaptureInFlight());
  EXPECT_FALSE(std::filesystem::exists(dir.File("lost.png")));
  m_presenter->RequestScreenshot(dir.File("next.png"));
  DrainCaptures();
  EXPECT_TRUE(std::filesystem::exists(dir.File("next.png")));
}

TEST_F(VulkanPresenterTest, PipelineCacheFileHoldsTheDevicesHeaderAndADamagedOneIsReplaced)
{
  CLogCapture log;
  ASSERT_TRUE(Start());
  const std::string path = m_presenter->GetPipelineCachePath();
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "pipelines-" + m_tag + ".bin");
  VkPhysicalDeviceProperties properties {};
  // The properties are read before Shutdown, which ends the presenter's use of the physical
  // device.
  vkGetPhysicalDeviceProperties(m_presenter->GetPhysicalDevice(), &properties);
  m_presenter->Shutdown();
  EXPECT_TRUE(log->Logged("Vulkan: pipeline cache saved to '" + path + "'"));

  // Despite its name, the lambda returns the whole file, which u32 then reads.
  auto header = [&]() {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes;
  };
  std::vector<uint8_t> bytes = header();
  ASSERT_GE(bytes.size(), 32u);
  // Reads a little-endian 32-bit value at a byte offset. The standard version-one header is 32
  // bytes: length, version, vendor ID, device ID, then a 16-byte cache UUID.
  auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24); };
  EXPECT_EQ(u32(0), 32u);
  EXPECT_EQ(u32(4), static_cast<uint32_t>(VK_PIPELINE_CACHE_HEADER_VERSION_ONE));
  EXPECT_EQ(u32(8), properties.vendorID);
  EXPECT_EQ(u32(12), properties.deviceID);
  EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.begin() + 32, properties.pipelineCacheUUID));

  // A damaged file is survived and replaced by a whole one at the next shutdown.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "damaged pipeline cache";
  m_presenter = std::make_unique<CVulkanPresenter>();
  // Init must still succeed with the damaged file in place.
  ASSERT_EQ(m_presenter->Init(m_window, true, true, "", false, m_tag), 0);
  ASSERT_TRUE(Frame());
  m_presenter->Shutdown();
  bytes = header();
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(u32(8), properties.vendorID);
  // No .part file may remain once the replacement is saved.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// The cache is written whole or not at all: on a full disk the older cache stays as it was
// (never a 0-byte file that would have every pipeline compiled again), no temporary file
// is left, and the error names the cache and the system's reason, once.
TEST_F(VulkanPresenterTest, PipelineCacheIsWrittenWholeOrNotAtAll)
{
  ASSERT_TRUE(Start());
  const std::string path = m_presenter->GetPipelineCachePath();
  m_presenter->Shutdown();
  // A good cache from the first run is kept so the failed save can be shown to leave it byte for
  // byte.
  const std::string saved = ReadWholeFile(path);
  ASSERT_GE(saved.size(), 32u);

  CLogCapture log;
  ASSERT_TRUE(Start());
  {
    // The limit object lives only for this block. While it does, writes past 16 bytes fail, which
    // the expected "File too large" line reflects, so the save during Shutdown cannot finish.
    const CFileSizeLimit full(16);
    m_presenter->Shutdown();
  }
  EXPECT_EQ(log->CountLogged("Vulkan: could not write pipeline cache '" + path + "': File too large."), 1)
    << ::testing::PrintToString(log->lines);
  EXPECT_EQ(log->CountLogged(path + "."), 0) << "no temporary name in the log";
  EXPECT_FALSE(log->Logged("Vulkan: pipeline cache saved"));
  EXPECT_EQ(ReadWholeFile(path), saved);
  // Every file in the cache's folder is checked so that no temporary sibling of the cache is left
  // behind.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_EQ(entry.path().string().find(path + "."), std::string::npos) << entry.path();
}

TEST_F(VulkanPresenterTest, ShutdownTwiceAndAfterAFailedInit)
{
  ASSERT_TRUE(Start());
  m_presenter->Shutdown();
  // A second Shutdown must be harmless, and afterwards there is no window and frames are refused.
  m_presenter->Shutdown();
  EXPECT_EQ(m_presenter->GetWindow(), nullptr);
  EXPECT_FALSE(m_presenter->BeginFrame());

  // Without a window the surface step fails; only the instance was made.
  CLogCapture log;
  CVulkanPresenter failed;
  // A null window makes Init fail at the surface step and return 1; Shutdown must still destroy
  // the instance that was made.
  EXPECT_EQ(failed.Init(nullptr, true, true, "", false, m_tag), 1);
  EXPECT_TRUE(log->Logged("Vulkan: creating the window surface failed: "));
  failed.Shutdown();
  EXPECT_EQ(failed.GetInstance(), VK_NULL_HANDLE);
}

TEST_F(VulkanPresenterTest, RequestedDeviceNameMustMatchExactly)
{
  CLogCapture log;
  m_presenter = std::make_unique<CVulkanPresenter>();
  // The uppercase name matches no device, so Init logs the fallback and still succeeds.
  ASSERT_EQ(m_presenter->Init(m_window, true, true, "LLVMPIPE", false, m_tag), 0);
  EXPECT_TRUE(log->HasError("Vulkan: device 'LLVMPIPE' was not found. Falling back to automatic selection."));
  const std::string name = m_presenter->GetDeviceName();
  m_presenter->Shutdown();
  log->Clear();
  m_presenter = std::make_unique<CVulkanPresenter>();
  // The name the presenter itself reports is accepted as it stands, without the fallback line.
  ASSERT_EQ(m_presenter->Init(m_window, true, true, name, false, m_tag), 0);
  EXPECT_EQ(log->CountLogged("was not found"), 0);
}
