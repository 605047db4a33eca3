/*
 * Keeps what the program wrote to each counter/timer channel. Odd bytes are control words decoded
 * into flags. The byte after a control word with bit 2 set is the time constant, which loads the
 * counter and starts the channel. GetDivisor and GetPeriod derive a rate and a period from those
 * flags, and a counter channel counts the firings of the channel below it. The state packs into
 * four 12-byte records.
 */
#include "Vozar3/DriveBoard/Z80CTC.h"

#include "Core/BlockFile.h"
#include "Core/Logger.h"

void Z80CTC::Reset()
{
  // Every channel returns to default values: stopped, with all fields zero.
  for (Channel& ch : m_channels)
    ch = Channel();
}

void Z80CTC::Write(int channel, uint8_t value)
{
  if (!Valid(channel))
    return;
  Channel& ch = m_channels[channel];
  if (value & 0x01)
  {
    ch.controlWord = value;
    ch.interruptEnable = (value >> 7) & 1;
    ch.counterMode = (value >> 6) & 1;
    ch.prescaler256 = (value >> 5) & 1;
    ch.risingEdge = (value >> 4) & 1;
    ch.externalTrigger = (value >> 3) & 1;
    ch.timeConstantFollows = (value >> 2) & 1;
    // Bit 1 stops the channel and clears its counter.
    if (value & 0x02)
    {
      ch.running = 0;
      ch.counter = 0;
    }
    return;
  }
  if (ch.timeConstantFollows)
  {
    ch.timeConstant = value;
    // A time constant of 0 counts 256.
    ch.counter = value ? value : 256;
    ch.timeConstantFollows = 0;
    // No trigger input is modelled, so a triggered timer never starts.
    ch.running = ch.externalTrigger ? 0 : 1;
  }
  // Anything else is the interrupt vector byte or a stray write: nothing to keep.
}

uint8_t Z80CTC::IsRunning(int channel) const
{
  return Valid(channel) ? m_channels[channel].running : 0;
}

uint32_t Z80CTC::GetDivisor(int channel, uint32_t clock) const
{
  if (!Valid(channel))
    return 0;
  const Channel& ch = m_channels[channel];
  if (!ch.counterMode)
  {
    uint32_t constant = ch.timeConstant ? ch.timeConstant : 256;
    // Example: an 8,000,000 Hz clock, constant 125 and prescaler 256 give 8,000,000 / 32,000 = 250
    // Hz.
    return clock / (constant * (ch.prescaler256 ? 256u : 16u));
  }
  if (!ch.risingEdge || channel == 0 || ch.counter == 0)
    return 0;
  // Example: channel 0 at 250 Hz with channel 1 counting 5 gives 50 Hz. The recursion ends at
  // channel 0, which returns 0 in counter mode.
  return GetDivisor(channel - 1, clock) / ch.counter;
}

uint32_t Z80CTC::GetPeriod(int channel, uint32_t clock) const
{
  uint32_t rate = GetDivisor(channel, clock);
  // Example: 8,000,000 Hz at 250 Hz is 32,000 cycles per firing. Integer division truncates.
  return rate ? clock / rate : 0;
}

void Z80CTC::Serialize(uint8_t out[kStateSize]) const
{
  uint8_t* p = out;
  for (const Channel& ch : m_channels)
  {
    *p++ = ch.controlWord;
    *p++ = ch.timeConstant;
    *p++ = uint8_t(ch.counter);
    *p++ = uint8_t(ch.counter >> 8);
    *p++ = ch.interruptEnable;
    *p++ = ch.counterMode;
    *p++ = ch.prescaler256;
    *p++ = ch.risingEdge;
    *p++ = ch.externalTrigger;
    *p++ = ch.timeConstantFollows;
    *p++ = ch.running;
    *p++ = 0;
  }
}

void Z80CTC::Deserialize(const uint8_t in[kStateSize])
{
  const uint8_t* p = in;
  for (Channel& ch : m_channels)
  {
    ch.controlWord = p[0];
    ch.timeConstant = p[1];
    ch.counter = uint16_t(p[2] | (p[3] << 8));
    ch.interruptEnable = p[4];
    ch.counterMode = p[5];
    ch.prescaler256 = p[6];
    ch.risingEdge = p[7];
    ch.externalTrigger = p[8];
    ch.timeConstantFollows = p[9];
    ch.running = p[10];
    // The twelfth byte of each record is padding and is skipped.
    p += kRecordSize;
  }
}

void Z80CTC::SaveState(CNamedBlockFile* file) const
{
  uint8_t record[kStateSize];
  Serialize(record);
  file->WriteBytes(record, kStateSize);
}

bool Z80CTC::LoadState(CNamedBlockFile* file)
{
  uint8_t record[kStateSize];
  // A short read leaves every channel unchanged.
  if (file->ReadBytes(record, kStateSize) != kStateSize)
  {
    LogError("Unable to load Z80 counter/timer state. Save state file is corrupt.");
    return false;
  }
  Deserialize(record);
  return true;
}
