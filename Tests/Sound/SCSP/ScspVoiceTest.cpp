// Pitch, key-on, loops, envelopes, levels and the output stage of the voices.

#include "Sound/SCSP/ScspFixture.h"

#include <cmath>

namespace
{
  struct PitchCase
  {
    int oct;
    uint16_t fns;
    uint32_t step;
  };
}

class ScspVoiceTest : public ScspFixture
{
};

TEST_F(ScspVoiceTest, PhaseStepFollowsOctaveAndFrequencyNumber)
{
  const PitchCase cases[] = {
    { 0, 0x000, 4096 },      { 7, 0x3FF, 0xFFE00 },    { -8, 0x000, 0x400 >> 6 }, { -8, 0x3FF, 0x7FF >> 6 },
    { -2, 0x000, 0x400 },    { -3, 0x200, 0x600 >> 1 }, { 1, 0x200, 0x600 << 3 }, { -1, 0x155, 0x555 << 1 },
  };
  for (const PitchCase& c : cases)
  {
    SlotWrite(0, 3, 0x10, uint16_t((c.oct & 0xF) << 11 | c.fns));
    EXPECT_EQ(c.step, Slot(0, 3).Step) << "OCT " << c.oct << " FNS " << c.fns;
  }
}

TEST_F(ScspVoiceTest, FirstKeyOnNeedsAKeyOffBeforeIt)
{
  SetupLoop16(0, 0, 0, 0, 16);
  SlotWrite(0, 0, 0x00, 0x1820);
  EXPECT_FALSE(Slot(0, 0).Active) << "every slot starts inactive in attack";
  EXPECT_EQ(0, SlotRead(0, 0, 0x00) & 0x1000) << "KYONEX reads back clear";
  SlotWrite(0, 0, 0x00, 0x1020);
  EXPECT_EQ(ScspRelease, Slot(0, 0).State);
  SlotWrite(0, 0, 0x00, 0x1820);
  EXPECT_TRUE(Slot(0, 0).Active);
  EXPECT_EQ(ScspAttack, Slot(0, 0).State);
  EXPECT_EQ(0x17F0000, Slot(0, 0).Volume) << "attack starts at level 0x17F";
  // Keyed on and not in release: a further pass leaves it playing where it is.
  ScspUpdate(10);
  const uint32_t position = Slot(0, 0).Current;
  SlotWrite(0, 5, 0x00, 0x1000);
  EXPECT_EQ(position, Slot(0, 0).Current);
}

TEST_F(ScspVoiceTest, KeyOnAfterKeyOffRestartsFromTheStart)
{
  SetupLoop16(0, 1, 0x1000, 0, 100);
  KeyOn(0, 1);
  ScspUpdate(30);
  EXPECT_EQ(30u << 12, Slot(0, 1).Current);
  KeyOff(0, 1);
  EXPECT_EQ(ScspRelease, Slot(0, 1).State);
  SlotWrite(0, 1, 0x00, 0x1820);
  EXPECT_EQ(0u, Slot(0, 1).Current);
  EXPECT_EQ(0x1000u, Slot(0, 1).Base);
}

TEST_F(ScspVoiceTest, SlotWithSoundSourceControlIsSilentAndStays)
{
  SetupLoop16(0, 0, 0, 0, 64);
  for (int i = 0; i < 64; i++)
    PutWord(0, 2 * i, 10000);
  KeyOn(0, 0);
  SlotWrite(0, 0, 0x00, 0x0020 | 0x0080);
  ScspUpdate(20);
  EXPECT_EQ(0u, Slot(0, 0).Current);
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(0.0f, m_out[0][i]);
}

TEST_F(ScspVoiceTest, ForwardLoopReplaysFromTheLoopStart)
{
  SetupLoop16(0, 0, 0, 0x100, 0x200);
  KeyOn(0, 0);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 0x300; i++)
  {
    positions.push_back(Slot(0, 0).Current >> 12);
    ScspUpdate(1);
  }
  for (uint32_t i = 0; i < 0x200; i++)
    ASSERT_EQ(i, positions[i]);
  for (uint32_t i = 0x200; i < 0x300; i++)
    ASSERT_EQ(i - 0x100, positions[i]);
}

TEST_F(ScspVoiceTest, OneShotPlaysEverySampleUpToItsLoopEnd)
{
  // 50 samples, each its own value, played direct (no envelope) at one per output sample.
  for (int i = 0; i < 50; i++)
    PutWord(0, 0x4000 + 2 * i, int16_t(100 * (i + 1)));
  PutWord(0, 0x4000 + 2 * 50, 31000); // past the end: never heard
  SetupLoop16(0, 2, 0x4000, 0, 50);
  SlotWrite(0, 2, 0x00, 0x0000);
  SlotWrite(0, 2, 0x0C, 0x0100);
  KeyOn(0, 2);
  ScspUpdate(49);
  EXPECT_TRUE(Slot(0, 2).Active);
  ScspUpdate(1);
  EXPECT_EQ(float(100 * 50), m_out[0][0]) << "the last sample plays";
  EXPECT_FALSE(Slot(0, 2).Active);
  EXPECT_EQ(0, SlotRead(0, 2, 0x00) & 0x0800) << "KYONB clears when the sample ends";
  ScspUpdate(1);
  EXPECT_EQ(0.0f, m_out[0][0]);
}

TEST_F(ScspVoiceTest, AttackRatesAndReleaseToSilence)
{
  SetupLoop16(0, 0, 0, 0, 16);
  SlotWrite(0, 0, 0x08, 0x001F); // AR 31 with no key scaling: index 62
  KeyOn(0, 0);
  ScspUpdate(1);
  EXPECT_EQ(0x3FF0000, Slot(0, 0).Volume);
  EXPECT_EQ(ScspDecay1, Slot(0, 0).State);

  // Release rate 31: index 62, 1023000 / (3.6 x 44100) x 65536 per sample.
  SlotWrite(0, 0, 0x0A, 0x3C1F);
  KeyOff(0, 0);
  const int32_t rate = int32_t(1023000.0 / (3.6 * 44100.0) * 65536.0);
  EXPECT_EQ(rate, Slot(0, 0).RR);
  const int samples = (0x3FF0000 + rate - 1) / rate;
  ScspUpdate(samples - 1);
  EXPECT_TRUE(Slot(0, 0).Active);
  ScspUpdate(1);
  EXPECT_FALSE(Slot(0, 0).Active);
  EXPECT_EQ(0, Slot(0, 0).Volume);
  EXPECT_EQ(0, SlotRead(0, 0, 0x00) & 0x0800);
}

TEST_F(ScspVoiceTest, RateTablesFollowTheTimes)
{
  const ScspTables& t = g_scspTables;
  EXPECT_EQ(0, t.Attack[0]);
  EXPECT_EQ(0, t.Decay[1]);
  EXPECT_EQ(0x4000000, t.Attack[62]);
  EXPECT_EQ(0x4000000, t.Attack[63]);
  EXPECT_EQ(int32_t(1023000.0 / (8100.0 * 44100.0) * 65536.0), t.Attack[2]);
  EXPECT_EQ(int32_t(1023000.0 / (3.1 * 44100.0) * 65536.0), t.Decay[63]);
  EXPECT_EQ(4096, t.Envelope[1023]);
  EXPECT_NEAR(4096.0 * std::pow(10.0, -3.0 * 1023 / 32 / 20), t.Envelope[0], 1.0);
  EXPECT_EQ(4 * 4096, t.Ltab[0xE000]) << "SDL 7, TL 0, centre";
  EXPECT_EQ(0, t.Ltab[0x0000]) << "SDL 0 is silent";
  EXPECT_EQ(0, t.Ltab[0xE000 | 0x0F00]) << "pan 0x0F: right only";
  EXPECT_EQ(4 * 4096, t.Rtab[0xE000 | 0x0F00]);
  EXPECT_EQ(0, t.Rtab[0xE000 | 0x1F00]) << "pan 0x1F: left only";
  EXPECT_NEAR(4 * 4096 * std::pow(10.0, -6.0 / 20), t.Ltab[0xE000 | 0x10], 2) << "TL bit 4: 6 dB";
  for (int i = 0; i < 256; i++)
    EXPECT_LE(g_scspTables.PitchWave[3][i], 127) << "noise stays inside the scale row";
}

TEST_F(ScspVoiceTest, DirectOutputClampsTo16Or18Bits)
{
  for (int i = 0; i < 64; i++)
    PutWord(0, 2 * i, 32767);
  for (int s = 0; s < 4; s++)
  {
    SetupLoop16(0, s, 0, 0, 64);
    SlotWrite(0, s, 0x0C, 0x0100); // SDIR: no envelope
    KeyOn(0, s);
  }
  ScspUpdate(4);
  EXPECT_EQ(32767.0f, m_out[0][2]);
  EXPECT_EQ(32767.0f, m_out[1][2]);
  ScspWrite16(0, 0x400, 0x0100);
  ScspUpdate(4);
  EXPECT_EQ(131071.0f, m_out[0][2]);
}

TEST_F(ScspVoiceTest, TotalLevelAndPanScaleTheDirectMix)
{
  for (int i = 0; i < 64; i++)
    PutWord(0, 2 * i, 8192);
  SetupLoop16(0, 0, 0, 0, 64);
  SlotWrite(0, 0, 0x0C, 0x0100 | 0x10); // SDIR, TL 6 dB
  SlotWrite(0, 0, 0x16, 0xE000 | 0x0200); // pan 6 dB to the right
  KeyOn(0, 0);
  ScspUpdate(8);
  const ScspTables& t = g_scspTables;
  const int index = 0xE000 | 0x0200 | 0x10;
  EXPECT_EQ(float(((8192 * t.Ltab[index]) >> 12) >> 2), m_out[0][5]);
  EXPECT_EQ(float(((8192 * t.Rtab[index]) >> 12) >> 2), m_out[1][5]);
  EXPECT_LT(m_out[0][5], m_out[1][5]);
}

TEST_F(ScspVoiceTest, BalanceMovesBothPathsBetweenTheChips)
{
  for (int c = 0; c < 2; c++)
  {
    for (int i = 0; i < 64; i++)
      PutWord(c, 2 * i, 4000);
    SetupLoop16(c, 0, 0, 0, 64);
    SlotWrite(c, 0, 0x0C, 0x0100);
    KeyOn(c, 0);
  }
  ScspUpdate(8);
  const float front = m_out[0][5], rear = m_out[2][5];
  EXPECT_EQ(front, rear);
  m_config.StoreAt<float>("Balance", 100.0f);
  ScspUpdate(8);
  EXPECT_EQ(2 * front, m_out[0][5]);
  EXPECT_EQ(0.0f, m_out[2][5]);
  m_config.StoreAt<std::string>("Balance", "250");
  ScspUpdate(8);
  EXPECT_EQ(2 * front, m_out[0][5]) << "the balance is limited to 100";
}

TEST_F(ScspVoiceTest, OneChipLeavesTheRearSilent)
{
  ScspShutdown();
  Start(1);
  for (int i = 0; i < 64; i++)
    PutWord(1, 2 * i, 4000);
  SetupLoop16(1, 0, 0, 0, 64);
  SlotWrite(1, 0, 0x0C, 0x0100);
  KeyOn(1, 0);
  m_out[2].assign(kCapacity, 1.0f);
  ScspUpdate(8);
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(0.0f, m_out[2][i]);
}

namespace
{
  // The three ways a slot's samples are read: interpolated (cubic), linearly (another slot
  // takes its output for modulation) and modulated itself (by an empty ring, so m = 0).
  enum class FetchPath { Interpolated, Linear, Modulated };
  constexpr FetchPath kPaths[] = { FetchPath::Interpolated, FetchPath::Linear, FetchPath::Modulated };
  const char* PathName(FetchPath path)
  {
    return path == FetchPath::Interpolated ? "interpolated" : path == FetchPath::Linear ? "linear" : "modulated";
  }
}

class ScspAddressTest : public ScspFixture
{
protected:
  // A byte of the 68000's view of chip 0's RAM (host byte address XOR 1).
  void PutByte(uint32_t address, int8_t value) { m_ram[0][(address & 0xFFFFF) ^ 1] = uint8_t(value); }

  // Slot 0 loops [0, lea) from start address sa at one sample per output sample, direct
  // (no envelope) at full level, centre pan, send level 7: each output sample of chip 0's
  // left is then the fetched sample itself, 4 x s >> 2. Nothing writes the modulation ring.
  std::vector<float> Play(uint32_t sa, bool eightBit, uint16_t lea, FetchPath path, int samples)
  {
    SlotWrite(0, 0, 0x00, uint16_t(0x0020 | (eightBit ? 0x0010 : 0) | ((sa >> 16) & 0xF)));
    SlotWrite(0, 0, 0x02, uint16_t(sa));
    SlotWrite(0, 0, 0x04, 0);
    SlotWrite(0, 0, 0x06, lea);
    SlotWrite(0, 0, 0x08, 0x001F);
    SlotWrite(0, 0, 0x0A, 0x3C00);
    SlotWrite(0, 0, 0x0C, 0x0300); // STWINH, SDIR, TL 0
    SlotWrite(0, 0, 0x0E, path == FetchPath::Modulated ? 0x0041 : 0x0000);
    SlotWrite(0, 0, 0x10, 0x0000);
    SlotWrite(0, 0, 0x16, 0xE000);
    if (path == FetchPath::Linear)
    {
      // Slot 1, silent, takes slot 0's output as its modulation: (1 + 31) mod 32 = 0.
      SlotWrite(0, 1, 0x00, 0x0020);
      SlotWrite(0, 1, 0x06, 16);
      SlotWrite(0, 1, 0x0C, 0x0300);
      SlotWrite(0, 1, 0x0E, 0x07DF);
      SlotWrite(0, 1, 0x16, 0x0000);
      KeyOn(0, 1);
    }
    KeyOn(0, 0);
    ScspUpdate(samples);
    EXPECT_EQ(path == FetchPath::Linear, (g_scsp.ModSources[0] & 1) != 0) << PathName(path);
    return std::vector<float>(m_out[0].begin(), m_out[0].begin() + samples);
  }

  void Restart()
  {
    ScspShutdown();
    for (auto& ram : m_ram)
      std::fill(ram.begin(), ram.end(), 0);
    Start(2);
  }
};

TEST_F(ScspAddressTest, EightBitReadsWrapInsideTheRAM)
{
  // The last byte of RAM as start address: the second sample is the RAM's first byte and the
  // third its second, on every path.
  for (FetchPath path : kPaths)
  {
    Restart();
    PutByte(0xFFFFF, 0x40);
    PutByte(0x00000, 0x20);
    PutByte(0x00001, 0x30);
    // What the same addresses hold below 1 MB's half, where a 19-bit mask would read.
    PutByte(0x7FFFF, 0x11);
    const std::vector<float> out = Play(0xFFFFF, true, 3, path, 30);
    for (int n = 0; n < 30; n++)
    {
      const float expected = (n % 3 == 0 ? 0x40 : n % 3 == 1 ? 0x20 : 0x30) * 256.0f;
      ASSERT_EQ(expected, out[size_t(n)]) << PathName(path) << ", sample " << n;
    }
  }
}

TEST_F(ScspAddressTest, UpperHalfSamplesPlayTheirOwnMemoryOnEveryPath)
{
  struct Case
  {
    uint32_t sa;
    bool eightBit;
  };
  const Case cases[] = { { 0x80010, true }, { 0xC1235, true }, { 0xFFFF8, true },
                         { 0x80010, false }, { 0xC1234, false }, { 0xFFFF0, false } };
  constexpr int kLength = 16;
  for (const Case& c : cases)
    for (FetchPath path : kPaths)
    {
      Restart();
      const uint32_t width = c.eightBit ? 1 : 2;
      // Sample i: 1000 x (i + 1) (16-bit) or 4 x (i + 1) x 256 (8-bit), and the loop's first
      // samples again past its end for the neighbours; the same addresses with bit 19
      // dropped hold something else.
      for (uint32_t i = 0; i < kLength + 3; i++)
      {
        const uint32_t address = (c.sa + width * i) & 0xFFFFF, alias = address & 0x7FFFF;
        if (c.eightBit)
        {
          PutByte(alias, -100);
          PutByte(address, int8_t(4 * (i % kLength + 1)));
        }
        else
        {
          PutWord(0, alias, -12345);
          PutWord(0, address, int16_t(1000 * (i % kLength + 1)));
        }
      }
      const std::vector<float> out = Play(c.sa, c.eightBit, kLength, path, 40);
      for (int n = 0; n < 40; n++)
        ASSERT_EQ(float(c.eightBit ? 4 * (n % kLength + 1) * 256 : 1000 * (n % kLength + 1)), out[size_t(n)])
          << std::hex << "start 0x" << c.sa << (c.eightBit ? " 8-bit " : " 16-bit ") << PathName(path) << std::dec
          << ", sample " << n;
    }
}

TEST_F(ScspVoiceTest, LoopOfKnownLengthPlaysItsFrequency)
{
  // One period of a sine over 100 samples at one sample per output sample: 441 Hz.
  for (int i = 0; i < 100; i++)
    PutWord(0, 0x2000 + 2 * i, int16_t(std::lround(20000 * std::sin(2 * M_PI * i / 100))));
  SetupLoop16(0, 0, 0x2000, 0, 100);
  SlotWrite(0, 0, 0x0C, 0x0100);
  KeyOn(0, 0);
  std::vector<float> left;
  for (int frame = 0; frame < 10; frame++)
  {
    ScspUpdate(882);
    left.insert(left.end(), m_out[0].begin(), m_out[0].begin() + 882);
  }
  int rising = 0;
  int first = -1, last = -1;
  for (size_t i = 1; i < left.size(); i++)
    if (left[i - 1] < 0 && left[i] >= 0)
    {
      if (first < 0)
        first = int(i);
      last = int(i);
      rising++;
    }
  ASSERT_GT(rising, 2);
  EXPECT_NEAR(44100.0 * (rising - 1) / (last - first), 441.0, 0.02);
}

TEST_F(ScspVoiceTest, AmplitudeLfoRateAndDepth)
{
  for (int i = 0; i < 64; i++)
    PutWord(0, 2 * i, 10000);
  SetupLoop16(0, 0, 0, 0, 64);
  // LFOF 28 (43.1 Hz): a phase step of 64, one period every 1024 samples; saw, 24 dB.
  SlotWrite(0, 0, 0x12, uint16_t(28 << 10 | 0 << 3 | 7));
  KeyOn(0, 0);
  std::vector<float> left;
  for (int chunk = 0; chunk < 5; chunk++)
  {
    ScspUpdate(900);
    left.insert(left.end(), m_out[0].begin(), m_out[0].begin() + 900);
  }
  std::vector<size_t> drops;
  for (size_t i = 2; i < left.size(); i++)
    if (left[i] < 0.5f * left[i - 1])
      drops.push_back(i);
  ASSERT_GE(drops.size(), 3u);
  for (size_t i = 1; i < drops.size(); i++)
    EXPECT_EQ(1024u, drops[i] - drops[i - 1]);
  const float loud = *std::max_element(left.begin() + 10, left.end());
  const float quiet = *std::min_element(left.begin() + 10, left.end());
  const ScspTables& t = g_scspTables;
  EXPECT_NEAR(double(t.AmpScale[7][0]) / t.AmpScale[7][255], double(loud / quiet), 0.05);
  EXPECT_NEAR(256 * std::pow(10.0, -24.0 * 255 / 256 / 20), t.AmpScale[7][255], 1.0) << "24 dB at the wave's top";
}

TEST_F(ScspVoiceTest, PitchLfoBendsBothWays)
{
  for (int i = 0; i < 64; i++)
    PutWord(0, 2 * i, int16_t(std::lround(16000 * std::sin(2 * M_PI * i / 64))));
  SetupLoop16(0, 0, 0, 0, 64);
  SlotWrite(0, 0, 0x0C, 0x0100);
  // LFOF 24 (14.4 Hz): phase step 21; square wave, 112 cents.
  SlotWrite(0, 0, 0x12, uint16_t(24 << 10 | 1 << 8 | 5 << 5));
  KeyOn(0, 0);
  std::vector<float> left;
  for (int chunk = 0; chunk < 4; chunk++)
  {
    ScspUpdate(780);
    left.insert(left.end(), m_out[0].begin(), m_out[0].begin() + 780);
  }
  auto frequency = [&](size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++)
      if (left[i - 1] < 0 && left[i] >= 0)
      {
        const double at = double(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
        first = first < 0 ? at : first;
        last = at;
        crossings++;
      }
    return (crossings - 1) * 44100.0 / (last - first);
  };
  // The wave is high for phases below 0x8000 (samples 0-1559), then low until 3120.
  const double up = 44100.0 / 64 * ((4096 * g_scspTables.PitchScale[5][255] * 16) >> 12) / 4096;
  const double down = 44100.0 / 64 * ((4096 * g_scspTables.PitchScale[5][0] * 16) >> 12) / 4096;
  EXPECT_NEAR(up, frequency(50, 1550), 0.5);
  EXPECT_NEAR(down, frequency(1620, 3100), 0.5);
  // The scale's entries are whole 256ths and the bent step is truncated again.
  EXPECT_NEAR(44100.0 / 64 * std::pow(2.0, 112.0 * 127 / 128 / 1200), up, up / 128) << "112 cents up";
  EXPECT_NEAR(44100.0 / 64 * std::pow(2.0, -112.0 / 1200), down, down / 128) << "112 cents down";
}

namespace
{
  struct CubicCase
  {
    const char* what;
    uint16_t word0;   // loop mode and sample width
    uint16_t pitch;   // OCT << 11 | FNS
    uint16_t lsa, lea;
  };

  // The neighbour rule written out for these cases: inside a forward loop every index wraps
  // into it; otherwise an index stays inside the sample's ends.
  int32_t Neighbour(const CubicCase& c, const int16_t* samples, int32_t i)
  {
    const bool forward = ((c.word0 >> 5) & 3) == 1 && c.lsa < c.lea;
    const int32_t span = c.lea - c.lsa;
    if (forward && (i < 0 || i >= c.lea))
      i = c.lsa + (((i - c.lsa) % span) + span) % span;
    i = std::clamp<int32_t>(i, 0, c.lea - 1);
    return samples[i];
  }
}

TEST_F(ScspVoiceTest, CubicInterpolationMatchesItsNeighbourRuleEverywhere)
{
  // Samples inside a loop take the quick path; those next to its ends the careful one: both
  // must give the Catmull-Rom value of the same four neighbours.
  const CubicCase cases[] = {
    { "forward loop at half speed", 0x0020, 0x7800, 0, 8 },
    { "forward loop from 3 at 0.6 speed", 0x0020, 0x7B33, 3, 13 },
    { "one-shot at a third of a sample", 0x0000, 0x6800, 0, 12 },
  };
  int16_t samples[16];
  for (int i = 0; i < 16; i++)
    samples[i] = int16_t((i * 7919) % 20011 - 10000);
  for (const CubicCase& c : cases)
  {
    Start(2);
    for (int i = 0; i < 16; i++)
      PutWord(0, 0x3000 + 2 * i, samples[i]);
    SetupLoop16(0, 0, 0x3000, c.lsa, c.lea);
    SlotWrite(0, 0, 0x00, c.word0);
    SlotWrite(0, 0, 0x10, c.pitch);
    KeyOn(0, 0);
    const uint32_t step = Slot(0, 0).Step;
    ScspUpdate(40);
    uint32_t current = 0;
    const uint32_t loopLength = uint32_t(c.lea - c.lsa) << 12;
    const bool loops = c.word0 & 0x60;
    int rendered = 0;
    for (int n = 0; n < 40; n++)
    {
      uint32_t next = current + 4096;
      if (loops && (next >> 12) >= c.lea)
        next -= loopLength;
      const int32_t pos = int32_t(current >> 12), npos = int32_t(next >> 12);
      const float p0 = float(Neighbour(c, samples, pos - 1)), p1 = float(Neighbour(c, samples, pos));
      const float p2 = float(Neighbour(c, samples, npos)), p3 = float(Neighbour(c, samples, npos + 1));
      const float t = float(current & 0xFFF) / 4096.0f;
      const float value =
        p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
      const float expected = std::clamp(std::nearbyint(value), -32768.0f, 32767.0f);
      // The first sample is scaled by the attack's first level; all later ones pass unscaled.
      if (n > 0)
      {
        ASSERT_EQ(expected, m_out[0][size_t(n)]) << c.what << ", sample " << n;
      }
      rendered++;
      current += step;
      if (loops && (current >> 12) >= c.lea)
        current -= loopLength;
      // A one-shot ends once its position passes its last sample.
      if (!loops && (current >> 12) >= c.lea)
        break;
    }
    EXPECT_EQ(0.0f, m_out[0][size_t(rendered)]) << c.what;
    EXPECT_GT(rendered, 8) << c.what;
    ScspShutdown();
  }
}

TEST_F(ScspVoiceTest, NoiseLfoStaysInsideItsScaleRow)
{
  // 128 - 0 would index one past the last entry of the pitch scale's row: the noise holds at
  // 127 there, and every entry of the combined tables is a value of its row.
  const ScspTables& t = g_scspTables;
  for (int i = 0; i < 256; i++)
  {
    EXPECT_GE(t.PitchWave[3][i], -128) << i;
    EXPECT_LE(t.PitchWave[3][i], 127) << i;
    EXPECT_GE(t.AmpWave[3][i], 0) << i;
    EXPECT_LE(t.AmpWave[3][i], 255) << i;
    for (int d = 0; d < 8; d++)
    {
      EXPECT_EQ(t.PitchScale[d][t.PitchWave[3][i] + 128] * 16, t.PitchLfo[3][d][i]);
      EXPECT_EQ(t.AmpScale[d][t.AmpWave[3][i]] * 16, t.AmpLfo[3][d][i]);
    }
  }
}
