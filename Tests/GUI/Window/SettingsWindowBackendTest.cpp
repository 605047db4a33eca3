// The settings window's Vulkan host in a window of its own, with validation on: covers,
// the full descriptor pool, the ambient backdrop and the frosted panels.

#include "GUI/GuiTheme.h"
#include "GUI/SettingsWindowBackend.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanPresenter.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <vector>

namespace
{
  class SettingsWindowBackendTest : public ::testing::Test
  {
  protected:
    bool Open(bool transferSource = true, bool syncValidation = false)
    {
      if (syncValidation)
        setenv("TSLR_VK_SYNC_VALIDATION", "1", 1);
      if (!PlatformInit(PlatformInitVideo))
        return false;
      PlatformWindowDesc desc;
      desc.title = "settings window host test";
      desc.width = 320;
      desc.height = 240;
      desc.flags = PlatformWindowVulkan;
      m_window = PlatformWindow::Create(desc);
      if (!m_window)
        return false;
      if (!transferSource)
        CVulkanPresenter::SetSurfaceUsageMaskForTesting(~static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
      m_presenter = std::make_unique<CVulkanPresenter>();
      const bool ok = m_presenter->Init(m_window, true, false, "", true, "ui") == 0;
      CVulkanPresenter::SetSurfaceUsageMaskForTesting(~0u);
      unsetenv("TSLR_VK_SYNC_VALIDATION");
      if (!ok)
        return false;
      m_messagesBefore = CVulkanPresenter::DebugMessageCount();
      ImGui::CreateContext();
      ImGui::GetIO().IniFilename = nullptr;
      ImGui::GetIO().Fonts->AddFontDefault();
      GuiApplyTheme();
      return true;
    }

    void TearDown() override
    {
      if (m_host)
      {
        m_host->Teardown();
        m_host.reset();
      }
      if (ImGui::GetCurrentContext())
        ImGui::DestroyContext();
      m_presenter.reset();
      PlatformWindow::Destroy(m_window);
      PlatformShutdown();
      EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "validation messages";
    }

    // One frame of a small interface with a frosted panel, showing these textures.
    bool Frame(const std::vector<ImTextureID>& shown = {})
    {
      if (!m_host->BeginFrame())
        return false;
      ImGui_ImplVulkanNewFrame();
      ImGuiIO& io = ImGui::GetIO();
      io.DisplaySize = ImVec2(320, 240);
      io.DeltaTime = 1.0f / 60.0f;
      ImGui::NewFrame();
      ImGui::Begin("panel");
      ImGui::TextUnformatted("frosted");
      const ImTextureID frost = m_host->GetFrostedBackdrop();
      if (frost != ImTextureID())
        ImGui::GetWindowDrawList()->AddImage(ImTextureRef(frost), ImVec2(0, 0), ImVec2(100, 100));
      float x = 0;
      for (ImTextureID texture : shown)
      {
        ImGui::GetWindowDrawList()->AddImage(ImTextureRef(texture), ImVec2(x, 120), ImVec2(x + 40, 160));
        x += 44;
      }
      ImGui::End();
      ImGui::Render();
      m_host->EndFrame(ImGui::GetDrawData());
      return true;
    }

    static void ImGui_ImplVulkanNewFrame();

    std::vector<uint8_t> Cover(int width, int height)
    {
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13);
      return pixels;
    }

    CLogCapture log;
    PlatformWindow* m_window = nullptr;
    std::unique_ptr<CVulkanPresenter> m_presenter;
    std::unique_ptr<CSettingsWindowBackend> m_host;
    uint32_t m_messagesBefore = 0;
  };
}

#include <imgui_impl_vulkan.h>

void SettingsWindowBackendTest::ImGui_ImplVulkanNewFrame()
{
  ImGui_ImplVulkan_NewFrame();
}

TEST_F(SettingsWindowBackendTest, CoversTheFullPoolAndFrames)
{
  ASSERT_TRUE(Open());
  m_host = std::make_unique<CSettingsWindowBackend>();
  EXPECT_EQ(m_host->UploadCover(nullptr, 1, 1).error, "The Vulkan settings-window backend is not initialised.");
  const SettingsWindowResult init = m_host->Init(m_window, m_presenter.get());
  ASSERT_TRUE(init.ok) << init.error;
  EXPECT_TRUE(log->HasInfo("GUI: settings window on Vulkan (320x240, " + std::to_string(std::max(2u, m_presenter->GetSwapchainImageCount() < 3 ? 2u : m_presenter->GetSwapchainImageCount())) + " swapchain image(s))."));
  EXPECT_EQ(m_host->Init(m_window, m_presenter.get()).error, "The Vulkan settings-window backend is already initialised.");
  EXPECT_TRUE(m_host->HasFrostedGlass());
  EXPECT_TRUE(m_host->HasAmbientBackdrop());

  const std::vector<uint8_t> pixels = Cover(64, 32);
  EXPECT_EQ(m_host->UploadCover(pixels.data(), 0, 32).error, "The cover image is empty.");
  EXPECT_EQ(m_host->UploadCover(nullptr, 64, 32).error, "The cover image is empty.");
  EXPECT_EQ(m_host->CoverCount(), 0u);

  // The pool is counted, not exhausted: past the limit the upload fails cleanly.
  m_host->SetRegistrationLimitForTesting(2);
  const CoverUploadResult first = m_host->UploadCover(pixels.data(), 64, 32);
  ASSERT_TRUE(first.error.empty()) << first.error;
  const CoverUploadResult second = m_host->UploadCover(pixels.data(), 64, 32);
  ASSERT_TRUE(second.error.empty()) << second.error;
  const CoverUploadResult third = m_host->UploadCover(pixels.data(), 64, 32);
  EXPECT_EQ(third.error, "The ImGui descriptor pool is full; the cover cannot be shown.");
  EXPECT_EQ(third.textureId, ImTextureID());
  EXPECT_EQ(m_host->CoverCount(), 2u);

  // Frames with the cover behind the window, then without it after its release.
  m_host->SetBackdropCover(first.textureId);
  int drawn = 0;
  for (int i = 0; i < 4; ++i)
    drawn += Frame() ? 1 : 0;
  EXPECT_GT(drawn, 0);
  m_host->ReleaseCover(first.textureId);
  EXPECT_EQ(m_host->CoverCount(), 1u);
  // Its set goes back to the pool only once the frames that drew it have completed, so
  // until then the pool is as full as before.
  EXPECT_EQ(m_host->Registrations(), 2u);
  EXPECT_EQ(m_host->UploadCover(pixels.data(), 64, 32).error, "The ImGui descriptor pool is full; the cover cannot be shown.");
  for (int i = 0; i < 2; ++i)
    Frame();
  // One set freed; the frosted panel's texture, refused while the pool was full, takes it.
  EXPECT_EQ(m_host->Registrations(), 2u);
  EXPECT_NE(m_host->GetFrostedBackdrop(), ImTextureID());
  m_host->SetRegistrationLimitForTesting(3);
  const CoverUploadResult again = m_host->UploadCover(pixels.data(), 64, 32);
  EXPECT_TRUE(again.error.empty()) << again.error;
  for (int i = 0; i < 2; ++i)
    Frame();
  m_host->Teardown();
  EXPECT_FALSE(m_host->IsInitialised());
  EXPECT_EQ(m_host->CoverCount(), 0u);
}

TEST_F(SettingsWindowBackendTest, NoTransferSourceMeansNoFrostedGlass)
{
  ASSERT_TRUE(Open(false));
  ASSERT_FALSE(m_presenter->CanCapture());
  m_host = std::make_unique<CSettingsWindowBackend>();
  const SettingsWindowResult init = m_host->Init(m_window, m_presenter.get());
  ASSERT_TRUE(init.ok) << init.error;
  EXPECT_FALSE(m_host->HasFrostedGlass());
  EXPECT_TRUE(log->HasInfo("GUI: frosted glass unavailable; panels will use a solid tint."));
  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_EQ(m_host->GetFrostedBackdrop(), ImTextureID());
}

// The host as the settings window drives it, under synchronization validation: covers
// drawn, the backdrop switched while the frame that used the old one is pending, a cover
// released right after a frame drew it, and the save manager's re-list (every thumbnail
// released and uploaded again between two frames). The layer stays silent.
TEST_F(SettingsWindowBackendTest, SwitchesAndReleasesWhileFramesAreInFlight)
{
  ASSERT_TRUE(Open(true, true));
  m_host = std::make_unique<CSettingsWindowBackend>();
  ASSERT_TRUE(m_host->Init(m_window, m_presenter.get()).ok);
  std::vector<ImTextureID> covers;
  for (int i = 0; i < 4; ++i)
  {
    const std::vector<uint8_t> pixels = Cover(48 + 8 * i, 32);
    const CoverUploadResult cover = m_host->UploadCover(pixels.data(), 48 + 8 * i, 32);
    ASSERT_TRUE(cover.error.empty()) << cover.error;
    covers.push_back(cover.textureId);
  }
  int drawn = 0;
  // A new backdrop every frame, as a selection moving through the list sets it.
  for (int i = 0; i < 6; ++i)
  {
    m_host->SetBackdropCover(covers[size_t(i) % covers.size()]);
    drawn += Frame(covers) ? 1 : 0;
  }
  // A cover the last frame drew, as the interface and as the backdrop, goes at once.
  m_host->SetBackdropCover(covers[1]);
  drawn += Frame(covers) ? 1 : 0;
  m_host->ReleaseCover(covers[1]);
  covers.erase(covers.begin() + 1);
  drawn += Frame(covers) ? 1 : 0;

  // Re-lists: every thumbnail released and a new set uploaded, three times over.
  for (int round = 0; round < 3; ++round)
  {
    for (ImTextureID cover : covers)
      m_host->ReleaseCover(cover);
    covers.clear();
    for (int i = 0; i < 5; ++i)
    {
      const std::vector<uint8_t> pixels = Cover(40, 30 + round);
      const CoverUploadResult cover = m_host->UploadCover(pixels.data(), 40, 30 + round);
      ASSERT_TRUE(cover.error.empty()) << cover.error;
      covers.push_back(cover.textureId);
    }
    m_host->SetBackdropCover(covers[size_t(round)]);
    drawn += Frame(covers) ? 1 : 0;
    drawn += Frame(covers) ? 1 : 0;
  }
  EXPECT_EQ(drawn, 6 + 2 + 6);
  EXPECT_EQ(m_host->CoverCount(), 5u);
  EXPECT_TRUE(log->errors.empty()) << log->errors.front();
}

// A cover whose upload never reached the queue is reported and left out.
TEST_F(SettingsWindowBackendTest, AFailedUploadSubmissionLeavesTheCoverOut)
{
  ASSERT_TRUE(Open());
  m_host = std::make_unique<CSettingsWindowBackend>();
  ASSERT_TRUE(m_host->Init(m_window, m_presenter.get()).ok);
  const std::vector<uint8_t> pixels = Cover(16, 16);
  CSettingsWindowBackend::SetSubmitHookForTesting([](VkResult) { return VK_ERROR_OUT_OF_DEVICE_MEMORY; });
  const CoverUploadResult failed = m_host->UploadCover(pixels.data(), 16, 16);
  CSettingsWindowBackend::SetSubmitHookForTesting(nullptr);
  EXPECT_EQ(failed.textureId, ImTextureID());
  EXPECT_EQ(failed.error, "The upload of the 16x16 cover failed (-2).");
  EXPECT_TRUE(log->HasError("GUI: The upload of the 16x16 cover failed (-2)."));
  EXPECT_EQ(m_host->CoverCount(), 0u);
  EXPECT_EQ(m_host->Registrations(), 0u);
  // The next upload goes through as usual.
  const CoverUploadResult next = m_host->UploadCover(pixels.data(), 16, 16);
  EXPECT_TRUE(next.error.empty()) << next.error;
  EXPECT_EQ(m_host->CoverCount(), 1u);
  Frame({next.textureId});
}
