/*
 * Answers the ski board's traffic without running a processor. Init marks the board simulated, and
 * RunFrame counts frames until the start-up sequence completes. Read walks that sequence and then
 * replies according to the query mode. Write turns command nibbles into vibration levels, which
 * are sent only on change.
 */
#include "Vozar3/DriveBoard/SkiBoard.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "Inputs/Inputs.h"

CSkiBoard::CSkiBoard(const Util::Config::Node& config)
  : CDriveBoard(config)
{
  m_dip1 = 0xCF;
  LogDebug("Built Drive Board (ski pad)\n");
}

CSkiBoard::~CSkiBoard() = default;

int CSkiBoard::Init(const uint8_t* rom)
{
  int result = CDriveBoard::Init(rom);
  // The flag is set after the base Init, and Write ignores commands without it.
  m_simulated = true;
  return result;
}

void CSkiBoard::Reset()
{
  CDriveBoard::Reset();
  m_vibrationLevel = 0;
  if (!m_config["ForceFeedback"].ReadAsOr<bool>(false))
    Disable();
}

void CSkiBoard::Disable()
{
  // Vibration is zeroed before the board goes inactive.
  SetVibration(0);
  CDriveBoard::Disable();
}

void CSkiBoard::SetVibration(uint8_t level)
{
  if (level == m_vibrationLevel)
    return;
  // Levels 0-255 scale to 0-1, and a missing "SkiX" input sends nothing.
  SendForceFeedback(m_inputs ? m_inputs->SkiX.get() : nullptr, FFVibrate, float(level) / 255.0f);
  m_vibrationLevel = level;
}

uint8_t CSkiBoard::Read()
{
  if (IsInactive())
    return 0xFF;
  if (!IsReady())
  {
    // The board's self-test: four steps of five frames each, then ready.
    static constexpr uint8_t kStartup[4] = { 0xCF, 0xCE, 0xCD, 0xCC };
    // Example: at frame 12 the step is 2, so the read gives 0xCD. From frame 20 on, the board is
    // ready and the read gives 0x80 once.
    unsigned step = m_startupFrames.load(std::memory_order_relaxed) / 5u;
    if (step < 4)
      return kStartup[step];
    SetReady(true);
    return 0x80;
  }
  switch (m_queryMode)
  {
  // Mode 0 returns a counter that rises by one per read and wraps at 256.
  case 0: return m_queryCounter++;
  case 1: return m_dip1;
  default: return 0xFF;
  }
}

void CSkiBoard::Write(uint8_t data)
{
  if (IsInactive() || !m_simulated)
    return;
  uint8_t high = data >> 4;
  uint8_t low = data & 0x0F;
  switch (high)
  {
  case 0x1:
    if (low == 0)
      SetVibration(0);
    break;
  case 0x4:
    // A low nibble of 0xF gives 255, and 0x4 gives 68.
    SetVibration(uint8_t(low * 17));
    break;
  case 0xA:
    if (low == 5)
      SetVibration(85);
    else if (low == 6)
      SetVibration(0);
    break;
  case 0xD:
    // Only the low three bits select the query mode; modes 2-7 read 0xFF.
    m_queryMode = low & 7;
    break;
  default:
    break;
  }
}

void CSkiBoard::RunFrame()
{
  if (IsInactive())
    return;
  if (m_simulated && !IsReady())
    m_startupFrames.store(uint8_t(m_startupFrames.load(std::memory_order_relaxed) + 1), std::memory_order_relaxed);
}

void CSkiBoard::LoadState(CNamedBlockFile* file)
{
  CDriveBoard::LoadState(file);
  // Vibration is not restored from a save: after a load it is stopped, unless the cached level is
  // already 0.
  if (!IsInactive())
    SetVibration(0);
}
