#include "GUI/GuiInGamePanel.h"

#include "Core/Logger.h"
#include "GUI/GuiFonts.h"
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

  // The keys the panel hears: ImGui's key, the Windows virtual-key code that indexes the
  // down flags, and the scancode SDL reports it under.
  struct PanelKey
  {
    ImGuiKey key;
    int virtualKey;
    SDL_Scancode scancode;
  };
  const PanelKey kPanelKeys[] = {
    {ImGuiKey_Tab, 0x09, SDL_SCANCODE_TAB},
    {ImGuiKey_LeftArrow, 0x25, SDL_SCANCODE_LEFT},
    {ImGuiKey_RightArrow, 0x27, SDL_SCANCODE_RIGHT},
    {ImGuiKey_UpArrow, 0x26, SDL_SCANCODE_UP},
    {ImGuiKey_DownArrow, 0x28, SDL_SCANCODE_DOWN},
    {ImGuiKey_PageUp, 0x21, SDL_SCANCODE_PAGEUP},
    {ImGuiKey_PageDown, 0x22, SDL_SCANCODE_PAGEDOWN},
    {ImGuiKey_Home, 0x24, SDL_SCANCODE_HOME},
    {ImGuiKey_End, 0x23, SDL_SCANCODE_END},
    {ImGuiKey_Insert, 0x2D, SDL_SCANCODE_INSERT},
    {ImGuiKey_Delete, 0x2E, SDL_SCANCODE_DELETE},
    {ImGuiKey_Backspace, 0x08, SDL_SCANCODE_BACKSPACE},
    {ImGuiKey_Space, 0x20, SDL_SCANCODE_SPACE},
    {ImGuiKey_Enter, 0x0D, SDL_SCANCODE_RETURN},
    {ImGuiKey_Escape, 0x1B, SDL_SCANCODE_ESCAPE},
    {ImGuiKey_A, 'A', SDL_SCANCODE_A},
    {ImGuiKey_C, 'C', SDL_SCANCODE_C},
    {ImGuiKey_V, 'V', SDL_SCANCODE_V},
    {ImGuiKey_X, 'X', SDL_SCANCODE_X},
    {ImGuiKey_Z, 'Z', SDL_SCANCODE_Z},
    {ImGuiKey_0, '0', SDL_SCANCODE_0},
    {ImGuiKey_1, '1', SDL_SCANCODE_1},
    {ImGuiKey_2, '2', SDL_SCANCODE_2},
    {ImGuiKey_3, '3', SDL_SCANCODE_3},
    {ImGuiKey_4, '4', SDL_SCANCODE_4},
    {ImGuiKey_5, '5', SDL_SCANCODE_5},
    {ImGuiKey_6, '6', SDL_SCANCODE_6},
    {ImGuiKey_7, '7', SDL_SCANCODE_7},
    {ImGuiKey_8, '8', SDL_SCANCODE_8},
    {ImGuiKey_9, '9', SDL_SCANCODE_9},
    {ImGuiKey_Keypad0, 0x60, SDL_SCANCODE_KP_0},
    {ImGuiKey_Keypad1, 0x61, SDL_SCANCODE_KP_1},
    {ImGuiKey_Keypad2, 0x62, SDL_SCANCODE_KP_2},
    {ImGuiKey_Keypad3, 0x63, SDL_SCANCODE_KP_3},
    {ImGuiKey_Keypad4, 0x64, SDL_SCANCODE_KP_4},
    {ImGuiKey_Keypad5, 0x65, SDL_SCANCODE_KP_5},
    {ImGuiKey_Keypad6, 0x66, SDL_SCANCODE_KP_6},
    {ImGuiKey_Keypad7, 0x67, SDL_SCANCODE_KP_7},
    {ImGuiKey_Keypad8, 0x68, SDL_SCANCODE_KP_8},
    {ImGuiKey_Keypad9, 0x69, SDL_SCANCODE_KP_9},
    {ImGuiKey_KeypadDecimal, 0x6E, SDL_SCANCODE_KP_PERIOD},
    {ImGuiKey_KeypadSubtract, 0x6D, SDL_SCANCODE_KP_MINUS},
    {ImGuiKey_Minus, 0xBD, SDL_SCANCODE_MINUS},
    {ImGuiKey_Period, 0xBE, SDL_SCANCODE_PERIOD},
    {ImGuiKey_Comma, 0xBC, SDL_SCANCODE_COMMA},
  };
  static_assert(sizeof(kPanelKeys) / sizeof(kPanelKeys[0]) == 45);

  void CheckBackendResult(VkResult result)
  {
    if (result != VK_SUCCESS)
      LogError("Overlay: a Vulkan call of the interface library failed (%d).", static_cast<int>(result));
  }

  // Makes the overlay's context current and puts the previous one back on leaving.
  class OverlayContextScope
  {
  public:
    explicit OverlayContextScope(OverlayState& state) : m_previous(ImGui::GetCurrentContext())
    {
      state.previous = m_previous;
      ImGui::SetCurrentContext(state.context);
    }
    ~OverlayContextScope() { ImGui::SetCurrentContext(m_previous); }
    OverlayContextScope(const OverlayContextScope&) = delete;
    OverlayContextScope& operator=(const OverlayContextScope&) = delete;

  private:
    ImGuiContext* m_previous;
  };

  void BeginOpening(OverlayState& state, Util::Config::Node& settings)
  {
    OverlaySnapshotSettings(settings);
    std::fill(std::begin(state.keyDown), std::end(state.keyDown), false);
    std::fill(std::begin(state.mouseDown), std::end(state.mouseDown), false);
    state.lastMouseX = state.lastMouseY = -1.0f;
  }

  void RemoveBackdropTexture(OverlayState& state)
  {
    if (state.backdropTexture != ImTextureID())
      OverlayUnregisterTexture(state.backdropTexture);
    state.backdropTexture = ImTextureID();
    state.backdropGeneration = 0;
  }

  bool StartBackend(OverlayState& state)
  {
    CVulkanPresenter* presenter = state.presenter;
    if (!presenter || !presenter->GetDevice())
      return false;
    const uint32_t images = std::max<uint32_t>(2, presenter->GetSwapchainImageCount());
    const VkFormat format = presenter->GetSurfaceFormat();
    ImGui_ImplVulkan_InitInfo info = GuiVulkanBackendInfo(*presenter, kOverlayPoolSets, images, format, CheckBackendResult);
    return ImGui_ImplVulkan_Init(&info);
  }

  void CreateBackdropSampler(OverlayState& state)
  {
    if (state.backdropSampler || !state.presenter || !state.presenter->GetDevice())
      return;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = 0.0f;
    if (vkCreateSampler(state.presenter->GetDevice(), &info, nullptr, &state.backdropSampler) != VK_SUCCESS)
    {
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
  static OverlayState state;
  return state;
}

float OverlayFadeAlpha(double elapsedSeconds)
{
  if (elapsedSeconds < 0.0)
    return 0.0f;
  if (elapsedSeconds >= 0.12)
    return 1.0f;
  const double f = elapsedSeconds / 0.12;
  return static_cast<float>(f * f * (3.0 - 2.0 * f));
}

bool OverlayRebuildDue(bool built, bool panel, bool readout, bool lastPanel, bool lastReadout, uint64_t now,
                       uint64_t lastRebuild)
{
  if (!built || panel != lastPanel || readout != lastReadout)
    return true;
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
    if (state.backend == 1 && presenter && presenter->GetSwapchainGeneration() == state.swapchainGeneration)
      return true;
    // A new swapchain: the back end starts again, the context and what it holds stay.
    OverlayContextScope scope(state);
    OverlayReleaseThumbnails(true);
    RemoveBackdropTexture(state);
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
    ImGui::SetCurrentContext(previous);
    return false;
  }
  state.backend = 1;
  state.ready = true;
  state.registrations = 0;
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
  if (!state.ready && !state.context)
    return;
  {
    OverlayContextScope scope(state);
    if (state.ready && state.backend == 1)
    {
      OverlayReleaseThumbnails(true);
      RemoveBackdropTexture(state);
      ImGui_ImplVulkan_Shutdown();
      OverlayReleaseUploader();
    }
    state.ready = false;
    state.backend = 0;
  }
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
  if (state.backdropSampler && state.presenter && state.presenter->GetDevice())
    vkDestroySampler(state.presenter->GetDevice(), state.backdropSampler, nullptr);
  state.backdropSampler = VK_NULL_HANDLE;
}

void OverlaySetOpen(Util::Config::Node& settings, bool open)
{
  OverlayState& state = GetOverlayState();
  if ((open && !state.ready) || state.open == open)
    return;
  if (open)
    BeginOpening(state, settings);
  state.open = open;
}

void OverlayToggle(Util::Config::Node& settings)
{
  OverlayState& state = GetOverlayState();
  if (!state.open && !state.ready)
    return;
  if (!state.open)
    BeginOpening(state, settings);
  state.open = !state.open;
}

bool OverlayIsOpen()
{
  const OverlayState& state = GetOverlayState();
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
  if (width > 0 && height > 0 && pixelWidth > 0 && pixelHeight > 0)
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(pixelWidth) / static_cast<float>(width),
                                        static_cast<float>(pixelHeight) / static_cast<float>(height));
  else
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  const uint64_t now = PlatformTicksNs();
  io.DeltaTime = state.lastFrameNs == 0 ? 1.0f / 60.0f
                                        : std::clamp(static_cast<float>(Seconds(now - state.lastFrameNs)), 1e-6f, 0.1f);
  state.lastFrameNs = now;

  SDL_Window* sdlWindow = PlatformWindow::SdlWindow(state.window);
  float screenX = 0.0f, screenY = 0.0f;
  const SDL_MouseButtonFlags buttons = SDL_GetGlobalMouseState(&screenX, &screenY);
  if (state.open)
  {
    // The wheel is what the platform layer gathered from this pass's events.
    const float wheel = PlatformGetMouseState().wheelY;
    if (wheel != 0.0f || std::isnan(wheel))
      io.AddMouseWheelEvent(0.0f, wheel);
  }
  int left = 0, top = 0;
  if (sdlWindow && SDL_GetWindowPosition(sdlWindow, &left, &top))
  {
    const float x = screenX - static_cast<float>(left);
    const float y = screenY - static_cast<float>(top);
    if (x != state.lastMouseX || y != state.lastMouseY)
    {
      io.AddMousePosEvent(x, y);
      state.lastMouseX = x;
      state.lastMouseY = y;
    }
  }
  const bool down[3] = {(buttons & SDL_BUTTON_LMASK) != 0, (buttons & SDL_BUTTON_RMASK) != 0,
                        (buttons & SDL_BUTTON_MMASK) != 0};
  for (int i = 0; i < 3; ++i)
    if (down[i] != state.mouseDown[i])
    {
      io.AddMouseButtonEvent(i, down[i]);
      state.mouseDown[i] = down[i];
    }

  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  auto held = [&](SDL_Scancode code) { return keys && static_cast<int>(code) < count && keys[code]; };
  io.AddKeyEvent(ImGuiMod_Ctrl, held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL));
  io.AddKeyEvent(ImGuiMod_Shift, held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT));
  io.AddKeyEvent(ImGuiMod_Alt, held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT));
  for (const PanelKey& key : kPanelKeys)
  {
    const bool isDown = held(key.scancode);
    if (isDown != state.keyDown[key.virtualKey])
    {
      io.AddKeyEvent(key.key, isDown);
      state.keyDown[key.virtualKey] = isDown;
    }
  }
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
    if (state.backend == 1 && state.backdropSampler && view.view && view.generation)
    {
      if (state.backdropTexture != ImTextureID() && state.backdropGeneration == view.generation)
        return;
      RemoveBackdropTexture(state);
      state.backdropTexture = OverlayRegisterTexture(state.backdropSampler, reinterpret_cast<VkImageView>(view.view));
      state.backdropGeneration = state.backdropTexture != ImTextureID() ? view.generation : 0;
      return;
    }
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
      DrawRoundedPanel(ImGui::GetWindowDrawList(), state.frostedGlass ? state.backdropTexture : ImTextureID(), topLeft,
                       bottomRight, ImGui::GetStyle().WindowRounding, 0, alpha);
    }
    ImGui::End();
  }

  bool DrawPanel(OverlayState& state, Util::Config::Node& settings, float alpha, bool& cancel)
  {
    const float s = state.scale;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (!state.windowPlaced)
    {
      state.panelPos = ImVec2(viewport->WorkPos.x + 16.0f, viewport->WorkPos.y + 16.0f);
      state.panelSize = ImVec2(430.0f * s, (viewport->WorkSize.y - 32.0f) * 0.75f);
    }
    const bool classic = GuiThemeIsClassic();
    if (!classic)
      DrawPanelGlass(state, alpha);
    ImGui::SetNextWindowPos(state.panelPos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(state.panelSize, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(340.0f, 240.0f), ImVec2(FLT_MAX, FLT_MAX));
    state.windowPlaced = true;
    ImVec2 padding = ImGui::GetStyle().WindowPadding;
    if (!classic)
    {
      ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
      padding = ImVec2(26.0f * s, 22.0f * s);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
    bool apply = false;
    if (ImGui::Begin(TranslateUi("画面设置（实时）##OverlayPanel"), nullptr, ImGuiWindowFlags_NoCollapse))
    {
      state.panelPos = ImGui::GetWindowPos();
      state.panelSize = ImGui::GetWindowSize();
      const float footer = 2.0f * ImGui::GetFrameHeightWithSpacing();
      ImGui::BeginChild("OverlayBody", ImVec2(0.0f, -footer), ImGuiChildFlags_None,
                        classic ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoBackground);
      DrawPictureSections(settings);
      ImGui::Spacing();
      OverlayDrawSaveSlots();
      ImGui::EndChild();
      ImGui::Separator();
      const ImVec2 button(110.0f * s, 0.0f);
      apply = OverlayAnimatedButton("应用##OverlayApply", button);
      ImGui::SameLine();
      cancel = OverlayAnimatedButton("取消##OverlayCancel", button);
      ImGui::SameLine();
      if (OverlayAnimatedButton("关闭##OverlayClose", button))
        state.open = false;
    }
    ImGui::End();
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
  OverlayFreeRetiredThumbnails();
  UpdateBackdrop(state);
  state.frostedGlass = settings.Find("UiFrostedGlass") ? settings.At("UiFrostedGlass").ReadAsOr<bool>(true) : true;

  ImGui_ImplVulkan_NewFrame();
  OverlayFeedInput();
  ImGui::NewFrame();
  StatsOsdDraw(settings);

  float alpha = 1.0f;
  if (panel)
  {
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
  if (cancel)
  {
    OverlayRestoreSettings(settings);
    state.open = false;
  }
  if (apply)
    state.open = false;

  ImGui::Render();
  state.drawDataReady = true;
  state.built = true;
  if (apply)
  {
    LogInfo("Overlay: settings applied from the in-game panel.");
    return true;
  }
  return false;
}

void OverlayRenderDrawData(VkCommandBuffer commandBuffer)
{
  OverlayState& state = GetOverlayState();
  if (state.backend != 1 || !state.drawDataReady || !state.context)
    return;
  const bool panel = state.open && state.ready;
  const bool readout = state.ready && StatsOsdIsVisible();
  if (!panel && !readout)
    return;
  OverlayContextScope scope(state);
  ImDrawData* data = ImGui::GetDrawData();
  if (data && data->TotalVtxCount > 0)
    ImGui_ImplVulkan_RenderDrawData(data, commandBuffer);
}

bool OverlayWantsBackdrop()
{
  const OverlayState& state = GetOverlayState();
  return state.open && state.frostedGlass && state.backend == 1 && !GuiThemeIsClassic();
}

namespace
{
  void DrawPictureSections(Util::Config::Node& settings)
  {
    GuiUpscaleSection(settings, true);
    GuiVideoSection(settings, true);
    GuiHdTextureSection(settings, true);
  }
}
