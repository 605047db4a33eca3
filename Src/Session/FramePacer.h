#pragma once
// Decouples the board's fixed logic rate from the display: for every pass of the run loop
// it decides whether a logic step runs, which interpolation factor the picture uses and
// until when the loop waits before presenting. All time is integer nanoseconds of one
// monotonic clock.

#include <cstdint>

using PaceMode = int32_t;

constexpr PaceMode kPaceVrr1x = 0;
constexpr PaceMode kPaceAuto = 1;
constexpr PaceMode kPaceFixed = 2;
constexpr PaceMode kPaceVrr2x = 3;
constexpr PaceMode kPaceVrr3x = 4;
constexpr PaceMode kPaceVrr4x = 5;
constexpr PaceMode kPaceVrr8x = 6;

// One emulated frame: 1e9 / 17,384,000 = 57.52416014726185 Hz.
constexpr int64_t kLogicStepNs = 17'384'000;
constexpr double kLogicHz = 57.52416014726185;

const char* PaceModeName(PaceMode mode);
// Presents per logic step: 2, 3, 4 or 8 for the VRR multiples, 0 for the clock-driven modes.
int PaceModeSlots(PaceMode mode);

struct PaceSettings
{
  PaceMode mode = kPaceAuto;
  double fixedHz = 120.0;
  double panelHz = 0.0;
  bool vsync = true;
  bool throttle = true;
  bool interpolation = true;
  bool unlocked = false;
};

// The clock the pacer reads and the wait it uses before a present. Tests replace both
// with a clock of their own that the wait moves forward.
struct PacerClock
{
  uint64_t (*now)() = nullptr;
  void (*waitUntil)(uint64_t tick) = nullptr;
};

class FramePacer
{
public:
  FramePacer();
  explicit FramePacer(PacerClock clock);

  void Configure(const PaceSettings& settings, uint64_t now);
  bool Advance(uint64_t now);
  double AlphaAt(uint64_t now) const;
  uint64_t NextPresentDeadline(uint64_t now) const;
  void WaitForPresent(uint64_t now);
  void NotePresent(uint64_t now, double alpha);
  void SetSuspended(bool paused, uint64_t now);
  void SetPanelRefresh(double hz, uint64_t now);
  void SetPhaseLead(int64_t lead);

  int64_t PresentPeriod() const;
  double TargetPresentHz() const;
  double PresentsPerLogicFrame() const;
  bool InterpolationActive() const;
  void CopySlotWeights(float* out, int count) const;

  // Figures for the readout, the timing lines and the tests.
  const PaceSettings& Settings() const { return m_settings; }
  bool Suspended() const { return m_suspended; }
  int64_t Accumulator() const { return m_accumulator; }
  int64_t PhaseLead() const { return m_phaseLead; }
  double Alpha() const { return m_alpha; }
  int32_t SlotCount() const { return m_slotCount; }
  int32_t Slot() const { return m_slot; }
  int32_t LastPresentedSlot() const { return m_lastPresentedSlot; }
  bool RendererCut() const { return m_rendererCut; }
  void SetRendererCut(bool cut) { m_rendererCut = cut; }
  uint64_t NextPresentTick() const { return m_nextPresentTick; }
  uint64_t LogicSteps() const { return m_logicSteps; }
  uint64_t Presents() const { return m_presents; }
  uint64_t DroppedSteps() const { return m_droppedSteps; }
  double MeasuredLogicHz() const { return m_measuredLogicHz; }
  double MeasuredPresentHz() const { return m_measuredPresentHz; }

private:
  void UpdateSlotWeights();
  void UpdateLogicRate(uint64_t now);
  void ResetClocks(uint64_t now);
  uint64_t Now() const;
  void WaitUntil(uint64_t tick) const;

  PacerClock m_clock;
  PaceSettings m_settings;
  bool m_suspended = false;
  int64_t m_accumulator = 0;
  uint64_t m_lastAdvanceTick = 0;
  uint64_t m_nextPresentTick = 0;
  int64_t m_presentPeriod = 0;
  int64_t m_phaseLead = 0;
  double m_alpha = 1.0;
  int32_t m_slotCount = 0;
  int32_t m_slot = 0;
  int32_t m_lastPresentedSlot = 0;
  float m_slotWeights[8] = {};
  bool m_rendererCut = false;
  bool m_awaitingFirstPresent = false;
  bool m_resyncPending = false;
  uint64_t m_vrrBaseTick = 0;
  uint64_t m_presentsSinceBase = 0;
  uint64_t m_logicSteps = 0;
  uint64_t m_presents = 0;
  uint64_t m_droppedSteps = 0;
  uint64_t m_logicWindowStart = 0;
  uint32_t m_logicWindowSteps = 0;
  double m_measuredLogicHz = 0.0;
  uint64_t m_presentWindowStart = 0;
  uint32_t m_presentWindowPresents = 0;
  double m_measuredPresentHz = 0.0;
};

// TSLR_UNLOCK_LOGIC: present, not empty and not starting with '0'. Read once per process.
bool UnlockLogicFromEnvironment();
