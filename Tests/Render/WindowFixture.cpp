/*
 * Drives rendering tests through a visible window: Open makes the platform window and a
 * CVulkanPresenter, StartCompositor puts a CVulkan2D on top of them, and Frame runs one
 * begin–upload–draw–end pass. Screenshot asks the presenter for captures, keeps drawing frames
 * until the files are written, and reads them back with external image tools, so Compare can
 * measure the largest per-channel difference. Close tears down the compositor, then the presenter,
 * then the window. TearDown fails the test on new validation messages, and on logged errors unless
 * expectErrors is set.
 */
#include "Render/WindowFixture.h"

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/Waits.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

void WindowFixture::SetUp()
{
  // Set before Open creates a presenter, so the variable is in the environment when Init runs.
  setenv("TSLR_VK_SYNC_VALIDATION", "1", 1);
  // No bezel unless a test gives one: the default artwork is not in the test's data.
  Set("BezelMode", "0");
  m_messagesBefore = CVulkanPresenter::DebugMessageCount();
}

void WindowFixture::Close()
{
  // The compositor holds the presenter's raw pointer, so it goes first; the presenter is then shut
  // down while its window still exists.
  compositor.reset();
  if (presenter)
    presenter->Shutdown();
  presenter.reset();
  if (window)
    PlatformWindow::Destroy(window);
  window = nullptr;
}

void WindowFixture::TearDown()
{
  Close();
  PlatformShutdown();
  EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "validation messages";
  if (!expectErrors)
  {
    for (const std::string& line : log->errors)
      ADD_FAILURE() << "error logged: " << line;
  }
}

bool WindowFixture::Open(int width, int height)
{
  if (!PlatformInit(PlatformInitVideo))
  {
    ADD_FAILURE() << "no video";
    return false;
  }
  PlatformWindowDesc desc;
  desc.title = "Vulkan2D test";
  desc.width = width;
  desc.height = height;
  desc.flags = PlatformWindowVulkan;
  window = PlatformWindow::Create(desc);
  if (!window)
  {
    ADD_FAILURE() << "no window";
    return false;
  }
  presenter = std::make_unique<CVulkanPresenter>();
  // The presenter's extent is taken as the window size for the compositor, and the checks confirm
  // it matches the requested size.
  if (presenter->Init(window, true, false, "", false, "game") != 0)
  {
    ADD_FAILURE() << "no presenter";
    return false;
  }
  VkExtent2D extent = presenter->GetExtent();
  m_width = static_cast<int>(extent.width);
  m_height = static_cast<int>(extent.height);
  EXPECT_EQ(m_width, width);
  EXPECT_EQ(m_height, height);
  return true;
}

bool WindowFixture::StartCompositor(int x, int y, int w, int h, int upscaleMode)
{
  compositor = std::make_unique<Vulkan3D::CVulkan2D>(config, presenter.get());
  // Init returns 0 on success; it gets the target rectangle together with the window size found by
  // Open.
  return compositor->Init(x, y, w, h, m_width, m_height, 0, upscaleMode) == 0;
}

void WindowFixture::Frame(bool upload, bool drawBottom, bool drawTop)
{
  // When the presenter skips a frame, the compositor is not touched at all.
  if (!presenter->BeginFrame())
    return;
  compositor->BeginFrame();
  if (upload)
  {
    // The layers are attached and uploaded before either draw, so both draws use this frame's
    // data.
    compositor->AttachLayers(bottom, top);
    compositor->UploadLayers();
  }
  if (drawBottom)
    compositor->DrawBottomLayer();
  if (drawTop)
    compositor->DrawTopLayer();
  compositor->EndFrame();
  presenter->EndFrame();
}

Model::Image ReadPng(const std::string& path)
{
  std::string raw = path + ".rgba";
  // Convert writes a raw 8-bit RGBA file next to the PNG, and identify reports its width and
  // height.
  CommandResult result = RunCommand("convert '" + path + "' -depth 8 rgba:'" + raw + "'");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  CommandResult size = RunCommand("identify -format '%w %h' '" + path + "'");
  unsigned w = 0, h = 0;
  if (sscanf(size.output.c_str(), "%u %u", &w, &h) != 2)
  {
    ADD_FAILURE() << "cannot read " << path << ": " << size.output;
    return {};
  }
  std::vector<uint8_t> bytes = ReadWholeFileBytes(raw);
  // The raw file must hold exactly w*h*4 bytes; otherwise an empty image is returned after the
  // failure is recorded.
  if (bytes.size() != static_cast<size_t>(w) * h * 4)
  {
    ADD_FAILURE() << "short image " << path;
    return {};
  }
  return Model::FromRgba8(bytes.data(), w, h);
}

Model::Image WindowFixture::Screenshot(bool upload, bool drawBottom, bool drawTop, Model::Image* thumbnail)
{
  // The counter gives every call fresh file names, so an earlier capture can never satisfy the
  // wait.
  std::string path = temp.File("shot" + std::to_string(++m_shots) + ".png");
  std::string thumb = temp.File("thumb" + std::to_string(m_shots) + ".png");
  presenter->RequestScreenshot(path);
  if (thumbnail)
    presenter->RequestSaveThumbnail(thumb, 480, 360);
  Frame(upload, drawBottom, drawTop);
  auto done = [&] {
    return std::filesystem::exists(path) && (!thumbnail || std::filesystem::exists(thumb)) &&
           presenter->GetPendingScreenshots() == 0 && presenter->GetPendingThumbnails() == 0 &&
           !presenter->IsCaptureInFlight();
  };
  // Awaited by time: the writer may be slow on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!done() && std::chrono::steady_clock::now() < deadline)
  {
    // The wait sleeps only while the writer is busy; other frames are drawn without a new upload,
    // keeping capture work moving.
    if (presenter->IsCaptureInFlight())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Frame(false, drawBottom, drawTop);
  }
  if (!done())
  {
    ADD_FAILURE() << "no screenshot";
    return {};
  }
  if (thumbnail)
    *thumbnail = ReadPng(thumb);
  return ReadPng(path);
}

Difference Compare(const Model::Image& actual, const Model::Image& expected, const Model::Rect* only)
{
  Difference d;
  if (actual.width != expected.width || actual.height != expected.height)
  {
    // A size mismatch reports 256, above the largest real difference of 255.
    d.levels = 256;
    return d;
  }
  for (uint32_t y = 0; y < actual.height; y++)
  {
    for (uint32_t x = 0; x < actual.width; x++)
    {
      if (only && !only->Contains(static_cast<int>(x), static_cast<int>(y)))
        continue;
      const Model::Colour& a = actual.At(x, y);
      const Model::Colour& e = expected.At(x, y);
      const float channels[3][2] = { { a.r, e.r }, { a.g, e.g }, { a.b, e.b } };
      for (const auto& c : channels)
      {
        // The difference is scaled to 8-bit levels, with only the expected value clamped. For 0.5
        // against 0.25 that gives 63.75, rounded to 64. Alpha is not compared.
        int levels = static_cast<int>(std::lround(std::fabs(c[0] - std::clamp(c[1], 0.0f, 1.0f)) * 255.0f));
        // The comparison is strict, so on a tie the first pixel found with the largest difference
        // is the one kept.
        if (levels > d.levels)
        {
          d.levels = levels;
          d.x = static_cast<int>(x);
          d.y = static_cast<int>(y);
        }
      }
    }
  }
  return d;
}
