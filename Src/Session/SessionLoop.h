#pragma once
// The per-game session: brings the board up for one game, runs it pass after pass (one
// paced present per pass) until the user leaves, and tears down what it built.

#include "Session/FramePacer.h"
#include "Session/LoadWatchdog.h"
#include "Session/SessionHost.h"
#include "Session/SessionOverlay.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }
class IEmulator;
class ISessionOverlay;
struct Game;
struct ROMSet;

struct SessionPauseState
{
  bool paused = false;
  bool pausedByOverlay = false;
};

struct DeferredStateLoad
{
  std::string path;
  uint64_t threshold = 0;
  bool startupArtworkShown = false;
};

// The result text of a finished benchmark, posted to the settings window afterwards.
std::string& BenchmarkResultText();

// One element of a sorted sample list at quantile q (0 for an empty list).
uint64_t SamplePercentile(const std::vector<uint64_t>& sorted, double q);
// The text without blanks and tabs at its ends, lower-cased.
std::string TrimLower(std::string text);

class CSessionLoop
{
public:
  CSessionLoop(Util::Config::Node& config, ISessionHost& host, IEmulator* emulator);
  ~CSessionLoop();

  // 0 when the user left (exit key, window closed, benchmark end), 1 when the set-up or a
  // full-screen switch failed. ROMSet may be null when the game is already loaded.
  int Run(const Game& game, ROMSet* romSet, std::wstring deferredSave = {});

  // For tests: one pass at a time.
  int SetUp(const Game& game, ROMSet* romSet, std::wstring deferredSave = {});
  bool Pass();  // false once the session should end
  int Exit();
  int FailureTeardown();

  const FramePacer& Pacer() const { return m_pacer; }
  const SessionPauseState& PauseState() const { return m_pause; }
  uint64_t EmulatedFrames() const { return m_frames; }
  const GameScreenGeometry& Geometry() const { return m_geometry; }
  const std::string& BaseTitle() const { return m_baseTitle; }
  bool FullScreenFailed() const { return m_fullScreenFailed; }

private:
  void HoldBoard();
  void FinishCaptures();
  void PauseForAction(bool& didPause);
  void ResumeAfterAction(bool didPause);
  // Unmutes the output unless a benchmark runs, which stays muted to its end.
  void UnmuteAudio();
  void SetPaused(bool paused);
  PaceSettings BuildPaceSettings(PaceMode mode, double panel);
  void EvaluatePacing(uint64_t now);
  void StepAndPresent();
  void PhaseCalibration(uint64_t deadline);
  void PeriodicLines(uint64_t now);
  void FrameTimingReport(uint64_t now);
  void HotkeysGroup1();
  void HotkeysGroup2();
  bool ToggleFullScreen();
  void TestTriggers(bool stepped);
  void BenchmarkMeasure();
  void DeferredLoad();
  void LogSetupLines();
  void UpdateTitleRate(uint64_t now);
  bool Pressed(SessionHotkey key) { return m_host.HotkeyPressed(key); }
  void PrintVolume(const char* what, int value);
  void SetUpOverlay();
  void OverlayPass();
  // A failed save of the panel's settings is shown in the panel.
  void TellOverlaySave(const Util::Config::IniSaveResult& result);
  // Saves the panel's changes; while another copy holds the settings file the save waits
  // across passes, the game and the panel drawn meanwhile.
  void SaveOverlayChanges();
  void FeedStatistics();
  void PanelFollowUp();
  void UseSlot(unsigned slot, bool save);
  void ShutdownOverlay();

  Util::Config::Node& m_config;
  ISessionHost& m_host;
  IEmulator* m_emulator;
  const Game* m_game = nullptr;

  SessionPauseState m_pause;
  DeferredStateLoad m_deferred;
  uint64_t m_frames = 0;
  bool m_quit = false;
  bool m_fullScreenFailed = false;
  std::string m_baseTitle;
  GameScreenGeometry m_geometry;
  int m_exclusiveKind = 0;
  int m_upscaleMode = 0;
  bool m_renderersMade = false;
  bool m_audioOpen = false;

  // The in-game panel and readout; null when there are none in this session.
  ISessionOverlay* m_overlay = nullptr;
  bool m_lastPanelOpen = false;
  bool m_cadenceNoticeShown = false;
  // The panel's keys as the game started: a save writes only what the player changed.
  OverlaySettingsBaseline m_overlayBaseline;
  CWaitingSettingsSave m_panelSave;

  FramePacer m_pacer;
  PaceMode m_appliedMode = kPaceAuto;
  int m_appliedFixed = 0;
  bool m_appliedInterpolation = false;
  uint64_t m_lastPanelUpdate = 0;
  int m_calibrationLeft = 0;
  int64_t m_calibrationSum = 0;
  int64_t m_calibrationSamples = 0;
  bool m_steppedThisPass = false;

  // Benchmark.
  bool m_benchmark = false;
  int m_benchmarkSeconds = 10;
  uint64_t m_benchFirstStep = 0;
  uint64_t m_benchStart = 0;
  uint64_t m_benchFrames = 0;

  // Test triggers.
  int m_overlayCountdown = -1;
  uint64_t m_screenshotFrame = 0;
  uint64_t m_saveFrame = 0;
  int m_saveSlot = -1;
  bool m_screenshotFired = false;
  bool m_saveFired = false;
  uint64_t m_setupTick = 0;

  // Diagnostics.
  bool m_frameTiming = false;
  uint64_t m_nextSummary = 0;
  uint64_t m_simTime = 0, m_renderTime = 0, m_renders = 0, m_subTime = 0, m_subCount = 0;
  uint64_t m_uiTime = 0, m_runTime = 0, m_pollToRender = 0, m_pollToPresent = 0, m_timedPasses = 0, m_timedPresents = 0;
  uint64_t m_presentWaited = 0, m_presentConfirmed = 0, m_presentLate = 0;
  uint64_t m_nextTimingReport = 0;
  uint32_t m_titlePasses = 0;
  uint64_t m_titleStamp = 0;

  std::unique_ptr<LoadWatchdog> m_watchdog;
};

// The frame-timing switch and the present figures that the frame end updates.
bool& FrameTimingEnabled();
void NoteGamePresent(uint64_t tick);
uint64_t GamePresentCount();
uint64_t LastGamePresentTick();
