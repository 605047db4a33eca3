// The 44.1 kHz resampler: its filter, the position it keeps between frames, volumes and
// "MusicVolume". A frame-by-frame run is compared with one pass of the same filter over
// the whole signal, computed here in double precision.

#include "Core/LiveVolumes.h"
#include "Sound/Output/Resampler.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
  class ResamplerTest : public ::testing::Test
  {
  protected:
    Util::Config::Node config = BuildDefaultSettings();
  };

  // The host output's frame sizes and the boards' 32 kHz counts for them.
  struct SFrameCounts
  {
    double outputAccumulator = 0.0;
    double inputFraction = 0.0;
    void Next(int& outputs, int& inputs)
    {
      outputAccumulator += 766.6343999999999;
      outputs = int(outputAccumulator);
      outputAccumulator -= outputs;
      const double exact = outputs * 0.7256235827664399 + inputFraction;
      inputs = int(exact);
      inputFraction = exact - inputs;
    }
  };
}

TEST_F(ResamplerTest, FilterFor32To44kHzHas441PhasesOfUnitGain)
{
  CResampler resampler(config);
  EXPECT_EQ(resampler.Phases(), 441);
  EXPECT_EQ(resampler.Step(), 320);
  for (int p : { 0, 1, 220, 440 })
  {
    double sum = 0.0;
    for (int i = 0; i < CResampler::kTaps; i++)
      sum += resampler.Taps()[p * CResampler::kTaps + i];
    EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
  }
  // Phase 0 is centred on tap 31: a symmetric sinc cut off at 0.96 of the input's
  // Nyquist frequency, whose peak after normalising is close to that fraction.
  EXPECT_NEAR(resampler.Taps()[31], 0.96, 0.01);
  EXPECT_FLOAT_EQ(resampler.Taps()[30], resampler.Taps()[32]);
}

TEST_F(ResamplerTest, EqualRatesPassSamplesThrough)
{
  CResampler resampler(config);
  resampler.Configure(32000, 32000);
  EXPECT_EQ(resampler.Phases(), 1);
  EXPECT_EQ(resampler.Step(), 1);
  EXPECT_EQ(resampler.Taps()[31], 1.0f);
  EXPECT_EQ(std::count(resampler.Taps(), resampler.Taps() + CResampler::kTaps, 0.0f), CResampler::kTaps - 1);
}

TEST_F(ResamplerTest, FirstFrameAfterResetKeepsTheDelayedInputs)
{
  CResampler resampler(config);
  resampler.Reset();
  std::vector<float> left(802, 1.0f), right(802, 1.0f), outLeft(767, 0.0f), outRight(767, 0.0f);
  const int kept = resampler.ProcessAndMix(outLeft.data(), outRight.data(), left.data(), right.data(), 255, 255, 767,
                                           556, 44100, 32000);
  // 767 x 320 / 441 = 556 whole inputs and phase 244, from 33 samples behind the start.
  EXPECT_EQ(resampler.InputIndex() + (556 - kept), 523);
  EXPECT_EQ(resampler.Phase(), 244);
  EXPECT_EQ(556 - kept, 492);
  EXPECT_EQ(kept, 64);
  EXPECT_EQ(resampler.InputIndex(), 31);
}

TEST_F(ResamplerTest, FrameByFrameOutputEqualsOnePassOverTheWholeSignal)
{
  CResampler resampler(config);
  resampler.Reset();
  // A 32 kHz signal with a sharp step: any output that used a held sample shows.
  const int total = 32000;
  std::vector<double> signal(total);
  for (int i = 0; i < total; i++)
    signal[i] = 8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 32000.0) + (i % 3000 < 1500 ? 3000.0 : -3000.0);

  std::vector<float> left(802), right(802), output;
  SFrameCounts counts;
  int next = 0, kept = 0;
  while (true)
  {
    int outputs, inputs;
    counts.Next(outputs, inputs);
    if (next + inputs > total)
      break;
    for (int i = 0; i < inputs; i++)
    {
      left[kept + i] = float(signal[next + i]);
      right[kept + i] = float(-signal[next + i]);
    }
    next += inputs;
    std::vector<float> outLeft(outputs, 0.0f), outRight(outputs, 0.0f);
    kept = resampler.ProcessAndMix(outLeft.data(), outRight.data(), left.data(), right.data(), 255, 255, outputs,
                                   kept + inputs, 44100, 32000);
    for (int k = 0; k < outputs; k++)
    {
      ASSERT_FLOAT_EQ(outLeft[k], -outRight[k]);
      output.push_back(outLeft[k]);
    }
  }
  ASSERT_GT(output.size(), 40000u);

  // Output k is the filter centred on input position k x 320/441 - 33.
  const float* taps = resampler.Taps();
  double worst = 0.0;
  for (size_t k = 0; k < output.size(); k++)
  {
    const long long position = (long long)k * 320;
    const long long n = position / 441 - CResampler::kDelay;
    const int p = int(position % 441);
    double acc = 0.0;
    for (int j = 0; j < CResampler::kTaps; j++)
    {
      const long long i = n - 31 + j;
      acc += double(taps[p * CResampler::kTaps + j]) * (i >= 0 && i < total ? signal[size_t(i)] : 0.0);
    }
    worst = std::max(worst, std::fabs(acc - output[k]));
  }
  EXPECT_LT(worst, 0.05);
}

TEST_F(ResamplerTest, VolumeRampsLinearlyToItsTargetOverOneFrame)
{
  CResampler resampler(config);
  resampler.Reset();
  std::vector<float> left(802, 0.0f), right(802, 0.0f);
  // A steady input far enough in that the filter only sees it.
  auto frame = [&](uint8_t volume, std::vector<float>& out) {
    std::fill(left.begin(), left.end(), 1000.0f);
    std::fill(right.begin(), right.end(), 1000.0f);
    out.assign(767, 0.0f);
    std::vector<float> other(767, 0.0f);
    resampler.ProcessAndMix(out.data(), other.data(), left.data(), right.data(), volume, volume, 767, 600, 44100, 32000);
  };
  std::vector<float> first, second, third;
  frame(255, first);
  frame(255, second);
  // The first frame after a reset starts at its target at once.
  EXPECT_NEAR(second[0], 1000.0f, 0.5f);
  EXPECT_NEAR(second[766], 1000.0f, 0.5f);

  config.StoreAt<int>("MusicVolume", 0);
  frame(255, third);
  EXPECT_NEAR(third[0], 1000.0f * 766.0f / 767.0f, 0.5f);
  EXPECT_NEAR(third[383], 1000.0f * 383.0f / 767.0f, 0.5f);
  EXPECT_EQ(third[766], 0.0f);
}

TEST_F(ResamplerTest, MusicVolumeScalesAndIsClamped)
{
  struct SCase
  {
    int setting;
    uint8_t volume;
    float expected;
  };
  const SCase cases[] = {
    { 100, 255, 1.0f }, { 50, 255, 0.5f }, { 200, 255, 2.0f }, { 250, 255, 2.0f }, { -5, 255, 0.0f }, { 100, 51, 0.2f },
  };
  for (const SCase& c : cases)
  {
    config.StoreAt<int>("MusicVolume", c.setting);
    CResampler resampler(config);
    resampler.Reset();
    std::vector<float> left(802, 1000.0f), right(802, 1000.0f), out(767, 0.0f), other(767, 0.0f);
    resampler.ProcessAndMix(out.data(), other.data(), left.data(), right.data(), c.volume, c.volume, 767, 600, 44100,
                            32000);
    EXPECT_NEAR(out[400], 1000.0f * c.expected, 1.0f) << "MusicVolume " << c.setting;
  }
}

TEST_F(ResamplerTest, LiveMusicVolumeWinsOverTheSetting)
{
  // The session's volume keys publish the value; -1 hands the choice back to the setting.
  config.StoreAt<int>("MusicVolume", 100);
  const std::pair<int, float> cases[] = { { 30, 0.3f }, { 250, 2.0f }, { -1, 1.0f } };
  for (const auto& [live, expected] : cases)
  {
    LiveMusicVolume().store(live);
    CResampler resampler(config);
    resampler.Reset();
    std::vector<float> left(802, 1000.0f), right(802, 1000.0f), out(767, 0.0f), other(767, 0.0f);
    resampler.ProcessAndMix(out.data(), other.data(), left.data(), right.data(), 255, 255, 767, 600, 44100, 32000);
    EXPECT_NEAR(out[400], 1000.0f * expected, 1.0f) << "live volume " << live;
  }
  LiveMusicVolume().store(-1);
}

TEST_F(ResamplerTest, OutputIsAddedToWhatTheBuffersHold)
{
  CResampler resampler(config);
  resampler.Reset();
  std::vector<float> left(802, 100.0f), right(802, 100.0f), outLeft(767, 5.0f), outRight(767, -5.0f);
  resampler.ProcessAndMix(outLeft.data(), outRight.data(), left.data(), right.data(), 255, 255, 767, 600, 44100,
                          32000);
  EXPECT_NEAR(outLeft[500], 105.0f, 0.1f);
  EXPECT_NEAR(outRight[500], 95.0f, 0.1f);
}

TEST_F(ResamplerTest, EmptyCountsOnlySetTheVolumes)
{
  CResampler resampler(config);
  resampler.Reset();
  std::vector<float> left(802, 1.0f), right(802, 1.0f), out(767, 0.0f), other(767, 0.0f);
  EXPECT_EQ(resampler.ProcessAndMix(out.data(), other.data(), left.data(), right.data(), 255, 255, 0, 100, 44100, 32000),
            100);
  EXPECT_EQ(resampler.ProcessAndMix(out.data(), other.data(), left.data(), right.data(), 255, 255, 767, -3, 44100, 32000),
            0);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 767);
  EXPECT_EQ(resampler.InputIndex(), -CResampler::kDelay);
}
