#pragma once
// The programming side of the Z80 counter/timer on the drive boards (ports 0x10-0x13,
// one per channel): it keeps what the Z80 program wrote and answers whether a channel
// runs and how often it fires. Counting, interrupts and vectors are left to the board.

#include <cstdint>

class CNamedBlockFile;

class Z80CTC
{
public:
  static constexpr int kChannels = 4;
  static constexpr uint32_t kRecordSize = 12;
  static constexpr uint32_t kStateSize = kChannels * kRecordSize;

  struct Channel
  {
    uint8_t controlWord = 0;
    uint8_t timeConstant = 0;
    uint16_t counter = 0;          // reload value: the time constant, 256 for 0
    uint8_t interruptEnable = 0;
    uint8_t counterMode = 0;       // 1 counter, 0 timer
    uint8_t prescaler256 = 0;      // timer: divide by 256, else by 16
    uint8_t risingEdge = 0;
    uint8_t externalTrigger = 0;
    uint8_t timeConstantFollows = 0;
    uint8_t running = 0;
  };

  Z80CTC() { Reset(); }

  void Reset();
  void Write(int channel, uint8_t value);
  uint8_t IsRunning(int channel) const;
  // The channel's firing rate in Hz for the given input clock; 0 when it has none
  // (a falling-edge counter, a counter on channel 0, which has no channel below it to
  // count, or a counter whose reload value was cleared).
  uint32_t GetDivisor(int channel, uint32_t clock) const;
  // Cycles of the given clock between two firings; 0 when the channel has no rate, so
  // that a caller never divides by a zero rate.
  uint32_t GetPeriod(int channel, uint32_t clock) const;

  // The four 12-byte records, inside the block the caller has open.
  void SaveState(CNamedBlockFile* file) const;
  // False (state unchanged) when the block holds fewer than the 48 bytes.
  bool LoadState(CNamedBlockFile* file);

  void Serialize(uint8_t out[kStateSize]) const;
  void Deserialize(const uint8_t in[kStateSize]);

  const Channel& GetChannel(int channel) const { return m_channels[channel & 3]; }

private:
  static bool Valid(int channel) { return channel >= 0 && channel < kChannels; }

  Channel m_channels[kChannels];
};
