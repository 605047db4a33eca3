// Mixing of the four source channels: routing by audio type, the per-channel-count paths,
// the 5.1 upmix with its LFE low-pass, balance, soft clipping and the fade-in.

#include "Sound/Output/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
  // One routing case: a game audio type, the flip flag and the four outputs expected for sources
  // 1, 2, 4 and 8.
  struct RoutingCase
  {
    int type;
    bool flip;
    float expected[4];
  };

  // Sources a..d are 1, 2, 4, 8 so that every sum is unique.
  const RoutingCase kRouting[] = {
    { 0, false, { 3.75f, 3.75f, 3.75f, 3.75f } },
    { 0, true, { 3.75f, 3.75f, 3.75f, 3.75f } },
    { 1, false, { 1.5f, 6.0f, 1.5f, 6.0f } },
    { 1, true, { 6.0f, 1.5f, 6.0f, 1.5f } },
    { 2, false, { 1.5f, 6.0f, 1.5f, 6.0f } },
    { 2, true, { 6.0f, 1.5f, 6.0f, 1.5f } },
    { 3, false, { 1, 2, 4, 8 } },
    { 3, true, { 2, 1, 8, 4 } },
    { 4, false, { 1, 2, 4, 8 } },
    { 4, true, { 2, 1, 8, 4 } },
    { 5, false, { 4, 8, 1, 2 } },
    { 5, true, { 8, 4, 2, 1 } },
    { 6, false, { 4, 8, 1, 2 } },
    { 6, true, { 8, 4, 2, 1 } },
    { 7, false, { 2.5f, 4.5f, 3.0f, 5.0f } },
    { 7, true, { 4.5f, 2.5f, 5.0f, 3.0f } },
    { 42, false, { 2.5f, 4.5f, 3.0f, 5.0f } },
    { -1, true, { 4.5f, 2.5f, 5.0f, 3.0f } },
  };

  // One sample per source, mixed; returns the interleaved output.
  std::vector<float> MixOne(const AudioMixSettings& settings, float fl, float fr, float rl, float rr, bool flip)
  {
    // Each call mixes one frame with a new LFE filter designed for 120 Hz at 44.1 kHz; the output
    // holds one value per configured channel.
    AudioLfeFilter lfe;
    lfe.Design(120.0, 44100.0);
    std::vector<float> out(static_cast<size_t>(settings.channels));
    AudioOutputMixFrame(settings, lfe, 1, &fl, &fr, &rl, &rr, flip, out.data());
    return out;
  }
}

TEST(AudioMixerTest, RoutingByGameType)
{
  for (const RoutingCase& c : kRouting)
  {
    float out[4];
    // Type 0 averages all four, 15 / 4 = 3.75; types 1 and 2 give (1 + 2) / 2 and (4 + 8) / 2;
    // types 3 to 6 pass sources through, 5 and 6 with the pairs swapped; type 7, 42 and −1 mix
    // pairs such as (1 + 4) / 2 = 2.5. Flip swaps outputs 0 with 1 and 2 with 3.
    AudioOutputMixByGameType(c.type, c.flip, 1, 2, 4, 8, out);
    for (int i = 0; i < 4; i++)
      EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "type " << c.type << " flip " << c.flip << " output " << i;
  }
}

TEST(AudioMixerTest, SoftClipBendsAboveEightyFivePercent)
{
  struct Case
  {
    float in, out;
  };
  // Inputs up to 0.85 in magnitude pass unchanged; beyond that the curve bends, mirrored for
  // negative inputs.
  const Case cases[] = {
    { 0.0f, 0.0f },
    { 0.5f, 0.5f },
    { -0.85f, -0.85f },
    { 0.85f, 0.85f },
    { 1.0f, 0.85f + 0.14999998f * 1.0000002f / 2.0000002f },
    { -1.0f, -(0.85f + 0.14999998f * 1.0000002f / 2.0000002f) },
  };
  for (const Case& c : cases)
    EXPECT_NEAR(AudioSoftClip(c.in), c.out, 1e-6f) << c.in;
  // Monotonic and never past full scale, however loud.
  float previous = 0.85f;
  for (float x = 0.86f; x < 50.0f; x *= 1.1f)
  {
    const float y = AudioSoftClip(x);
    EXPECT_GT(y, previous);
    EXPECT_LT(y, 1.0f);
    previous = y;
  }
}

TEST(AudioMixerTest, BalanceGains)
{
  struct Case
  {
    float leftRight, frontRear;
    float gains[4];
  };
  // A negative left-right setting lowers sources 0 and 2 and a positive one 1 and 3; a positive
  // front-rear lowers 2 and 3; gains multiply, so −50/50 gives source 2 0.5 × 0.5 = 0.25.
  const Case cases[] = {
    { 0, 0, { 1, 1, 1, 1 } },
    { -100, 0, { 0, 1, 0, 1 } },
    { 100, 0, { 1, 0, 1, 0 } },
    { 0, 100, { 1, 1, 0, 0 } },
    { 0, -100, { 0, 0, 1, 1 } },
    { -50, 50, { 0.5f, 1.0f, 0.25f, 0.5f } },
    { -500, 0, { 0, 1, 0, 1 } }, // clamped
  };
  for (const Case& c : cases)
  {
    float gains[4];
    AudioBalanceGains(c.leftRight, c.frontRear, gains);
    for (int i = 0; i < 4; i++)
      EXPECT_FLOAT_EQ(gains[i], c.gains[i]) << c.leftRight << "/" << c.frontRear << " source " << i;
  }
}

TEST(AudioMixerTest, MonoAndStereoPaths)
{
  AudioMixSettings settings;
  settings.channels = 1;
  settings.gains[0] = 0.5f;
  std::vector<float> out = MixOne(settings, 16384, 8192, 4096, 2048, true);
  // gains[0] first halves source 0, then the front and rear pairs are averaged, summed and halved:
  // ((8192 + 8192) × 0.5 + 6144 × 0.5) × 0.5 = 5632, or 0.171875.
  EXPECT_FLOAT_EQ(out[0], ((0.5f * 16384 + 8192) * 0.5f + (4096 + 2048) * 0.5f) * 0.5f / 32768.0f);

  settings = AudioMixSettings();
  settings.channels = 2;
  settings.audioType = AudioTypeQuadMix; // not used by the stereo path
  out = MixOne(settings, 16384, 8192, 4096, 0, false);
  // Stereo puts front-left plus rear-left, halved, on output 0: (16384 + 4096) × 0.5 / 32768 =
  // 0.3125; flip moves it to output 1.
  EXPECT_FLOAT_EQ(out[0], (16384 + 4096) * 0.5f / 32768.0f);
  EXPECT_FLOAT_EQ(out[1], 8192 * 0.5f / 32768.0f);
  out = MixOne(settings, 16384, 8192, 4096, 0, true);
  EXPECT_FLOAT_EQ(out[1], (16384 + 4096) * 0.5f / 32768.0f);

  // A reversed type flips by itself, and a flip flag undoes it.
  settings.audioType = AudioTypeStereoReversed;
  out = MixOne(settings, 16384, 0, 0, 0, false);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
  out = MixOne(settings, 16384, 0, 0, 0, true);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
}

TEST(AudioMixerTest, QuadFollowsTheRoutingWithGains)
{
  AudioMixSettings settings;
  settings.channels = 4;
  settings.audioType = AudioTypeQuadRearFrontReversed;
  settings.gains[3] = 0.5f;
  // gains[3] halves source d to 4096 before routing, so outputs 0 and 1 both read 4096.
  const std::vector<float> out = MixOne(settings, 1024, 2048, 4096, 8192, false);
  // Reversed type flips: d, c, b, a.
  EXPECT_FLOAT_EQ(out[0], 4096.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[1], 4096.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[2], 2048.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[3], 1024.0f / 32768.0f);
}

TEST(AudioMixerTest, SurroundUpmixOrderAndCentre)
{
  AudioMixSettings settings;
  settings.channels = 6;
  settings.audioType = AudioTypeQuadFrontRear;
  settings.upmix = true;
  // With upmix the front average, mid = 6144, feeds the centre at 1/√2 along with a quarter of the
  // rear average, and each front gives up a quarter of mid: 8192 − 1536 = 6656.
  const std::vector<float> out = MixOne(settings, 8192, 4096, 2048, 1024, false);
  const float mid = (8192 + 4096) * 0.5f;
  EXPECT_FLOAT_EQ(out[0], (8192 - mid * 0.25f) / 32768.0f);
  EXPECT_FLOAT_EQ(out[1], (4096 - mid * 0.25f) / 32768.0f);
  EXPECT_FLOAT_EQ(out[2], ((2048 + 1024) * 0.5f * 0.25f + mid * 0.70710677f) / 32768.0f);
  EXPECT_FLOAT_EQ(out[4], 2048.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[5], 1024.0f / 32768.0f);

  settings.upmix = false;
  const std::vector<float> discrete = MixOne(settings, 8192, 4096, 2048, 1024, false);
  // Without upmix the centre and LFE slots stay exactly zero and the fronts pass unchanged.
  EXPECT_EQ(discrete[2], 0.0f);
  EXPECT_EQ(discrete[3], 0.0f);
  EXPECT_FLOAT_EQ(discrete[0], 0.25f);
}

TEST(AudioMixerTest, LfeIsA120HzLowPass)
{
  // The steady-state gain of the LFE channel relative to its input, by frequency.
  auto gainAt = [](double hz) {
    AudioMixSettings settings;
    settings.channels = 6;
    AudioLfeFilter lfe;
    lfe.Design(120.0, 44100.0);
    const unsigned total = 44100;
    std::vector<float> fl(total), out(6);
    float peak = 0;
    for (unsigned k = 0; k < total; k++)
    {
      const float x = static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * hz * k / 44100.0));
      const float zero = 0;
      AudioOutputMixFrame(settings, lfe, 1, &x, &zero, &zero, &zero, false, out.data());
      if (k > total / 2)
        peak = std::max(peak, std::fabs(out[3]));
    }
    // lfeIn for a lone front-left source: (0.875 x - 0.125 x) / 4 * sqrt 2.
    const double input = 8000.0 * 0.75 * 0.25 * std::numbers::sqrt2 / 32768.0;
    return peak / input;
  };
  // Unity well below the cut-off, 1/√2 at 120 Hz itself, under 2% at 1 kHz.
  EXPECT_NEAR(gainAt(30), 1.0, 0.02);
  EXPECT_NEAR(gainAt(120), std::sqrt(0.5), 0.02);
  EXPECT_LT(gainAt(1000), 0.02);
}

TEST(AudioMixerTest, FadeInCountsInterleavedSamplesAndSkipsSilence)
{
  std::vector<float> silent(1000, 0.0f);
  // An all-zero buffer leaves the countdown untouched, so the fade waits for the first sound.
  EXPECT_EQ(AudioApplyFadeIn(silent.data(), 1000, kAudioFadeSamples), kAudioFadeSamples);

  std::vector<float> ones(600, 1.0f);
  uint32_t counter = AudioApplyFadeIn(ones.data(), 600, kAudioFadeSamples);
  // The fade lasts 882 interleaved values and scales value i by i / 882, so 600 values leave 282
  // to go.
  EXPECT_EQ(counter, kAudioFadeSamples - 600);
  EXPECT_EQ(ones[0], 0.0f);
  EXPECT_FLOAT_EQ(ones[1], 1.0f / 882.0f);
  EXPECT_FLOAT_EQ(ones[599], 599.0f / 882.0f);

  std::vector<float> more(600, 1.0f);
  counter = AudioApplyFadeIn(more.data(), 600, counter);
  EXPECT_EQ(counter, 0u);
  // The second buffer resumes at 600 / 882 and reaches full scale at its 283rd value, where the
  // countdown hits zero.
  EXPECT_FLOAT_EQ(more[0], 600.0f / 882.0f);
  EXPECT_FLOAT_EQ(more[281], 881.0f / 882.0f);
  EXPECT_EQ(more[282], 1.0f);

  std::vector<float> nan(4, 0.0f);
  nan[3] = std::nanf("");
  // Three zeros and a NaN are not silence: all four values count, 10 − 4 = 6.
  EXPECT_EQ(AudioApplyFadeIn(nan.data(), 4, 10), 6u);
}
