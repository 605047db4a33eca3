#pragma once
// The session's host over the real world: the game window through the platform layer, the
// audio output, the outputs, and the presenter, renderers and inputs through the small
// adapters that the launch hands over for the game (none of them may be missing: a missing
// one makes that part of the session do nothing).

#include "Session/SessionHost.h"

#include <cstdint>
#include <string>

class PlatformWindow;
class CInputs;
class COutputs;
class IEmulator;
struct Game;

class ISessionPresenter
{
public:
  virtual ~ISessionPresenter() = default;
  virtual bool WaitsOnPresents() = 0;
  virtual bool WaitForPresent(uint64_t timeoutNs) = 0;
  virtual void RequestScreenshot(const std::string& path) = 0;
  virtual void RequestSaveThumbnail(const std::string& path, unsigned width, unsigned height) = 0;
  // Captures that frames still have to copy out, and the wait for the file being written.
  virtual bool CapturesNeedFrames() = 0;
  virtual bool WaitForCaptureWriter(uint64_t timeoutNs) = 0;
  // Waits until the device is idle (before the window changes) and rebuilds the swapchain.
  virtual void WaitIdle() = 0;
  virtual bool RecreateSwapchain() = 0;
  // The frame bracket of every presented frame: false when it cannot be drawn; then
  // submission and present.
  virtual bool BeginFrame() = 0;
  virtual void EndFrame() = 0;
};

class ISessionRenderers
{
public:
  virtual ~ISessionRenderers() = default;
  virtual int Create(const GameScreenGeometry& geometry, int upscaleMode) = 0;
  virtual int Init(const GameScreenGeometry& geometry, int upscaleMode) = 0;
  virtual void Attach(IEmulator* emulator) = 0;
  virtual void Destroy() = 0;
  virtual uint32_t CutsInLastFrame() = 0;
  virtual uint32_t DrawCount() = 0;
  virtual uint64_t CutTotal() = 0;
  virtual void RequestHDTextureReload() = 0;
};

class ISessionInputs
{
public:
  virtual ~ISessionInputs() = default;
  // The picture in window units; false when the platform asked to quit.
  virtual bool Poll(int x, int y, int width, int height) = 0;
  virtual void RepollGameInputs() = 0;
  virtual void RepollGunInputs() = 0;
  virtual bool Pressed(SessionHotkey key) = 0;
  virtual void SetMouseVisible(bool visible) = 0;
  virtual void UpdateCrosshairs(const GameScreenGeometry& geometry, float scale) = 0;
  virtual void LogJoystickCalibration() = 0;
};

// What the launch sets for one game and clears at its teardown.
struct SessionServices
{
  PlatformWindow* window = nullptr;
  ISessionPresenter* presenter = nullptr;
  ISessionRenderers* renderers = nullptr;
  ISessionInputs* inputs = nullptr;
  // Show the hidden game window once its first frame has been presented (and raise it).
  bool showOnFirstPresent = false;
  bool raiseOnShow = false;
};
SessionServices& GameSessionServices();

// The frame bracket the board calls around every picture (installed by Lumenforge): the
// presenter's frame, and the window shown after its first present.
bool SessionBeginGameScreenFrame();
void SessionEndGameScreenFrame();
// Drawable pixels per window unit of the game window.
float GetWindowPixelScale();

class CGameSessionHost : public ISessionHost
{
public:
  CGameSessionHost(const Game& game, CInputs* inputs, COutputs* outputs, const Util::Config::Node& config);

  void SetTitle(const std::string& title) override;
  void SetWindowSize(unsigned width, unsigned height) override;
  void PlaceWindow(bool positioned, int x, int y) override;
  void SetBordered(bool bordered) override;
  void SetMouseGrab(bool grab) override;
  void SetMouseVisible(bool visible) override;
  float WindowPixelScale() override;
  float InterfaceDpiScale() override;
  double CurrentDisplayHz() override;
  int ConfiguredDisplay() override;
  bool DisplayOffersArcadeMode(int displayIndex) override;
  int HighestDisplayRate(int displayIndex) override;
  int SelectExclusiveMode() override;
  int ApplyWindowMode(GameScreenGeometry& geometry, bool keepAspect, bool fullScreen, int& exclusiveKind) override;
  bool ShowStartupArtwork() override;
  void CloseStartupArtwork() override;
  bool HasPresenter() override;
  bool WaitsOnPresents() override;
  bool WaitForPresent(uint64_t timeoutNs) override;
  int CreateRenderers(const GameScreenGeometry& geometry, int upscaleMode) override;
  int InitRenderers(const GameScreenGeometry& geometry, int upscaleMode) override;
  void AttachRenderers(IEmulator* emulator) override;
  void DestroyRenderers() override;
  uint32_t RendererCutsInLastFrame() override;
  uint32_t RendererDrawCount() override;
  uint64_t RendererCutTotal() override;
  void RequestHDTextureReload() override;
  void SetAudioGame(int audioType, const std::string& recordingName) override;
  int OpenAudio() override;
  void CloseAudio() override;
  void SetAudioEnabled(bool enabled) override;
  void ResetAudioBuffer() override;
  void AudioRunCounts(unsigned& underruns, unsigned& overruns) override;
  void LoadCustomMusic() override;
  void AttachInputsAndOutputs(IEmulator* emulator) override;
  void LogJoystickCalibration() override;
  bool PollInputs(const GameScreenGeometry& geometry, float pixelScale) override;
  void RepollGameInputs() override;
  void RepollGunInputs() override;
  void UpdateCrosshairs(const GameScreenGeometry& geometry, float scale) override;
  bool HotkeyPressed(SessionHotkey key) override;
  void SetPauseOutput(bool paused) override;
  void RequestScreenshot(const std::string& path) override;
  void RequestSaveThumbnail(const std::string& path, unsigned width, unsigned height) override;
  bool CapturesNeedFrames() override;
  bool WaitForCaptureWriter(uint64_t timeoutNs) override;
  uint64_t Now() override;
  void WaitUntil(uint64_t tick) override;
  ISessionOverlay* Overlay() override;
  bool InitOverlay(float scale) override;
  void ShutdownOverlay() override;
  void UpdateStatsRenderInfo(const GameScreenGeometry& geometry) override;
  void SetOverlayActive(bool active) override;
  std::string SettingsFilePath() override;

private:
  const Game& m_game;
  CInputs* m_inputs;
  COutputs* m_outputs;
  const Util::Config::Node& m_config;
  SessionServices& m_services;
};

// The per-game session (0: the user left; 1: the set-up or a full-screen switch failed).
int Lumenforge(const Game& game, struct ROMSet* romSet, IEmulator* emulator, CInputs* inputs, COutputs* outputs);
// The settings the running session reads; the launch sets it before Lumenforge.
Util::Config::Node*& SessionSettings();
