#pragma once
// Everything the run loop asks of the world around the board: the game window, the
// presenter, the renderers, the audio output, the inputs and outputs. The loop itself
// (set-up order, passes, pause model, hotkeys, saves, pacing, triggers) knows only this
// interface, so that it runs the same over the real window and in tests.

#include <cstdint>
#include <string>

namespace Util { namespace Config { class Node; } }
class IEmulator;
class ISessionOverlay;

// The interface inputs of the session, in catalogue order.
enum class SessionHotkey : int
{
  Exit,
  Reset,
  Pause,
  FullScreen,
  SaveState,
  ChangeSlot,
  LoadState,
  MusicVolUp,
  MusicVolDown,
  SoundVolUp,
  SoundVolDown,
  ClearNVRAM,
  SelectCrosshairs,
  ToggleFrameLimit,
  ScreenShot,
  ToggleOverlay,
  ToggleStatsOsd,
  ToggleVrr,
  ToggleHDTextures,
  ReloadHDTextures,
  Count
};

// The picture's place in the window and the window's size, in drawable pixels.
struct GameScreenGeometry
{
  unsigned xOffset = 0;
  unsigned yOffset = 0;
  unsigned width = 496;
  unsigned height = 384;
  unsigned windowWidth = 496;
  unsigned windowHeight = 384;
};

class ISessionHost
{
public:
  virtual ~ISessionHost() = default;

  // Window.
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetWindowSize(unsigned width, unsigned height) = 0;
  // Places the window at (x, y), or centres it on the configured display when unset.
  virtual void PlaceWindow(bool positioned, int x, int y) = 0;
  virtual void SetBordered(bool bordered) = 0;
  virtual void SetMouseGrab(bool grab) = 0;
  virtual void SetMouseVisible(bool visible) = 0;
  virtual float WindowPixelScale() = 0;
  virtual float InterfaceDpiScale() = 0;
  // The refresh rate of the game window's display mode, 0 when unknown.
  virtual double CurrentDisplayHz() = 0;
  virtual int ConfiguredDisplay() = 0;
  virtual bool DisplayOffersArcadeMode(int displayIndex) = 0;
  virtual int HighestDisplayRate(int displayIndex) = 0;
  // Exclusive-mode choice and the window mode (0 ok, 1 failure).
  virtual int SelectExclusiveMode() = 0;
  virtual int ApplyWindowMode(GameScreenGeometry& geometry, bool keepAspect, bool fullScreen, int& exclusiveKind) = 0;
  virtual bool ShowStartupArtwork() = 0;
  virtual void CloseStartupArtwork() = 0;

  // Presenter.
  virtual bool HasPresenter() = 0;
  virtual bool WaitsOnPresents() = 0;
  virtual bool WaitForPresent(uint64_t timeoutNs) = 0;

  // Renderers (0 ok); Attach hands them to the emulator again.
  virtual int CreateRenderers(const GameScreenGeometry& geometry, int upscaleMode) = 0;
  virtual int InitRenderers(const GameScreenGeometry& geometry, int upscaleMode) = 0;
  virtual void AttachRenderers(IEmulator* emulator) = 0;
  virtual void DestroyRenderers() = 0;
  virtual uint32_t RendererCutsInLastFrame() = 0;
  virtual uint32_t RendererDrawCount() = 0;
  virtual uint64_t RendererCutTotal() = 0;
  virtual void RequestHDTextureReload() = 0;

  // Audio output.
  virtual void SetAudioGame(int audioType, const std::string& recordingName) = 0;
  virtual int OpenAudio() = 0;
  virtual void CloseAudio() = 0;
  virtual void SetAudioEnabled(bool enabled) = 0;
  virtual void ResetAudioBuffer() = 0;
  virtual void AudioRunCounts(unsigned& underruns, unsigned& overruns) = 0;
  virtual void LoadCustomMusic() = 0;

  // Inputs and outputs.
  virtual void AttachInputsAndOutputs(IEmulator* emulator) = 0;
  virtual void LogJoystickCalibration() = 0;
  // False when the platform asked to quit (window closed).
  virtual bool PollInputs(const GameScreenGeometry& geometry, float pixelScale) = 0;
  virtual void RepollGameInputs() = 0;
  virtual void RepollGunInputs() = 0;
  virtual void UpdateCrosshairs(const GameScreenGeometry& geometry, float scale) = 0;
  virtual bool HotkeyPressed(SessionHotkey key) = 0;
  virtual void SetPauseOutput(bool paused) = 0;

  // Screenshots and thumbnails of the next composed frame.
  virtual void RequestScreenshot(const std::string& path) = 0;
  virtual void RequestSaveThumbnail(const std::string& path, unsigned width, unsigned height) = 0;
  // Captures asked for that frames still have to copy out; the wait (bounded) for the
  // capture writer's file.
  virtual bool CapturesNeedFrames() = 0;
  virtual bool WaitForCaptureWriter(uint64_t timeoutNs) = 0;

  // The clock of the session and the wait before a present.
  virtual uint64_t Now() = 0;
  virtual void WaitUntil(uint64_t tick) = 0;

  // The in-game panel and the statistics readout; a host without them runs the session as
  // after a failed panel start.
  virtual ISessionOverlay* Overlay() { return nullptr; }
  // Starts the panel on the presenter and the window, hooks it into the 2D renderer and gives
  // the readout the window and the device name; false when the panel is unavailable.
  virtual bool InitOverlay(float /*scale*/) { return false; }
  // Shuts the panel down and unhooks it from the 2D renderer.
  virtual void ShutdownOverlay() {}
  // Hands the render and output sizes to the readout.
  virtual void UpdateStatsRenderInfo(const GameScreenGeometry& /*geometry*/) {}
  // While the panel is open the game inputs stop polling.
  virtual void SetOverlayActive(bool /*active*/) {}
  // The path start-up resolved for the settings file.
  virtual std::string SettingsFilePath() { return {}; }
};
