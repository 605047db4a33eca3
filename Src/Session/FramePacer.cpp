/*
 * Implements the pacer's per-pass decisions with two schedules. In the clock-driven modes (vrr-1x,
 * auto, fixed), Advance fills an accumulator with elapsed time and runs one logic step per
 * kLogicStepNs, and presents follow a present period. In the VRR multiples, a slot counter that
 * only NotePresent moves picks slot 0 for the logic step, and deadlines sit on a grid that divides
 * each step evenly. Configure, and SetSuspended on resume, restart all clocks through ResetClocks,
 * and one-second windows give the measured logic and present rates.
 */
#include "Session/FramePacer.h"

#include "Core/Logger.h"
#include "Session/SessionClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

const char* PaceModeName(PaceMode mode)
{
  switch (mode)
  {
  case kPaceVrr1x: return "vrr-1x";
  case kPaceFixed: return "fixed";
  case kPaceVrr2x: return "vrr-2x";
  case kPaceVrr3x: return "vrr-3x";
  case kPaceVrr4x: return "vrr-4x";
  case kPaceVrr8x: return "vrr-8x";
  // kPaceAuto and any value outside the listed constants both print as auto.
  default: return "auto";
  }
}

int PaceModeSlots(PaceMode mode)
{
  switch (mode)
  {
  case kPaceVrr2x: return 2;
  case kPaceVrr3x: return 3;
  case kPaceVrr4x: return 4;
  case kPaceVrr8x: return 8;
  // vrr-1x, fixed, auto and unknown modes give 0, which selects the accumulator and present-period
  // schedule instead of slots.
  default: return 0;
  }
}

bool UnlockLogicFromEnvironment()
{
  // Evaluated once, on the first call; changing the variable later in the process has no effect.
  static const bool unlocked = [] {
    const char* value = std::getenv("TSLR_UNLOCK_LOGIC");
    return value && value[0] != '\0' && value[0] != '0';
  }();
  return unlocked;
}

FramePacer::FramePacer() : FramePacer(PacerClock { &SessionTicksNs, &WaitUntilNs }) {}

FramePacer::FramePacer(PacerClock clock) : m_clock(clock) {}

uint64_t FramePacer::Now() const
{
  // A PacerClock with a null now pointer falls back to the session clock, so a test may replace
  // only the wait.
  return m_clock.now ? m_clock.now() : SessionTicksNs();
}

void FramePacer::WaitUntil(uint64_t tick) const
{
  if (m_clock.waitUntil)
    m_clock.waitUntil(tick);
  else
    WaitUntilNs(tick);
}

double FramePacer::TargetPresentHz() const
{
  // Examples: vrr-2x gives 2 x 57.524 = 115.048 Hz; fixed with fixedHz 0 gives 60; auto gives
  // panelHz, for example 144, or 60 while no panel rate is known.
  const PaceMode mode = m_settings.mode;
  if (mode == kPaceVrr1x)
    return kLogicHz;
  if (mode == kPaceFixed)
    return m_settings.fixedHz > 1.0 ? m_settings.fixedHz : 60.0;
  if (const int slots = PaceModeSlots(mode))
    return slots * kLogicHz;
  return m_settings.panelHz > 1.0 ? m_settings.panelHz : 60.0;
}

void FramePacer::UpdateSlotWeights()
{
  m_slotCount = PaceModeSlots(m_settings.mode);
  // Slot i gets weight i / n, the fraction of the step already shown; for n = 4 that is 0, 0.25,
  // 0.5, 0.75, and unused entries stay 1.0.
  for (int i = 0; i < 8; ++i)
    m_slotWeights[i] = i < m_slotCount ? float(i) / float(m_slotCount) : 1.0f;
  const double target = TargetPresentHz();
  // Rounded to whole nanoseconds: 60 Hz gives 16,666,667.
  m_presentPeriod = target > 1.0 ? int64_t(std::llround(1e9 / target)) : 0;
}

int64_t FramePacer::PresentPeriod() const
{
  // Slot modes divide the logic step instead, truncating: 3 slots give 17,384,000 / 3 = 5,794,666
  // ns.
  return m_slotCount > 0 ? kLogicStepNs / m_slotCount : m_presentPeriod;
}

bool FramePacer::InterpolationActive() const
{
  return m_settings.interpolation && m_settings.mode != kPaceVrr1x && !m_suspended;
}

void FramePacer::ResetClocks(uint64_t now)
{
  // Starting with a full step makes the first clock-driven Advance run a step at once instead of
  // after a step of waiting.
  m_accumulator = kLogicStepNs;
  m_alpha = 1.0;
  m_lastAdvanceTick = m_nextPresentTick = m_logicWindowStart = m_presentWindowStart = m_vrrBaseTick = now;
  m_logicWindowSteps = m_presentWindowPresents = 0;
  m_slot = 0;
  m_presentsSinceBase = 0;
  m_rendererCut = false;
  m_awaitingFirstPresent = true;
}

void FramePacer::Configure(const PaceSettings& settings, uint64_t now)
{
  m_settings = settings;
  // A lead set against the old period could exceed the new one, so it is cleared and must be set
  // again.
  m_phaseLead = 0;
  UpdateSlotWeights();
  LogInfo("Pace: mode %s, logic %.5f Hz, target %.3f Hz, panel %.3f Hz, vsync %d, interpolation %d.",
          PaceModeName(m_settings.mode), kLogicHz, TargetPresentHz(), m_settings.panelHz, m_settings.vsync ? 1 : 0,
          InterpolationActive() ? 1 : 0);
  if (m_slotCount > 0)
  {
    char list[128] = {};
    int written = 0;
    // The loop stops once fewer than 8 bytes remain; eight weights of about six characters each
    // fit well inside 128.
    for (int i = 0; i < m_slotCount && written + 8 < int(sizeof(list)); ++i)
    {
      const int n = std::snprintf(list + written, sizeof(list) - size_t(written), "%s%.3f", i ? " " : "",
                                  double(m_slotWeights[i]));
      if (n < 0)
        break;
      written += n;
    }
    LogInfo("Pace: %d presents per emulated frame, slot weights [%s]; slot 0 runs the simulation.", m_slotCount, list);
  }
  ResetClocks(now);
}

void FramePacer::UpdateLogicRate(uint64_t now)
{
  if (m_logicWindowStart == 0)
    m_logicWindowStart = now;
  // One-second window: 58 steps over 1.008 s gives 58 x 1e9 / 1.008e9 = 57.54 Hz.
  if (now > m_logicWindowStart && now - m_logicWindowStart >= 1'000'000'000ull)
  {
    m_measuredLogicHz = double(m_logicWindowSteps) * 1e9 / double(now - m_logicWindowStart);
    m_logicWindowStart = now;
    m_logicWindowSteps = 0;
  }
}

bool FramePacer::Advance(uint64_t now)
{
  if (m_suspended)
    return false;

  bool step = false;
  // Unlocked logic steps on every pass with no accumulator, so logic runs as fast as the loop
  // calls.
  if (m_settings.unlocked || UnlockLogicFromEnvironment())
  {
    step = true;
    m_lastAdvanceTick = now;
  }
  else if (m_slotCount > 0)
  {
    step = m_slot == 0;
  }
  else
  {
    const int64_t elapsed = now > m_lastAdvanceTick ? int64_t(now - m_lastAdvanceTick) : 0;
    m_lastAdvanceTick = now;
    m_accumulator += elapsed;
    if (m_accumulator > 3 * kLogicStepNs)
    {
      // More than three steps behind: the backlog is dropped rather than replayed.
      step = true;
      // Example: 60 ms owed is 3 whole steps; one runs now, 2 are counted as dropped, and the
      // remainder is discarded with the accumulator.
      m_droppedSteps += uint64_t(m_accumulator / kLogicStepNs - 1);
      m_accumulator = 0;
    }
    else if (m_accumulator >= kLogicStepNs)
    {
      step = true;
      m_accumulator -= kLogicStepNs;
    }
  }

  if (step)
  {
    ++m_logicSteps;
    ++m_logicWindowSteps;
  }
  UpdateLogicRate(now);
  return step;
}

double FramePacer::AlphaAt(uint64_t now) const
{
  if (m_suspended)
    return m_alpha;
  const bool interpolate = m_settings.interpolation && m_settings.mode != kPaceVrr1x;
  if (m_slotCount > 0)
  {
    // Slot weights apply only after a first present and while the renderer has not cut; otherwise
    // the state is shown unblended.
    if (m_awaitingFirstPresent || m_rendererCut || !interpolate)
      return 1.0;
    return m_slotWeights[m_slot];
  }
  if (!interpolate)
    return 1.0;
  // Owed time is the accumulator plus time since the last Advance: 5 ms plus 3.692 ms is half of a
  // 17.384 ms step, giving 0.5.
  const int64_t owed = m_accumulator + (now > m_lastAdvanceTick ? int64_t(now - m_lastAdvanceTick) : 0);
  return double(std::clamp<int64_t>(owed, 0, kLogicStepNs)) / double(kLogicStepNs);
}

uint64_t FramePacer::NextPresentDeadline(uint64_t now) const
{
  if (!m_settings.throttle)
    return 0;
  uint64_t deadline;
  if (m_slotCount > 0)
  {
    // A fixed grid from the anchor, so that rounding never accumulates.
    const uint64_t n = uint64_t(m_slotCount);
    // Present k lands at round(k x step / n) after the anchor: with n = 3, presents 1, 2 and 3
    // fall at 5,794,667, 11,589,333 and exactly 17,384,000 ns.
    deadline = m_vrrBaseTick + (m_presentsSinceBase * uint64_t(kLogicStepNs) + n / 2) / n;
  }
  else
  {
    if (m_presentPeriod == 0)
      return 0;
    deadline = m_nextPresentTick;
    // An unset tick, or one more than a period in the past, is replaced by now, so the deadline
    // never lies far behind.
    if (m_nextPresentTick == 0 || m_nextPresentTick + uint64_t(m_presentPeriod) < now)
      deadline = now;
  }
  if (deadline == 0)
    return 0;
  // The lead moves the deadline earlier, clamped at 0 instead of wrapping.
  if (m_phaseLead > 0)
    return deadline > uint64_t(m_phaseLead) ? deadline - uint64_t(m_phaseLead) : 0;
  return deadline;
}

void FramePacer::WaitForPresent(uint64_t now)
{
  if (!m_settings.throttle)
    return;
  if (m_slotCount > 0)
  {
    const uint64_t target = NextPresentDeadline(now);
    const uint64_t clock = Now();
    // Example: a deadline 20 ms past exceeds one step, so the grid restarts at the clock, 1 step
    // counts as dropped, and this present goes out without waiting.
    if (clock > target && clock - target > uint64_t(kLogicStepNs))
    {
      // A whole logic step late: start a new grid here instead of racing to catch up.
      m_vrrBaseTick = clock;
      m_presentsSinceBase = 0;
      m_resyncPending = true;
      m_droppedSteps += (clock - target) / uint64_t(kLogicStepNs);
      return;
    }
    WaitUntil(target);
    return;
  }
  if (m_presentPeriod <= 0)
    return;
  // The first pass anchors at the caller's now, or reads the clock when that is 0.
  uint64_t start = m_nextPresentTick ? m_nextPresentTick : (now ? now : Now());
  m_nextPresentTick = start;
  const uint64_t clock = Now();
  if (start + uint64_t(m_presentPeriod) < clock)
    m_nextPresentTick = start = clock;
  WaitUntil(NextPresentDeadline(now));
  m_nextPresentTick = start + uint64_t(m_presentPeriod);
  const uint64_t after = Now();
  // If the wait itself overran by more than a period, the next tick is placed one period after the
  // wake-up.
  if (m_nextPresentTick + uint64_t(m_presentPeriod) < after)
    m_nextPresentTick = after + uint64_t(m_presentPeriod);
}

void FramePacer::NotePresent(uint64_t now, double alpha)
{
  ++m_presents;
  m_alpha = alpha;
  if (m_slotCount > 0)
  {
    m_lastPresentedSlot = m_slot;
    m_awaitingFirstPresent = false;
    // After a resync, the present just made counts as the first on the new grid, and the next
    // present is slot 0, which runs the logic step.
    if (m_resyncPending)
    {
      m_resyncPending = false;
      m_slot = 0;
      m_presentsSinceBase = 1;
    }
    else
    {
      ++m_presentsSinceBase;
      m_slot = (m_slot + 1) % m_slotCount;
    }
  }
  if (m_presentWindowStart == 0)
    m_presentWindowStart = now;
  ++m_presentWindowPresents;
  if (now > m_presentWindowStart && now - m_presentWindowStart >= 1'000'000'000ull)
  {
    m_measuredPresentHz = double(m_presentWindowPresents) * 1e9 / double(now - m_presentWindowStart);
    m_presentWindowStart = now;
    m_presentWindowPresents = 0;
  }
}

void FramePacer::SetSuspended(bool paused, uint64_t now)
{
  if (paused == m_suspended)
    return;
  m_suspended = paused;
  // Resuming resets the clocks, so the paused time is not owed as logic steps.
  if (!paused)
    ResetClocks(now);
}

void FramePacer::SetPanelRefresh(double hz, uint64_t now)
{
  // Rates of 1 Hz or less, NaN and changes under 0.01 Hz are ignored.
  if (!(hz > 1.0) || std::fabs(hz - m_settings.panelHz) < 0.01)
    return;
  m_settings.panelHz = hz;
  UpdateSlotWeights();
  m_nextPresentTick = now;
  LogInfo("Pace: panel refresh changed to %.3f Hz; target present %.3f Hz.", hz, TargetPresentHz());
}

void FramePacer::SetPhaseLead(int64_t lead)
{
  if (lead < 0)
    lead = 0;
  const int64_t period = PresentPeriod();
  // Example: in vrr-4x the period is 4,346,000 ns, so a 6 ms lead is cut to 4,346,000; with no
  // period the lead is not capped.
  if (period > 0 && period < lead)
    lead = period;
  m_phaseLead = lead;
}

double FramePacer::PresentsPerLogicFrame() const
{
  const double present = m_measuredPresentHz > 0.0 ? m_measuredPresentHz : TargetPresentHz();
  const double logic = m_measuredLogicHz > 0.0 ? m_measuredLogicHz : kLogicHz;
  // Before any rate is measured the targets are used: vrr-2x gives 2.0, and auto on a 144 Hz panel
  // gives 144 / 57.524, about 2.50.
  return present / logic;
}

void FramePacer::CopySlotWeights(float* out, int count) const
{
  // Entries past the slot count or past 8 are 1.0; out must hold count floats.
  for (int i = 0; i < count; ++i)
    out[i] = (i < m_slotCount && i < 8) ? m_slotWeights[i] : 1.0f;
}
