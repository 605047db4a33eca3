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
    bool Open(bool transferSource = true)
    {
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

    // One frame of a small interface with a frosted panel.
    bool Frame()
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
