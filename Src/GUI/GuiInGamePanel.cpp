/*
 * Runs an ImGui overlay, with a context of its own, drawn into the game's Vulkan frames: a live
 * picture-settings panel and the stats readout. OverlayInit creates the context once and restarts
 * the Vulkan back end whenever the presenter's swapchain generation changes. OverlayDrawFrame
 * builds an ImGui frame only when a rebuild is due, and OverlayRenderDrawData records the last
 * built draw data into a command buffer. All state lives in the one OverlayState from
 * GetOverlayState, and entry points wrap their ImGui work in OverlayContextScope so the host's
 * current context is put back afterwards. Opening the panel snapshots the settings it can change,
 * so Cancel can restore them.
 */
#include "GUI/GuiInGamePanel.h"

#include "Core/Logger.h"
#include "GUI/GuiFonts.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiStatsReadout.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiVulkanBackend.h"
#include "GUI/GuiVideoSection.h"
#include "GUI/GuiWidgets.h"
#include "Inputs/PlatformMice.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanPresenter.h"

#include <SDL3/SDL.h>
#include <imgui_impl_vulkan.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace
{
  // The settings the panel can change; Cancel puts them back.
  const char* const kSnapshotKeys[] = {
    "CRTcolors",      "UpscaleMode",       "SindenBorder",  "SindenBorderWidth",        "SindenBorderBrightness",
    "WideScreen",     "PostFXAA",          "PostCRT",       "PostScanlines",            "PostScanlineIntensity",
    "PostMaskType",   "PostMaskScale",     "PostMaskIntensity", "PostGlow",             "PostGlowLevels",
    "PostGlowThreshold", "PostGain",       "GamepadSteeringSmoothing", "GamepadSteeringSensitivity",
    "ChaseCameraStabilizer",
  };

  // Given to the back end as its result callback; it only logs, so a failed call does not stop the
  // overlay.
  void CheckBackendResult(VkResult result)
  {
    if (result != VK_SUCCESS)
      LogError("Overlay: a Vulkan call of the interface library failed (%d).", static_cast<int>(result));
  }

  // Makes the overlay's context current and puts the previous one back on leaving.
  class OverlayContextScope
  {
  public:
    // The outer context is also recorded in state.previous for use while the scope is open.
    explicit OverlayContextScope(OverlayState& state) : m_previous(ImGui::GetCurrentContext())
    {
      state.previous = m_previous;
      ImGui::SetCurrentContext(state.context);
    }
    // Restores the outer context on every exit path, including the early returns in OverlayInit.
    ~OverlayContextScope() { ImGui::SetCurrentContext(m_previous); }
    OverlayContextScope(const OverlayContextScope&) = delete;
    OverlayContextScope& operator=(const OverlayContextScope&) = delete;

  private:
    ImGuiContext* m_previous;
  };

  // Runs only on the closed-to-open transition; the snapshot taken here is what Cancel restores.
  void BeginOpening(OverlayState& state, Util::Config::Node& settings)
  {
    OverlaySnapshotSettings(settings);
    // What was pressed while the panel was closed belongs to the game.
    state.events.Clear();
    // The next OverlayFeedInput then drops ImGui's held keys and buttons, so a key still down from
    // gameplay cannot act in the panel.
    state.clearInput = true;
    // Restarts the width-settling budget that DrawPanel spends.
    state.sizingRebuilds = 0;
  }

  void RemoveBackdropTexture(OverlayState& state)
  {
    if (state.backdropTexture != ImTextureID())
      OverlayUnregisterTexture(state.backdropTexture);
    state.backdropTexture = ImTextureID();
    // A zero generation can never equal a valid view's generation, so UpdateBackdrop registers
    // again on its next call.
    state.backdropGeneration = 0;
  }

  bool StartBackend(OverlayState& state)
  {
    CVulkanPresenter* presenter = state.presenter;
    if (!presenter || !presenter->GetDevice())
      return false;
    // At least 2 images are passed, whatever count the presenter reports.
    const uint32_t images = std::max<uint32_t>(2, presenter->GetSwapchainImageCount());
    const VkFormat format = presenter->GetSurfaceFormat();
    ImGui_ImplVulkan_InitInfo info = GuiVulkanBackendInfo(*presenter, kOverlayPoolSets, images, format, CheckBackendResult);
    return ImGui_ImplVulkan_Init(&info);
  }

  void CreateBackdropSampler(OverlayState& state)
  {
    // Created once; later calls keep the existing sampler until OverlayShutdown destroys it.
    if (state.backdropSampler || !state.presenter || !state.presenter->GetDevice())
      return;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // Linear filtering of the base level only, with clamped edges so samples near a border never
    // wrap to the opposite side.
    info.maxLod = 0.0f;
    if (vkCreateSampler(state.presenter->GetDevice(), &info, nullptr, &state.backdropSampler) != VK_SUCCESS)
    {
      // On failure the handle is reset, and UpdateBackdrop then never registers a backdrop, so the
      // glass is drawn without a picture.
      state.backdropSampler = VK_NULL_HANDLE;
      LogError("Overlay: could not create the frosted-backdrop sampler; panels use a plain tint.");
    }
  }

  double Seconds(uint64_t ns)
  {
    return static_cast<double>(ns) / 1e9;
  }
}

OverlayState& GetOverlayState()
{
  // A function-local static, created on first use and shared by every entry point.
  static OverlayState state;
  return state;
}

OverlayPanelPlace OverlayPanelPlacement(const ImVec2& workPos, const ImVec2& workSize, float scale, float wantedWidth,
                                        const ImVec2* readoutMax)
{
  constexpr float kMargin = 16.0f;
  constexpr float kGap = 12.0f;
  OverlayPanelPlace place;
  // The width is at least 430*scale or what the rows asked for, clamped between 340 and the work
  // width minus margins. A 1920x1080 work area at scale 1 gives 430 by (1080-32)*0.75 = 786 at
  // (16,16).
  const float widest = std::max(340.0f, workSize.x - 2.0f * kMargin);
  place.size.x = std::clamp(std::max(430.0f * scale, wantedWidth), 340.0f, widest);
  place.size.y = std::max(240.0f, (workSize.y - 2.0f * kMargin) * 0.75f);
  place.pos = ImVec2(workPos.x + kMargin, workPos.y + kMargin);
  if (!readoutMax)
    return place;
  const float right = workPos.x + workSize.x - kMargin;
  const float bottom = workPos.y + workSize.y - kMargin;
  // With the readout shown, the panel goes to its right if it fits, else below it if 240 of height
  // remain, else against the right edge. A readout ending at x=300 puts the panel at x=312.
  if (readoutMax->x + kGap + place.size.x <= right)
    place.pos.x = readoutMax->x + kGap;
  else if (readoutMax->y + kGap + 240.0f <= bottom)
  {
    place.pos.y = readoutMax->y + kGap;
    // Below the readout, the height is cut to the room left, but never below 240.
    place.size.y = std::max(240.0f, std::min(place.size.y, bottom - place.pos.y));
  }
  else
    // A window too small for both: against the right edge, over as little of it as can be.
    place.pos.x = std::max(workPos.x + kMargin, right - place.size.x);
  return place;
}

float OverlayFadeAlpha(double elapsedSeconds)
{
  if (elapsedSeconds < 0.0)
    return 0.0f;
  if (elapsedSeconds >= 0.12)
    return 1.0f;
  // A smoothstep over 0.12 s: at 0.06 s f=0.5 gives 0.5, and at 0.03 s f=0.25 gives 0.15625.
  const double f = elapsedSeconds / 0.12;
  return static_cast<float>(f * f * (3.0 - 2.0 * f));
}

bool OverlayRebuildDue(bool built, bool panel, bool readout, bool lastPanel, bool lastReadout, uint64_t now,
                       uint64_t lastRebuild)
{
  // A first build or any change in what is shown rebuilds at once, so opening and closing never
  // wait for the throttle.
  if (!built || panel != lastPanel || readout != lastReadout)
    return true;
  // Otherwise rebuilds come at most once per kOverlayRebuildNs, and OverlayDrawFrame returns
  // without building in between.
  return now - lastRebuild > kOverlayRebuildNs;
}

bool OverlayInit(CVulkanPresenter* presenter, PlatformWindow* window, float scale)
{
  OverlayState& state = GetOverlayState();
  state.scale = scale;
  state.presenter = presenter;
  state.window = window;
  if (state.ready)
  {
    // A repeat call on the same swapchain only refreshes scale, presenter and window.
    if (state.backend == 1 && presenter && presenter->GetSwapchainGeneration() == state.swapchainGeneration)
      return true;
    // A new swapchain: the back end starts again, the context and what it holds stay.
    OverlayContextScope scope(state);
    // Textures registered with the old back end are released before it shuts down; the context,
    // fonts and style survive.
    RemoveBackdropTexture(state);
    OverlayReleaseThumbnails(true);
    OverlayReleaseUploader();
    if (state.backend == 1)
      ImGui_ImplVulkan_Shutdown();
    state.backend = 0;
    state.ready = false;
    state.built = false;
    state.drawDataReady = false;
  }

  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (!state.context)
  {
    IMGUI_CHECKVERSION();
    state.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(state.context);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    GuiApplyTheme();
    SelectInterfaceFont(io, scale);
    // Style sizes scale only above 1.05, while the base font size always follows scale.
    if (scale > 1.05f)
      ImGui::GetStyle().ScaleAllSizes(scale);
    ImGui::GetStyle().FontSizeBase = 18.0f * scale;
  }
  else
    ImGui::SetCurrentContext(state.context);
  state.previous = previous;

  if (!StartBackend(state))
  {
    LogError("Overlay: the ImGui Vulkan backend could not be initialised. The in-game panel is unavailable.");
    // On failure the context stays but ready remains false, so opening and drawing are refused
    // until a later OverlayInit succeeds.
    ImGui::SetCurrentContext(previous);
    return false;
  }
  // backend 1 marks the Vulkan back end as running; the release paths and OverlayRenderDrawData
  // check it.
  state.backend = 1;
  state.ready = true;
  state.registrations = 0;
  // An input failure is logged but not fatal: the panel still draws, it just receives no events.
  if (!state.events.Start())
    LogError("Overlay: SDL's event queue cannot be watched (%s); the in-game panel hears no input.", SDL_GetError());
  // Kept so the next OverlayInit can tell whether the swapchain changed.
  state.swapchainGeneration = presenter->GetSwapchainGeneration();
  CreateBackdropSampler(state);
  if (!OverlayCreateUploader())
    LogError("Overlay: the save thumbnail uploader could not be created; hover previews are disabled.");
  const VkExtent2D extent = presenter->GetExtent();
  LogInfo("Overlay: ready (%ux%u, %u swapchain image(s), scale %.2f).", extent.width, extent.height,
          std::max<uint32_t>(2, presenter->GetSwapchainImageCount()), static_cast<double>(scale));
  ImGui::SetCurrentContext(previous);
  return true;
}

void OverlayShutdown()
{
  OverlayState& state = GetOverlayState();
  // There is nothing to release if initialisation never got as far as creating a context.
  if (!state.ready && !state.context)
    return;
  {
    OverlayContextScope scope(state);
    // Back-end resources are released inside the overlay's context, before the context itself is
    // destroyed.
    if (state.ready && state.backend == 1)
    {
      RemoveBackdropTexture(state);
      OverlayReleaseThumbnails(true);
      ImGui_ImplVulkan_Shutdown();
      OverlayReleaseUploader();
    }
    state.ready = false;
    state.backend = 0;
  }
  state.events.Stop();
  state.input = PanelInputState();
  // The context is destroyed after the scope has closed, so the host's context is current again at
  // this point.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(state.context);
  state.context = nullptr;
  ImGui::SetCurrentContext(previous == state.context ? nullptr : previous);
  state.open = false;
  state.snapshotTaken = false;
  state.snapshot.clear();
  state.backdropTexture = ImTextureID();
  state.backdropGeneration = 0;
  state.registrations = 0;
  state.built = state.drawDataReady = false;
  state.windowPlaced = false;
  state.fadeSet = false;
  state.fadeStart = -1.0;
  // The sampler is destroyed only while a device is still reachable; the handle is cleared either
  // way.
  if (state.backdropSampler && state.presenter && state.presenter->GetDevice())
    vkDestroySampler(state.presenter->GetDevice(), state.backdropSampler, nullptr);
  state.backdropSampler = VK_NULL_HANDLE;
}

void OverlaySetOpen(Util::Config::Node& settings, bool open)
{
  OverlayState& state = GetOverlayState();
  // Opening needs a ready back end, and a request for the state already in effect does nothing, so
  // the snapshot is never retaken while open.
  if ((open && !state.ready) || state.open == open)
    return;
  if (open)
    BeginOpening(state, settings);
  else
    state.saveFailure.clear();
  state.open = open;
}

void OverlayToggle(Util::Config::Node& settings)
{
  OverlayState& state = GetOverlayState();
  // Unlike OverlaySetOpen, a toggle can still close a panel after ready has gone false.
  if (!state.open && !state.ready)
    return;
  if (!state.open)
    BeginOpening(state, settings);
  else
    state.saveFailure.clear();
  state.open = !state.open;
}

bool OverlayIsOpen()
{
  const OverlayState& state = GetOverlayState();
  // Both flags are required, because open can stay set after a failed re-init has cleared ready.
  return state.open && state.ready;
}

bool OverlayIsReady()
{
  return GetOverlayState().ready;
}

void OverlaySetBackdropSource(OverlayBackdropSource source)
{
  GetOverlayState().backdropSource = std::move(source);
}

void OverlaySnapshotSettings(const Util::Config::Node& settings)
{
  OverlayState& state = GetOverlayState();
  state.snapshot.clear();
  // Every key gets an entry; an absent or valueless key gets an empty node, which restore skips,
  // so that setting keeps whatever the panel gave it.
  for (const char* key : kSnapshotKeys)
  {
    const Util::Config::Node* node = settings.Find(key);
    if (node && node->HasValue())
      state.snapshot.emplace_back(key, *node);
    else
      state.snapshot.emplace_back(key, Util::Config::Node(key));
  }
  state.snapshotTaken = true;
}

void OverlayRestoreSettings(Util::Config::Node& settings)
{
  OverlayState& state = GetOverlayState();
  if (!state.snapshotTaken)
    return;
  for (const auto& [key, node] : state.snapshot)
  {
    if (!node.HasValue())
      continue;
    Util::Config::Node* target = settings.Find(key);
    // A key removed while the panel was open is created again, so Cancel still puts its value
    // back.
    if (!target)
      target = &settings.AddPath(key);
    target->AssignValue(node.GetValue()->Duplicate());
  }
}

void OverlayFeedInput()
{
  OverlayState& state = GetOverlayState();
  ImGuiIO& io = ImGui::GetIO();
  int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
  PlatformWindow::GetSize(state.window, width, height);
  PlatformWindow::GetSizeInPixels(state.window, pixelWidth, pixelHeight);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // Framebuffer scale is pixel size over logical size: 2560x1440 pixels in a 1280x720 window gives
  // 2. Unknown sizes fall back to 1.
  if (width > 0 && height > 0 && pixelWidth > 0 && pixelHeight > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixelWidth) / static_cast<float>(width),
                                        static_cast<float>(pixelHeight) / static_cast<float>(height));
  else
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  const uint64_t now = PlatformTicksNs();
  // The first frame assumes 60 Hz. Later deltas are clamped to 1 µs..0.1 s, so the gaps between
  // throttled rebuilds or after a hidden stretch cannot leap animations forward.
  io.DeltaTime = state.lastFrameNs == 0 ? 1.0f / 60.0f
                                        : std::clamp(static_cast<float>(Seconds(now - state.lastFrameNs)), 1e-6f, 0.1f);
  state.lastFrameNs = now;

  // Clearing happens before the queued events are fed in, so events taken this frame still count.
  if (state.clearInput)
  {
    io.ClearInputKeys();
    io.ClearInputMouse();
    state.input = PanelInputState();
    state.clearInput = false;
  }
  SDL_Window* sdlWindow = PlatformWindow::SdlWindow(state.window);
  // Window id 0 is passed when no SDL window is known.
  const SDL_WindowID windowId = sdlWindow ? SDL_GetWindowID(sdlWindow) : 0;
  PanelFeedEvents(io, state.events.Take(), windowId, state.open, state.input);
}

bool OverlayAnimatedButton(const char* label, const ImVec2& size)
{
  return AnimatedButton(label, size);
}

namespace
{
  void UpdateBackdrop(OverlayState& state)
  {
    OverlayBackdropView view;
    if (state.backdropSource)
      view = state.backdropSource(state.frameCounter);
    // All of back end, sampler, view and generation are needed before a backdrop texture is
    // registered.
    if (state.backend == 1 && state.backdropSampler && view.view && view.generation)
    {
      // An unchanged generation keeps the registered texture, so a steady frame costs no
      // registration.
      if (state.backdropTexture != ImTextureID() && state.backdropGeneration == view.generation)
        return;
      RemoveBackdropTexture(state);
      state.backdropTexture = OverlayRegisterTexture(state.backdropSampler, reinterpret_cast<VkImageView>(view.view));
      // A failed registration leaves generation 0, so the next frame tries again.
      state.backdropGeneration = state.backdropTexture != ImTextureID() ? view.generation : 0;
      return;
    }
    // Without a usable view the old texture is dropped, so a stale image view is never sampled.
    RemoveBackdropTexture(state);
  }

  // The picture sections of the settings pages, in their in-game form.
  void DrawPictureSections(Util::Config::Node& settings);

  // The frosted glass sits in a window of its own behind the panel: painted inside the panel
  // it would cover the title bar, which the panel's Begin has already drawn.
  void DrawPanelGlass(OverlayState& state, float alpha)
  {
    ImGui::SetNextWindowPos(state.panelPos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(state.panelSize, ImGuiCond_Always);
    // Made just before the panel and never focused, it stays right below it, above the
    // readout (whose windows ImGui keeps at the back).
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##OverlayPanelGlass", nullptr, flags))
    {
      const ImVec2 topLeft = state.panelPos;
      const ImVec2 bottomRight(topLeft.x + state.panelSize.x, topLeft.y + state.panelSize.y);
      // With frosted glass off, an empty texture id is passed, so the rounded panel is drawn
      // without the backdrop.
      DrawRoundedPanel(ImGui::GetWindowDrawList(), state.frostedGlass ? state.backdropTexture : ImTextureID(), topLeft,
                       bottomRight, ImGui::GetStyle().WindowRounding, 0, alpha);
    }
    ImGui::End();
  }

  bool DrawPanel(OverlayState& state, Util::Config::Node& settings, float alpha, bool& cancel)
  {
    const float s = state.scale;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The readout is drawn first in the frame, so its place is this frame's.
    const ImGuiWindow* readout = ImGui::FindWindowByName("##StatsOsd");
    ImVec2 readoutMax;
    // Active is true only for a window submitted this frame, so a readout that is hidden does not
    // push the panel aside.
    const bool readoutShown = readout && readout->Active && StatsOsdIsVisible();
    if (readoutShown)
      readoutMax = ImVec2(readout->Pos.x + readout->Size.x, readout->Pos.y + readout->Size.y);
    const OverlayPanelPlace place =
      OverlayPanelPlacement(viewport->WorkPos, viewport->WorkSize, s, state.wantedWidth, readoutShown ? &readoutMax : nullptr);
    // The computed place is forced only when it shifts by more than half a pixel; otherwise
    // FirstUseEver keeps whatever the player dragged or resized.
    const bool moved = !state.windowPlaced || std::fabs(place.pos.x - state.placedPos.x) > 0.5f ||
                       std::fabs(place.pos.y - state.placedPos.y) > 0.5f ||
                       std::fabs(place.size.x - state.placedSize.x) > 0.5f ||
                       std::fabs(place.size.y - state.placedSize.y) > 0.5f;
    if (moved)
    {
      state.panelPos = state.placedPos = place.pos;
      state.panelSize = state.placedSize = place.size;
    }
    const bool classic = GuiThemeIsClassic();
    if (!classic)
      DrawPanelGlass(state, alpha);
    ImGui::SetNextWindowPos(state.panelPos, moved ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(state.panelSize, moved ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
    // These minimums match the 340x240 floors in OverlayPanelPlacement.
    ImGui::SetNextWindowSizeConstraints(ImVec2(340.0f, 240.0f), ImVec2(FLT_MAX, FLT_MAX));
    state.windowPlaced = true;
    ImVec2 padding = ImGui::GetStyle().WindowPadding;
    if (!classic)
    {
      // A transparent background lets the glass window drawn just before show through.
      ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
      padding = ImVec2(26.0f * s, 22.0f * s);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    bool apply = false;
    if (ImGui::Begin(TranslateUi("画面设置（实时）##OverlayPanel"), nullptr, ImGuiWindowFlags_NoCollapse))
    {
      // Read back after Begin so the glass follows any move or resize by the player on the next
      // frame.
      state.panelPos = ImGui::GetWindowPos();
      state.panelSize = ImGui::GetWindowSize();
      // Reserves two frame heights plus the wrapped save error for the footer; the body child's
      // negative height takes the rest.
      const float footer = 2.0f * ImGui::GetFrameHeightWithSpacing() + OverlaySaveFailureHeight(ImGui::GetContentRegionAvail().x);
      ImGui::BeginChild("OverlayBody", ImVec2(0.0f, -footer), ImGuiChildFlags_None,
                        classic ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoBackground);
      // What the rows wanted last frame (ImGui measures a window's contents as it ends).
      const float rowsWanted = std::max(ImGui::GetCurrentWindow()->ContentSizeIdeal.x, GuiWantedRowWidth());
      GuiResetWantedRowWidth();
      DrawPictureSections(settings);
      ImGui::Spacing();
      OverlayDrawSaveSlots();
      ImGui::EndChild();
      // A few rebuilds after opening settle the width; rows sized from the room they get
      // would otherwise keep asking for more.
      if (state.sizingRebuilds < 12 && rowsWanted > 0.0f)
      {
        ++state.sizingRebuilds;
        const ImGuiStyle& style = ImGui::GetStyle();
        // wantedWidth only grows: rows asking 600 with padding 26, scrollbar 14 and border 1 give
        // ceil(600+52+14+2) = 668.
        const float wanted = std::ceil(rowsWanted + 2.0f * padding.x + style.ScrollbarSize + 2.0f * style.WindowBorderSize);
        if (wanted > state.wantedWidth + 0.5f)
          state.wantedWidth = wanted;
      }
      ImGui::Separator();
      OverlayDrawSaveFailure(ImGui::GetContentRegionAvail().x);
      const ImVec2 button(110.0f * s, 0.0f);
      apply = OverlayAnimatedButton("应用##OverlayApply", button);
      ImGui::SameLine();
      cancel = OverlayAnimatedButton("取消##OverlayCancel", button);
      ImGui::SameLine();
      if (OverlayAnimatedButton("关闭##OverlayClose", button))
      {
        // Close keeps the changes without setting apply, so OverlayDrawFrame returns false and
        // logs nothing for it.
        state.open = false;
        state.saveFailure.clear();
      }
    }
    ImGui::End();
    // Pops the padding and alpha vars; the colour is popped only where it was pushed.
    ImGui::PopStyleVar(2);
    if (!classic)
      ImGui::PopStyleColor();
    return apply;
  }
}

bool OverlayDrawFrame(Util::Config::Node& settings)
{
  OverlayState& state = GetOverlayState();
  const bool panel = state.open && state.ready;
  const bool readout = state.ready && StatsOsdIsVisible();
  // With nothing to show, no frame is built; OverlayRenderDrawData makes the same check before
  // recording.
  if (!panel && !readout)
    return false;
  const uint64_t now = PlatformTicksNs();
  if (!OverlayRebuildDue(state.built, panel, readout, state.lastPanel, state.lastReadout, now, state.lastRebuildNs))
    return false;
  state.lastRebuildNs = now;
  state.lastPanel = panel;
  state.lastReadout = readout;

  OverlayContextScope scope(state);
  ++state.frameCounter;
  UpdateBackdrop(state);
  // A missing key counts as frosted glass on, matching the fallback ReadTierSettings uses.
  state.frostedGlass = settings.Find("UiFrostedGlass") ? settings.At("UiFrostedGlass").ReadAsOr<bool>(true) : true;
  // A session started without the settings window has not set the interface language yet.
  if (const Util::Config::Node* language = settings.Find("UiLanguage"); language && language->HasValue())
    SetUiLanguage(language->ReadAsOr<int>(0) == 1);

  // Order matters: the back end starts its frame, then size, time and input are fed, and only then
  // does NewFrame read them.
  ImGui_ImplVulkan_NewFrame();
  OverlayFeedInput();
  ImGui::NewFrame();
  // The readout is submitted before the panel so DrawPanel can find its window within the same
  // frame.
  StatsOsdDraw(settings);

  float alpha = 1.0f;
  if (panel)
  {
    // The fade start is taken on the first frame the panel shows and reset while hidden, so each
    // opening fades in again.
    if (!state.fadeSet)
    {
      state.fadeSet = true;
      state.fadeStart = Seconds(now);
    }
    alpha = OverlayFadeAlpha(Seconds(now) - state.fadeStart);
  }
  else
  {
    state.fadeSet = false;
    state.fadeStart = -1.0;
  }

  bool apply = false;
  bool cancel = false;
  if (panel)
    apply = DrawPanel(state, settings, alpha, cancel);
  // Cancel restores the snapshot and closes; Apply only closes, keeping the changes.
  if (cancel)
  {
    OverlayRestoreSettings(settings);
    state.open = false;
  }
  if (apply)
    state.open = false;
  if (cancel || apply)
    state.saveFailure.clear();

  // Render runs on every built frame, so the draw data OverlayRenderDrawData records is always the
  // latest one.
  ImGui::Render();
  state.drawDataReady = true;
  state.built = true;
  if (apply)
  {
    LogInfo("Overlay: settings applied from the in-game panel.");
    // Only Apply returns true, which tells the caller to act on the changed settings.
    return true;
  }
  return false;
}

void OverlayRenderDrawData(VkCommandBuffer commandBuffer)
{
  OverlayState& state = GetOverlayState();
  // Draw data must come from a running back end and a frame built since OverlayInit or
  // OverlayShutdown cleared drawDataReady.
  if (state.backend != 1 || !state.drawDataReady || !state.context)
    return;
  const bool panel = state.open && state.ready;
  const bool readout = state.ready && StatsOsdIsVisible();
  if (!panel && !readout)
    return;
  OverlayContextScope scope(state);
  ImDrawData* data = ImGui::GetDrawData();
  // Recording is skipped when the frame holds no vertices.
  if (data && data->TotalVtxCount > 0)
    ImGui_ImplVulkan_RenderDrawData(data, commandBuffer);
}

void OverlayPostSaveFailure(Util::Config::Node& settings, const std::string& text)
{
  // Posting a failure opens the panel when it can; if the overlay is not ready, open stays false
  // and the message is dropped.
  OverlaySetOpen(settings, true);
  OverlayState& state = GetOverlayState();
  if (state.open)
    state.saveFailure = text;
}

float OverlaySaveFailureHeight(float wrapWidth)
{
  const std::string& text = GetOverlayState().saveFailure;
  if (text.empty())
    return 0.0f;
  // One item spacing is added so the footer reserve matches what OverlayDrawSaveFailure takes up.
  return ImGui::CalcTextSize(text.c_str(), nullptr, false, wrapWidth).y + ImGui::GetStyle().ItemSpacing.y;
}

void OverlayDrawSaveFailure(float wrapWidth)
{
  const std::string& text = GetOverlayState().saveFailure;
  if (text.empty())
    return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrapWidth);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.45f, 0.3f, 1.0f));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

bool OverlayWantsBackdrop()
{
  const OverlayState& state = GetOverlayState();
  // True only while the open panel shows frosted glass through a running back end with a
  // non-classic theme, the same conditions under which the glass window samples the backdrop.
  return state.open && state.frostedGlass && state.backend == 1 && !GuiThemeIsClassic();
}

namespace
{
  void DrawPictureSections(Util::Config::Node& settings)
  {
    // Each section is drawn in its in-game form, passing true for the flag.
    GuiUpscaleSection(settings, true);
    GuiVideoSection(settings, true);
    GuiHdTextureSection(settings, true);
  }
}
