/*
 * Adapts the session loop's ISessionHost calls to the platform window, the audio output functions,
 * the game's outputs and the adapters in the shared SessionServices record. Every host method
 * reads that record at call time, and a missing adapter turns its call into a no-op or a neutral
 * answer. Lumenforge builds the host over SessionSettings and installs the begin/end frame bracket
 * as the game-screen hooks. It then runs one CSessionLoop and removes the hooks only after the
 * loop is destroyed. The overlay methods wire the installed overlay into the 2D renderer's hooks,
 * and ShutdownOverlay must undo that wiring.
 */
#include "Session/GameSessionHost.h"

#include "Core/Config.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"
#include "Games/Game.h"
#include "Inputs/Outputs.h"
#include "OSD/PlatformWindow.h"
#include "Session/Displays.h"
#include "Session/SessionClock.h"
#include "Session/SessionLoop.h"
#include "Session/SettingsWindowHooks.h"
#include "Session/SessionOverlay.h"
#include "Session/SessionRenderers.h"
#include "Session/GameScreen.h"
#include "Session/Startup.h"
#include "Inputs/Inputs.h"
#include "Render/Vulkan2D.h"
#include "Render/Vulkan3D.h"
#include "Render/VulkanPresenter.h"
#include "Session/StartupSplash.h"
#include "Session/WindowModes.h"
#include "Vozar3/IEmulator.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Mpeg/CustomMusic.h"

#include "Vozar3/FrameHooks.h"

#include <algorithm>
#include <cmath>

// One process-wide record that the launch writes before a session. The host holds a reference to
// it, so each host method sees adapters installed or cleared later.
SessionServices& GameSessionServices()
{
  static SessionServices services;
  return services;
}

// Returned by reference so the launch can assign the pointer; Lumenforge refuses to run while it
// is null.
Util::Config::Node*& SessionSettings()
{
  static Util::Config::Node* settings = nullptr;
  return settings;
}

bool SessionBeginGameScreenFrame()
{
  // Without a presenter the frame is reported drawable, so the board still runs its frame.
  ISessionPresenter* presenter = GameSessionServices().presenter;
  return presenter ? presenter->BeginFrame() : true;
}

void SessionEndGameScreenFrame()
{
  SessionServices& services = GameSessionServices();
  if (services.presenter)
    services.presenter->EndFrame();
  // Runs after EndFrame, so the window appears with a presented picture. Clearing the flag before
  // Show makes this block run once, until the launch sets the flag again.
  if (services.showOnFirstPresent && services.window)
  {
    // A window that stays hidden until its first frame never flashes an empty one.
    services.showOnFirstPresent = false;
    PlatformWindow::Show(services.window);
    if (services.raiseOnShow)
      PlatformWindow::Raise(services.window);
    LogInfo("Window: shown once the first frame had been presented.");
  }
  // The present is stamped after EndFrame and after any show, so the time covers the completed
  // present.
  NoteGamePresent(SessionTicksNs());
}

// Divides drawable pixels by window units. If the desktop density is above 1 and the window size
// scaled by it exceeds the reported drawable size, the scaled size wins: a 1280-unit window at
// density 2.0 reporting 1280 pixels gives 2560 / 1280 = 2.0. A drawable under 16 pixels either way
// falls back to the window width, giving 1.0. A non-positive size also yields 1.0.
float GetWindowPixelScale()
{
  PlatformWindow* window = GameSessionServices().window;
  int w = 0, h = 0, pw = 0, ph = 0;
  PlatformWindow::GetSize(window, w, h);
  PlatformWindow::GetSizeInPixels(window, pw, ph);
  PlatformDisplayMode desktop;
  if (PlatformGetDesktopDisplayMode(PlatformWindow::DisplayId(window), desktop) && desktop.pixelDensity > 1.0f && w > 0 && h > 0)
  {
    const int ew = int(std::lround(w * double(desktop.pixelDensity))), eh = int(std::lround(h * double(desktop.pixelDensity)));
    if (ew > pw || eh > ph)
    {
      pw = ew;
      ph = eh;
    }
  }
  if (pw < 16 || ph < 16)
    pw = w;
  if (w <= 0 || h <= 0 || pw <= 0)
    return 1.0f;
  return float(pw) / float(w);
}

// Game and config are kept by reference, so the caller keeps them alive as long as the host is.
CGameSessionHost::CGameSessionHost(const Game& game, CInputs* inputs, COutputs* outputs, const Util::Config::Node& config)
  : m_game(game), m_inputs(inputs), m_outputs(outputs), m_config(config), m_services(GameSessionServices())
{
}

void CGameSessionHost::SetTitle(const std::string& title) { PlatformWindow::SetTitle(m_services.window, title); }
void CGameSessionHost::SetWindowSize(unsigned width, unsigned height)
{
  // Fitted before the window is placed, so that centring uses the size it will have.
  FitWindowToDisplay(m_config, m_services.window, width, height);
  PlatformWindow::SetSize(m_services.window, int(width), int(height));
}
// Without an explicit position, the window is centred on the display the settings choose; the
// configured index is turned into a platform display id first.
void CGameSessionHost::PlaceWindow(bool positioned, int x, int y)
{
  if (positioned)
    PlatformWindow::SetPosition(m_services.window, x, y);
  else
    PlatformWindow::CenterOnDisplay(m_services.window, PlatformDisplayIdAt(GetConfiguredDisplay(m_config)));
}
void CGameSessionHost::SetBordered(bool bordered) { PlatformWindow::SetBordered(m_services.window, bordered); }
void CGameSessionHost::SetMouseGrab(bool grab) { PlatformWindow::SetMouseGrab(m_services.window, grab); }
void CGameSessionHost::SetMouseVisible(bool visible)
{
  if (m_services.inputs)
    m_services.inputs->SetMouseVisible(visible);
}
float CGameSessionHost::WindowPixelScale() { return GetWindowPixelScale(); }
// The display scale is held to the range 1.0 to 2.5: a 3.0 display reports 2.5, and a 0.75 display
// reports 1.0.
float CGameSessionHost::InterfaceDpiScale()
{
  const float scale = PlatformGetDisplayScale(PlatformWindow::DisplayId(m_services.window));
  return std::clamp(scale, 1.0f, 2.5f);
}
double CGameSessionHost::CurrentDisplayHz()
{
  PlatformDisplayMode mode;
  return PlatformWindow::GetCurrentDisplayMode(m_services.window, mode) ? double(mode.refreshHz) : 0.0;
}
int CGameSessionHost::ConfiguredDisplay() { return GetConfiguredDisplay(m_config); }
bool CGameSessionHost::DisplayOffersArcadeMode(int displayIndex)
{
  return FindExclusiveArcadeMode(57.5242f, displayIndex, nullptr, true);
}
int CGameSessionHost::HighestDisplayRate(int displayIndex) { return HighestDisplayRefreshRate(displayIndex); }
// The display choice takes the settings mutably, so the const node held here is cast. Lumenforge
// builds the host over the non-const SessionSettings node.
int CGameSessionHost::SelectExclusiveMode()
{
  return SelectDisplayAndExclusiveMode(const_cast<Util::Config::Node&>(m_config));
}
// The qualified name reaches the free function, which this member hides. That function gets the
// window and presenter from the shared services.
int CGameSessionHost::ApplyWindowMode(GameScreenGeometry& geometry, bool keepAspect, bool fullScreen, int& exclusiveKind)
{
  return ::ApplyWindowMode(const_cast<Util::Config::Node&>(m_config), m_services.window, m_services.presenter, geometry,
                           keepAspect, fullScreen, exclusiveKind);
}
bool CGameSessionHost::ShowStartupArtwork()
{
  return m_services.window && ShowStartupSplash(*m_services.window, true);
}
void CGameSessionHost::CloseStartupArtwork() { CloseStartupSplash(); }
bool CGameSessionHost::HasPresenter() { return m_services.presenter != nullptr; }
// With no presenter, nothing waits on presents, and WaitForPresent reports false.
bool CGameSessionHost::WaitsOnPresents() { return m_services.presenter && m_services.presenter->WaitsOnPresents(); }
bool CGameSessionHost::WaitForPresent(uint64_t timeoutNs)
{
  return m_services.presenter && m_services.presenter->WaitForPresent(timeoutNs);
}
// The renderer calls answer 0, or do nothing, when no renderer adapter is installed.
int CGameSessionHost::CreateRenderers(const GameScreenGeometry& geometry, int upscaleMode)
{
  return m_services.renderers ? m_services.renderers->Create(geometry, upscaleMode) : 0;
}
int CGameSessionHost::InitRenderers(const GameScreenGeometry& geometry, int upscaleMode)
{
  return m_services.renderers ? m_services.renderers->Init(geometry, upscaleMode) : 0;
}
void CGameSessionHost::AttachRenderers(IEmulator* emulator)
{
  if (m_services.renderers)
    m_services.renderers->Attach(emulator);
}
void CGameSessionHost::DestroyRenderers()
{
  if (m_services.renderers)
    m_services.renderers->Destroy();
}
uint32_t CGameSessionHost::RendererCutsInLastFrame() { return m_services.renderers ? m_services.renderers->CutsInLastFrame() : 0; }
uint32_t CGameSessionHost::RendererDrawCount() { return m_services.renderers ? m_services.renderers->DrawCount() : 0; }
uint64_t CGameSessionHost::RendererCutTotal() { return m_services.renderers ? m_services.renderers->CutTotal() : 0; }
void CGameSessionHost::RequestHDTextureReload()
{
  if (m_services.renderers)
    m_services.renderers->RequestHDTextureReload();
}
void CGameSessionHost::SetAudioGame(int audioType, const std::string& recordingName)
{
  AudioOutputSetGameAudioType(audioType);
  AudioOutputSetRecordingName(recordingName);
}
int CGameSessionHost::OpenAudio() { return AudioOutputOpen(m_config); }
void CGameSessionHost::CloseAudio() { AudioOutputClose(); }
void CGameSessionHost::SetAudioEnabled(bool enabled) { AudioOutputSetEnabled(enabled); }
void CGameSessionHost::ResetAudioBuffer() { AudioOutputResetBuffer(); }
void CGameSessionHost::AudioRunCounts(unsigned& underruns, unsigned& overruns)
{
  AudioOutputGetRunCounts(&underruns, &overruns);
}
void CGameSessionHost::LoadCustomMusic()
{
  ::LoadCustomMusic(MusicXmlPath, m_game);
}
// The emulator is dereferenced whenever inputs or outputs exist, so it must be non-null in that
// case.
void CGameSessionHost::AttachInputsAndOutputs(IEmulator* emulator)
{
  if (m_inputs)
    emulator->AttachInputs(m_inputs);
  if (m_outputs)
    emulator->AttachOutputs(m_outputs);
}
void CGameSessionHost::LogJoystickCalibration()
{
  if (m_services.inputs)
    m_services.inputs->LogJoystickCalibration();
}
// With no input adapter, only quit events are drained, and the result is false once a quit was
// seen, matching Poll's meaning. The picture geometry is divided by the pixel scale into window
// units: at scale 2.0, an xOffset of 320 becomes 160. A scale that is zero, negative or NaN counts
// as 1.0, since the negated comparison also catches NaN.
bool CGameSessionHost::PollInputs(const GameScreenGeometry& g, float scale)
{
  if (!m_services.inputs)
    return !PlatformDrainQuitEvents();
  if (!(scale > 0.0f))
    scale = 1.0f;
  auto units = [scale](unsigned value) { return int(std::lround(double(value) / double(scale))); };
  return m_services.inputs->Poll(units(g.xOffset), units(g.yOffset), units(g.width), units(g.height));
}
void CGameSessionHost::RepollGameInputs()
{
  if (m_services.inputs)
    m_services.inputs->RepollGameInputs();
}
void CGameSessionHost::RepollGunInputs()
{
  if (m_services.inputs)
    m_services.inputs->RepollGunInputs();
}
void CGameSessionHost::UpdateCrosshairs(const GameScreenGeometry& geometry, float scale)
{
  if (m_services.inputs)
    m_services.inputs->UpdateCrosshairs(geometry, scale);
}
bool CGameSessionHost::HotkeyPressed(SessionHotkey key) { return m_services.inputs && m_services.inputs->Pressed(key); }
void CGameSessionHost::SetPauseOutput(bool paused)
{
  if (m_outputs)
    m_outputs->SetValue(0, paused ? 1 : 0);
}
void CGameSessionHost::RequestScreenshot(const std::string& path)
{
  if (m_services.presenter)
    m_services.presenter->RequestScreenshot(path);
}
void CGameSessionHost::RequestSaveThumbnail(const std::string& path, unsigned width, unsigned height)
{
  if (m_services.presenter)
    m_services.presenter->RequestSaveThumbnail(path, width, height);
}
bool CGameSessionHost::CapturesNeedFrames()
{
  return m_services.presenter && m_services.presenter->CapturesNeedFrames();
}
// With no presenter nothing is being written, so the wait succeeds at once.
bool CGameSessionHost::WaitForCaptureWriter(uint64_t timeoutNs)
{
  return !m_services.presenter || m_services.presenter->WaitForCaptureWriter(timeoutNs);
}
uint64_t CGameSessionHost::Now() { return SessionTicksNs(); }
void CGameSessionHost::WaitUntil(uint64_t tick) { WaitUntilNs(tick); }

ISessionOverlay* CGameSessionHost::Overlay()
{
  return InstalledSessionOverlay();
}

// Needs both an installed overlay and a presenter, and a failed overlay Init returns before any
// hook is set. The 2D hooks are installed only when the renderer adapter is a CSessionRenderers
// with a 2D renderer. The hooks capture the overlay and the renderers by raw pointer, so
// ShutdownOverlay must run before either of them is destroyed.
bool CGameSessionHost::InitOverlay(float scale)
{
  ISessionOverlay* overlay = InstalledSessionOverlay();
  CVulkanPresenter* presenter = GamePresenter();
  if (!overlay || !presenter)
    return false;
  if (!overlay->Init(presenter, m_services.window, scale))
    return false;
  if (auto* renderers = dynamic_cast<CSessionRenderers*>(m_services.renderers); renderers && renderers->Render2D())
  {
    Vulkan3D::CVulkan2D* render2D = renderers->Render2D();
    render2D->OverlayDrawHook = [overlay](VkCommandBuffer cmd) { overlay->RenderDrawData(cmd); };
    render2D->BackdropWantedHook = [overlay] { return overlay->WantsBackdrop(); };
    // The source re-reads Render2D on every call instead of capturing render2D, so a replaced 2D
    // renderer is followed. With no 2D renderer, it returns a default view.
    overlay->SetBackdropSource([renderers](uint64_t) {
      OverlayBackdropView backdrop;
      if (Vulkan3D::CVulkan2D* current = renderers->Render2D())
      {
        backdrop.view = current->Backdrop().FrostView();
        backdrop.generation = current->Backdrop().Generation();
      }
      return backdrop;
    });
  }
  overlay->StatsSetWindow(m_services.window);
  overlay->StatsSetRenderer(0);
  overlay->StatsSetGpuName(presenter->GetDeviceName().c_str());
  return true;
}

// The hooks are cleared before the overlay shuts down, so the 2D renderer never draws through a
// shut overlay. The backdrop source is dropped last, and the method also works with no overlay
// installed.
void CGameSessionHost::ShutdownOverlay()
{
  ISessionOverlay* overlay = InstalledSessionOverlay();
  if (auto* renderers = dynamic_cast<CSessionRenderers*>(m_services.renderers); renderers && renderers->Render2D())
  {
    renderers->Render2D()->OverlayDrawHook = nullptr;
    renderers->Render2D()->BackdropWantedHook = nullptr;
  }
  if (overlay)
  {
    overlay->Shutdown();
    overlay->SetBackdropSource(nullptr);
  }
}

// With a 3D renderer that reports an internal size, the stats show that internal size against the
// viewport. Otherwise the viewport is the render size and the swapchain extent is the output size.
// The 3D sample count becomes the factor: 4 samples give factor 4 and antiAliasing 2, while no 3D
// renderer gives 1 and 0.
void CGameSessionHost::UpdateStatsRenderInfo(const GameScreenGeometry& geometry)
{
  ISessionOverlay* overlay = InstalledSessionOverlay();
  CVulkanPresenter* presenter = GamePresenter();
  if (!overlay || !presenter)
    return;
  StatsOsdRenderInfo info;
  auto* renderers = dynamic_cast<CSessionRenderers*>(m_services.renderers);
  Vulkan3D::CVulkan3D* render3D = renderers ? renderers->Render3D() : nullptr;
  if (render3D && render3D->InternalWidth() && render3D->InternalHeight())
  {
    info.renderWidth = render3D->InternalWidth();
    info.renderHeight = render3D->InternalHeight();
    info.outputWidth = geometry.width;
    info.outputHeight = geometry.height;
  }
  else
  {
    info.renderWidth = geometry.width;
    info.renderHeight = geometry.height;
    info.outputWidth = presenter->GetExtent().width;
    info.outputHeight = presenter->GetExtent().height;
  }
  info.factor = render3D ? int32_t(render3D->Samples()) : 1;
  info.antiAliasing = info.factor > 1 ? 2 : 0;
  overlay->StatsSetRenderInfo(info);
}

void CGameSessionHost::SetOverlayActive(bool active)
{
  if (m_inputs)
    m_inputs->SetOverlayActive(active);
}

std::string CGameSessionHost::SettingsFilePath()
{
  return GetSettingsPath();
}

// Without SessionSettings set, it logs and returns LogError's result without touching the hooks.
int Lumenforge(const Game& game, ROMSet* romSet, IEmulator* emulator, CInputs* inputs, COutputs* outputs)
{
  Util::Config::Node* settings = SessionSettings();
  if (!settings)
    return LogError("Session: no session settings were given for '%s'.", game.name.c_str());
  CGameSessionHost host(game, inputs, outputs, *settings);
  SetGameScreenHooks(&SessionBeginGameScreenFrame, &SessionEndGameScreenFrame);
  int result;
  {
    // The loop lives in its own block, so it and everything it owns are gone before the frame
    // hooks are removed.
    CSessionLoop loop(*settings, host, emulator);
    const SettingsWindowHooks& settingsWindow = InstalledSettingsWindow();
    // The settings window's deferred save is taken only when that hook exists; otherwise an empty
    // name is passed.
    result = loop.Run(game, romSet, settingsWindow.takeDeferredSave ? settingsWindow.takeDeferredSave() : std::wstring());
  }
  SetGameScreenHooks(nullptr, nullptr);
  return result;
}
