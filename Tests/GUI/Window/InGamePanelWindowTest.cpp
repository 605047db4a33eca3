// The in-game panel on a presenter of its own, with validation on: its start and restart,
// frames drawn into a swapchain image, and save thumbnails read out of containers and
// uploaded into the panel's pool of 32 sets, which must never overflow.

#include "GUI/GuiInGamePanel.h"
#include "OSD/PlatformWindow.h"
#include "Render/GraphicsPipeline.h"
#include "Render/Image/ImageCodecs.h"
#include "Render/VulkanPresenter.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  // A container as far as the panel reads one: a zip with a "thumb.png" of one colour.
  std::filesystem::path WriteContainer(const std::filesystem::path& dir, unsigned slot, uint8_t shade)
  {
    std::vector<uint8_t> rgba(48 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
      rgba[i] = shade;
      rgba[i + 1] = uint8_t(255 - shade);
      rgba[i + 2] = 40;
      rgba[i + 3] = 255;
    }
    const std::filesystem::path path = dir / ("kboot.zst" + std::to_string(slot));
    EXPECT_TRUE(WriteZip(path.string(), { { "state.bin", MakeImage(64, uint8_t(slot)) },
                                          { "thumb.png", EncodePng(rgba.data(), 48, 32, 4) } }));
    return path;
  }

  class InGamePanelWindowTest : public ::testing::Test
  {
  protected:
    bool Open()
    {
      if (!PlatformInit(PlatformInitVideo))
        return false;
      PlatformWindowDesc desc;
      desc.title = "in-game panel test";
      desc.width = 640;
      desc.height = 480;
      desc.flags = PlatformWindowVulkan;
      m_window = PlatformWindow::Create(desc);
      if (!m_window)
        return false;
      m_presenter = std::make_unique<CVulkanPresenter>();
      if (m_presenter->Init(m_window, true, false, "", true, "panel") != 0)
        return false;
      m_messagesBefore = CVulkanPresenter::DebugMessageCount();
      return true;
    }

    void TearDown() override
    {
      OverlayClearSlotCallbacks();
      OverlayShutdown();
      m_presenter.reset();
      PlatformWindow::Destroy(m_window);
      PlatformShutdown();
      EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "validation messages";
    }

    // One rebuilt frame and one presented image with the panel drawn into it; with a
    // texture, the frame also samples that texture, as a hovered slot's picture does.
    void Frame(ImTextureID sampled = ImTextureID())
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(18));
      OverlayDrawFrame(m_settings);
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(GetOverlayState().context);
      ImDrawList picture(ImGui::GetDrawListSharedData());
      if (sampled != ImTextureID() && ImGui::GetDrawData())
      {
        picture._ResetForNewFrame();
        picture.PushClipRectFullScreen();
        picture.AddImage(ImTextureRef(sampled), ImVec2(8.0f, 8.0f), ImVec2(56.0f, 40.0f));
        ImGui::GetDrawData()->AddDrawList(&picture);
      }
      ImGui::SetCurrentContext(previous);
      ASSERT_TRUE(m_presenter->BeginFrame());
      const VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
      const VkImage image = m_presenter->GetSwapchainImage();
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      const float clear[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
      Vulkan3D::BeginColourPass(cmd, m_presenter->GetSwapchainImageView(), m_presenter->GetExtent(), clear);
      OverlayRenderDrawData(cmd);
      Vulkan3D::EndColourPass(cmd);
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      m_presenter->MarkImagePresented();
      m_presenter->EndFrame();
    }

    // The thumbnail of a slot, asked for inside the panel's context as the panel does.
    const OverlayThumbnail* Thumbnail(const OverlaySaveSlot& slot)
    {
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(GetOverlayState().context);
      const OverlayThumbnail* thumbnail = OverlayThumbnailFor(slot);
      ImGui::SetCurrentContext(previous);
      return thumbnail;
    }

    PlatformWindow* m_window = nullptr;
    std::unique_ptr<CVulkanPresenter> m_presenter;
    uint32_t m_messagesBefore = 0;
    Util::Config::Node m_settings{ "Global" };
  };

  OverlaySaveSlot Slot(unsigned number, const std::filesystem::path& path, int64_t time)
  {
    OverlaySaveSlot slot;
    slot.slot = number;
    slot.exists = true;
    slot.path = path;
    slot.lastWriteTime = time;
    return slot;
  }
}

TEST_F(InGamePanelWindowTest, ThePanelStartsDrawsItsSlotsAndRestartsForANewSwapchain)
{
  ASSERT_TRUE(Open()) << PlatformLastError();
  CLogCapture log;
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  EXPECT_TRUE(log->Logged("Overlay: ready (640x480, "));
  EXPECT_TRUE(OverlayIsReady());
  EXPECT_FALSE(OverlayIsOpen());

  CTempDir dir;
  std::vector<OverlaySaveSlot> slots;
  for (unsigned n = 1; n <= 16; ++n)
  {
    OverlaySaveSlot slot;
    slot.slot = n;
    slot.isCurrent = n == 1;
    if (n <= 2)
      slot = Slot(n, WriteContainer(dir.Path(), n, uint8_t(n * 80)), 1000 + n);
    slots.push_back(slot);
  }
  int uses = 0;
  OverlaySetSlotCallbacks({ [&] { return slots; }, [&](unsigned, bool) { ++uses; } });
  m_settings.StoreAt<int>("UpscaleMode", 2);
  OverlaySetOpen(m_settings, true);
  EXPECT_TRUE(OverlayIsOpen());
  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_EQ(uses, 0);

  const OverlayThumbnail* thumbnail = Thumbnail(slots[0]);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->width, 48);
  EXPECT_EQ(thumbnail->height, 32);
  Frame();

  // A new swapchain restarts the back end: the panel stays open with its snapshot, every
  // thumbnail is freed.
  ASSERT_TRUE(m_presenter->RecreateSwapchain());
  m_settings.StoreAt<int>("UpscaleMode", 6);
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  EXPECT_TRUE(OverlayIsOpen());
  EXPECT_TRUE(GetOverlayState().thumbnails.empty());
  EXPECT_EQ(GetOverlayState().registrations, 0u);
  OverlayRestoreSettings(m_settings);
  EXPECT_EQ(m_settings["UpscaleMode"].ReadAs<int>(), 2);
  Frame();
  Frame();
}

TEST_F(InGamePanelWindowTest, ThePoolOf32SetsIsNeverOverdrawnAndRetiredThumbnailsAreFreedAfterTheirFrames)
{
  ASSERT_TRUE(Open()) << PlatformLastError();
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  OverlaySetOpen(m_settings, true);
  Frame();

  CTempDir dir;
  std::vector<std::filesystem::path> paths;
  for (unsigned n = 0; n < 40; ++n)
    paths.push_back(WriteContainer(dir.Path(), n, uint8_t(n * 6)));
  int made = 0;
  for (unsigned n = 0; n < 40; ++n)
    if (Thumbnail(Slot(n, paths[n], 1)))
      ++made;
  const uint32_t limit = kOverlayPoolSets - kOverlayAtlasReserve;
  EXPECT_EQ(uint32_t(made), limit);
  EXPECT_EQ(GetOverlayState().registrations, limit);
  // Drawing with a full pool still works.
  Frame();

  // The file of slot 0 changes: its old texture is retired but still counted, so the new
  // one finds no room; a failed attempt is not repeated for the same file.
  EXPECT_EQ(Thumbnail(Slot(0, paths[0], 2)), nullptr);
  EXPECT_GT(m_presenter->PendingReleases(), 0u);
  EXPECT_EQ(GetOverlayState().registrations, limit);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(m_presenter->PendingReleases(), 0u);
  EXPECT_EQ(GetOverlayState().registrations, limit - 1);
  EXPECT_EQ(Thumbnail(Slot(0, paths[0], 2)), nullptr);
  // The next change of the file is tried again and fits.
  EXPECT_NE(Thumbnail(Slot(0, paths[0], 3)), nullptr);
  EXPECT_EQ(GetOverlayState().registrations, limit);
  Frame();
}

// A thumbnail that a frame still in flight samples outlives any number of panel rebuilds
// without a frame shown: it leaves through the presenter's release queue once the frames
// that may read it have completed, and the validation layer sees nothing destroyed in use.
TEST_F(InGamePanelWindowTest, ARetiredThumbnailWaitsForTheFramesThatDrewItNotForPanelRebuilds)
{
  ASSERT_TRUE(Open()) << PlatformLastError();
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  OverlaySetOpen(m_settings, true);
  Frame();

  CTempDir dir;
  const std::filesystem::path path = WriteContainer(dir.Path(), 1, 90);
  const OverlayThumbnail* thumbnail = Thumbnail(Slot(1, path, 1));
  ASSERT_NE(thumbnail, nullptr);
  const ImTextureID texture = thumbnail->texture;
  const uint32_t registered = GetOverlayState().registrations;
  Frame(texture);

  // The save is written again: the old picture is retired while its frame may be in flight.
  ASSERT_NE(Thumbnail(Slot(1, path, 2)), nullptr);
  EXPECT_EQ(GetOverlayState().registrations, registered + 1);
  for (int i = 0; i < 6; ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(18));
    OverlayDrawFrame(m_settings);
  }
  EXPECT_GE(m_presenter->PendingReleases(), 2u) << "the set and the image wait in the release queue";
  EXPECT_EQ(GetOverlayState().registrations, registered + 1) << "freed by panel rebuilds alone";

  Frame();
  Frame();
  Frame();
  EXPECT_EQ(m_presenter->PendingReleases(), 0u);
  EXPECT_EQ(GetOverlayState().registrations, registered);
}

TEST_F(InGamePanelWindowTest, ALegacySaveOrAContainerWithoutAThumbnailShowsNothing)
{
  ASSERT_TRUE(Open()) << PlatformLastError();
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  CTempDir dir;
  const std::filesystem::path legacy = dir.Path() / "kboot.st1";
  WriteWholeFile(legacy.string(), "PK\x05\x06 not a container");
  const std::filesystem::path bare = dir.Path() / "kboot.zst2";
  ASSERT_TRUE(WriteZip(bare.string(), { { "state.bin", MakeImage(32, 1) } }));
  EXPECT_EQ(Thumbnail(Slot(1, legacy, 1)), nullptr);
  EXPECT_EQ(Thumbnail(Slot(2, bare, 1)), nullptr);
  EXPECT_EQ(GetOverlayState().registrations, 0u);
}

TEST_F(InGamePanelWindowTest, AQuickClickOnCloseBetweenTwoFramesClosesThePanel)
{
  ASSERT_TRUE(Open()) << PlatformLastError();
  ASSERT_TRUE(OverlayInit(m_presenter.get(), m_window, 1.0f));
  OverlaySetOpen(m_settings, true);
  Frame();
  Frame();
  // Where "Close" is: the third of the footer's buttons, the last items of the panel.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(GetOverlayState().context);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float frame = ImGui::GetFontSize() + 2.0f * style.FramePadding.y;
  const ImGuiWindow* panel = ImGui::FindWindowByName("Picture settings (live)##OverlayPanel");
  ASSERT_NE(panel, nullptr);
  const float x = panel->Pos.x + 26.0f + 2.0f * (110.0f + style.ItemSpacing.x) + 55.0f;
  const float y = panel->DC.CursorMaxPos.y - 0.5f * frame;
  ImGui::SetCurrentContext(previous);
  // Press and release queued together, both before the next frame: the state of the mouse
  // is never "down" when a frame looks.
  const SDL_WindowID id = SDL_GetWindowID(PlatformWindow::SdlWindow(m_window));
  SDL_Event events[3] = {};
  events[0].type = SDL_EVENT_MOUSE_MOTION;
  events[0].motion.windowID = id;
  events[0].motion.x = x;
  events[0].motion.y = y;
  for (int i = 1; i < 3; ++i)
  {
    events[i].type = i == 1 ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    events[i].button.windowID = id;
    events[i].button.button = SDL_BUTTON_LEFT;
    events[i].button.down = i == 1;
    events[i].button.x = x;
    events[i].button.y = y;
  }
  for (SDL_Event& event : events)
    ASSERT_TRUE(SDL_PushEvent(&event));
  for (int i = 0; i < 6 && OverlayIsOpen(); ++i)
    Frame();
  EXPECT_FALSE(OverlayIsOpen()) << "Close at " << x << "," << y;
}
