/*
 * Stores the current byte of each named output under the shared lock and passes writes to the
 * backend's SendOutput. A write is forwarded when it changes the stored value or is the first for
 * that index, so a backend sees each output's starting value once, even when it is 0.
 */
#include "Inputs/Outputs.h"
#include "Games/Game.h"

namespace
{
  const char* const kNames[COutputs::kCount] = {
    "pause",      "LampStart",  "LampView1",  "LampView2",  "LampView3",  "LampView4",  "LampLeader",
    "RawDrive",   "RawLamps",   "BillDigit1", "BillDigit2", "BillDigit3", "BillDigit4", "BillDigit5",
  };
}

void COutputs::SetGame(const Game& game)
{
  const auto lock = Lock();
  m_gameName = game.name;
}

void COutputs::SetValue(int index, uint8_t value)
{
  if (index < 0 || index >= kCount)
    return;
  const auto lock = Lock();
  // The old value and flag are read before being overwritten, so SendOutput receives both the
  // previous and the new byte.
  bool first = m_firstWrite[index];
  uint8_t previous = m_values[index];
  m_firstWrite[index] = false;
  m_values[index] = value;
  if (first || value != previous)
    SendOutput(index, previous, value);
}

uint8_t COutputs::GetValue(int index) const
{
  if (index < 0 || index >= kCount)
    return 0;
  const auto lock = Lock();
  return m_values[index];
}

const char* COutputs::GetOutputName(int index)
{
  return (index >= 0 && index < kCount) ? kNames[index] : nullptr;
}
