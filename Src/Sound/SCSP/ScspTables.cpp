/*
 * Fills g_scspTables: the envelope level curve, the combined gains for total level, pan and send
 * level, the attack and decay increments per rate, and the LFO waves with their pitch and
 * amplitude scales. Everything is computed from constants except the noise waves, which come from
 * a randomly seeded generator. The combined LFO tables are built last, from the waves and scales
 * made just before them.
 */
#include "Sound/SCSP/ScspState.h"

#include <algorithm>
#include <cmath>
#include <random>

ScspTables g_scspTables;

namespace
{
  // Attack and decay times in milliseconds from 0 to the full level, by rate index.
  constexpr double kAttackMs[64] = { 100000, 100000, 8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500,
                                     1200,   1000,   860,  760,  600,  500,  430,  380,  300,  250,  220,  190,  150,
                                     130,    110,    95,   76,   63,   55,   47,   38,   31,   27,   24,   19,   15,
                                     13,     12,     9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4,  3.0,  2.4,  2.0,  1.8,
                                     1.6,    1.3,    1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.4,  0.35, 0,    0 };
  constexpr double kDecayMs[64] = { 100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600,
                                    25300,  22200,  17700,  14800,  12700, 11100, 8900,  7400,  6300,  5500,  4400,
                                    3700,   3200,   2800,   2200,   1800,  1600,  1400,  1100,  920,   790,   690,
                                    550,    460,    390,    340,    270,   230,   200,   170,   140,   110,   98,
                                    85,     68,     57,     49,     43,    34,    28,    25,    22,    18,    14,
                                    12,     11,     8.5,    7.1,    6.1,   5.4,   4.3,   3.6,   3.1 };
  constexpr float kPitchCents[8] = { 0, 7, 13.5f, 27, 55, 112, 230, 494 };
  constexpr float kAmpDb[8] = { 0, 0.4f, 0.8f, 1.5f, 3, 6, 12, 24 };

  // Turns decibels into a linear amplitude ratio; Db(-6) is about 0.501.
  float Db(float db) { return std::pow(10.0f, db / 20.0f); }

  // Index bits 0-7 hold TL, bits 8-12 pan and bits 13-15 send level, and each set TL bit adds its
  // attenuation. Entries are scaled by 4 * 4096, so TL 0, pan 0 and send level 7 give 16384 on
  // both sides.
  void BuildLevels(ScspTables& t)
  {
    static constexpr float kTLDb[8] = { 0.4f, 0.8f, 1.5f, 3, 6, 12, 24, 48 };
    static constexpr float kPanDb[4] = { 3, 6, 12, 24 };
    static constexpr float kSDLDb[8] = { 0, -36, -30, -24, -18, -12, -6, 0 };
    for (int i = 0; i < 65536; i++)
    {
      const int tl = i & 0xFF, pan = (i >> 8) & 0x1F, sdl = (i >> 13) & 7;
      float attenuation = 0;
      for (int bit = 0; bit < 8; bit++)
        if (tl & (1 << bit))
          attenuation += kTLDb[bit];
      const float fTL = Db(-attenuation);
      float left, right;
      // Pan 0x0F feeds only the right side and 0x1F only the left, instead of summing their bits.
      if (pan == 0x0F)
        left = 0, right = 1;
      else if (pan == 0x1F)
        left = 1, right = 0;
      else
      {
        float panDb = 0;
        for (int bit = 0; bit < 4; bit++)
          if (pan & (1 << bit))
            panDb += kPanDb[bit];
        const float p = Db(-panDb);
        // Bit 4 picks the attenuated side: set attenuates the right, clear the left.
        if (pan & 0x10)
          left = 1, right = p;
        else
          left = p, right = 1;
      }
      // Send level 0 is silence on both sides.
      const float fSDL = sdl == 0 ? 0.0f : Db(kSDLDb[sdl]);
      t.Ltab[i] = int32_t(4.0 * double(fTL) * double(left) * double(fSDL) * 4096.0);
      t.Rtab[i] = int32_t(4.0 * double(fTL) * double(right) * double(fSDL) * 4096.0);
    }
  }

  // An increment spans the 1023-step envelope over the given time at 44100 samples per second, in
  // 16.16 fixed point. Example: 1000 ms gives about 1520. Rates 0 and 1 give 0, and an attack time
  // of 0 gives 0x4000000.
  void BuildRates(ScspTables& t)
  {
    t.Attack[0] = t.Attack[1] = t.Decay[0] = t.Decay[1] = 0;
    for (int i = 2; i < 64; i++)
    {
      t.Attack[i] = kAttackMs[i] == 0 ? 0x4000000 : int32_t(1023000.0 / (kAttackMs[i] * 44100.0) * 65536.0);
      t.Decay[i] = int32_t(1023000.0 / (kDecayMs[i] * 44100.0) * 65536.0);
    }
  }

  void BuildLfos(ScspTables& t)
  {
    // The noise waves only need to sound random; one fixed generator per process.
    std::minstd_rand random(std::random_device{}());
    for (int i = 0; i < 256; i++)
    {
      const int noise = int(random() & 0xFF);
      t.PitchWave[0][i] = i < 128 ? i : i - 256;
      t.AmpWave[0][i] = 255 - i;
      t.PitchWave[1][i] = i < 128 ? 127 : -128;
      t.AmpWave[1][i] = i < 128 ? 255 : 0;
      if (i < 64)
        t.PitchWave[2][i] = 2 * i;
      else if (i < 128)
        t.PitchWave[2][i] = 255 - 2 * i;
      else if (i < 192)
        t.PitchWave[2][i] = 256 - 2 * i;
      else
        t.PitchWave[2][i] = 2 * i - 511;
      t.AmpWave[2][i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
      // 128 - 0 would fall one past the scale row's last entry.
      t.PitchWave[3][i] = std::min(128 - noise, 127);
      t.AmpWave[3][i] = noise;
    }
    for (int d = 0; d < 8; d++)
    {
      // Entry k + 128 is 256 * 2^(cents * k / 128 / 1200); depth 0 gives 256 everywhere, so no
      // pitch change.
      for (int k = -128; k < 128; k++)
        t.PitchScale[d][k + 128] = int32_t(256.0 * std::pow(2.0, double(kPitchCents[d]) * k / 128.0 / 1200.0));
      // Entry k is 256 attenuated by k/256 of the depth's decibels; k = 0 always gives 256.
      for (int k = 0; k < 256; k++)
        t.AmpScale[d][k] = int32_t(256.0 * std::pow(10.0, -(double(kAmpDb[d]) * k / 256.0) / 20.0));
    }
    for (int w = 0; w < 4; w++)
      for (int d = 0; d < 8; d++)
        for (int i = 0; i < 256; i++)
        {
          // Wave and scale are baked together, times 16. The +128 turns signed pitch values
          // -128..127 into row indices 0..255.
          t.PitchLfo[w][d][i] = t.PitchScale[d][t.PitchWave[w][i] + 128] * 16;
          t.AmpLfo[w][d][i] = t.AmpScale[d][t.AmpWave[w][i]] * 16;
        }
  }
}

void ScspBuildTables()
{
  ScspTables& t = g_scspTables;
  for (int i = 0; i < 1024; i++)
  {
    // Index i maps to (3i - 3069) / 32 dB: i = 1023 gives 0 dB, that is 4096, and i = 0 gives
    // about -95.9 dB.
    const float db = float(3 * i - 3069) * 0.03125f;
    t.Envelope[i] = int32_t(4096.0 * std::pow(10.0, double(db) / 20.0));
  }
  BuildLevels(t);
  BuildRates(t);
  BuildLfos(t);
}
