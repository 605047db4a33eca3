/*
 * Mixing helpers for the output path: balance gains, routing of four gained sources by audio type,
 * soft clipping, the per-frame mix into the device layout and the fade-in ramp.
 * AudioOutputMixFrame applies the gains, routes or averages the sources for the channel count,
 * scales from 16-bit scale to -1..1 and soft-clips each output sample. The only state is the
 * caller's AudioLfeFilter, which carries the 5.1 LFE low-pass between frames.
 */
#include "Sound/Output/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void AudioLfeFilter::Design(double cutoffHz, double sampleRate)
{
  // Bilinear design with k = tan(pi fc / fs) and Q of 1/sqrt2: for fc = fs/4, k = 1 and norm is
  // about 0.293, giving b0 = b2 of 0.293, b1 of 0.586, a1 = 0 and a2 of 0.172.
  const double k = std::tan(std::numbers::pi * cutoffHz / sampleRate);
  const double sqrt2 = std::numbers::sqrt2;
  const double norm = 1.0 / (1.0 + sqrt2 * k + k * k);
  b0 = static_cast<float>(k * k * norm);
  b1 = static_cast<float>(2.0 * k * k * norm);
  b2 = static_cast<float>(k * k * norm);
  a1 = static_cast<float>(2.0 * (k * k - 1.0) * norm);
  a2 = static_cast<float>((1.0 - sqrt2 * k + k * k) * norm);
  // Old delay state must not run through the new coefficients.
  Clear();
}

void AudioBalanceGains(float leftRight, float frontRear, float gains[4])
{
  const float lr = std::clamp(leftRight, -100.0f, 100.0f) / 100.0f;
  const float fr = std::clamp(frontRear, -100.0f, 100.0f) / 100.0f;
  // Each axis only attenuates: leftRight -50 with frontRear 0 gives gains 0.5, 1, 0.5, 1.
  const float frontGain = fr < 0 ? fr + 1.0f : 1.0f;
  const float rearGain = fr > 0 ? 1.0f - fr : 1.0f;
  const float leftGain = lr < 0 ? lr + 1.0f : 1.0f;
  const float rightGain = lr > 0 ? 1.0f - lr : 1.0f;
  gains[0] = frontGain * leftGain;
  gains[1] = frontGain * rightGain;
  gains[2] = rearGain * leftGain;
  gains[3] = rearGain * rightGain;
}

void AudioOutputMixByGameType(int audioType, bool flip, float a, float b, float c, float d, float out[4])
{
  switch (audioType)
  {
  case AudioTypeMono:
  {
    const float m = ((a + b) * 0.5f + (c + d) * 0.5f) * 0.5f;
    out[0] = out[1] = out[2] = out[3] = m;
    return;
  }
  case AudioTypeStereo:
  case AudioTypeStereoReversed:
  {
    // The front pair's average goes to outputs 0 and 2, the rear pair's to 1 and 3; flip swaps
    // them.
    const float front = (a + b) * 0.5f;
    const float rear = (c + d) * 0.5f;
    out[0] = out[2] = flip ? rear : front;
    out[1] = out[3] = flip ? front : rear;
    return;
  }
  case AudioTypeQuadFrontRear:
  case AudioTypeQuadFrontRearReversed:
    out[0] = flip ? b : a;
    out[1] = flip ? a : b;
    out[2] = flip ? d : c;
    out[3] = flip ? c : d;
    return;
  case AudioTypeQuadRearFront:
  case AudioTypeQuadRearFrontReversed:
    out[0] = flip ? d : c;
    out[1] = flip ? c : d;
    out[2] = flip ? b : a;
    out[3] = flip ? a : b;
    return;
  default:
    // Any other type, AudioTypeQuadMix included, gives each output the average of two sources.
    out[0] = flip ? (a + d) * 0.5f : (a + c) * 0.5f;
    out[1] = flip ? (a + c) * 0.5f : (a + d) * 0.5f;
    out[2] = flip ? (b + d) * 0.5f : (b + c) * 0.5f;
    out[3] = flip ? (b + c) * 0.5f : (b + d) * 0.5f;
    return;
  }
}

float AudioSoftClip(float x)
{
  const float magnitude = std::fabs(x);
  // Written as !(>) so NaN passes unchanged. Above 0.85 the result approaches 1 without reaching
  // it: magnitude 1.0 gives a = 1 and 0.925.
  if (!(magnitude > 0.85f))
    return x;
  const float a = (magnitude - 0.85f) * 6.666668f;
  const float bent = 0.85f + 0.14999998f * a / (a + 1.0f);
  return x < 0 ? -bent : bent;
}

namespace
{
  constexpr float kScale = 1.0f / 32768.0f;

  inline float Out(float x) { return AudioSoftClip(x * kScale); }

  bool FlipForType(int audioType, bool flip)
  {
    // Reversed types invert the caller's flip, so a flipped reversed type plays unswapped.
    if (audioType == AudioTypeStereoReversed || audioType == AudioTypeQuadFrontRearReversed ||
        audioType == AudioTypeQuadRearFrontReversed)
      return !flip;
    return flip;
  }
}

void AudioOutputMixFrame(const AudioMixSettings& settings, AudioLfeFilter& lfe, unsigned count, const float* fl,
                         const float* fr, const float* rl, const float* rr, bool flip, float* out)
{
  count = std::min(count, kAudioMaxFrameSamples);
  flip = FlipForType(settings.audioType, flip);
  const float g0 = settings.gains[0], g1 = settings.gains[1], g2 = settings.gains[2], g3 = settings.gains[3];
  switch (settings.channels)
  {
  case 1:
    for (unsigned i = 0; i < count; i++)
      out[i] = Out(((g0 * fl[i] + g1 * fr[i]) * 0.5f + (g2 * rl[i] + g3 * rr[i]) * 0.5f) * 0.5f);
    return;
  case 2:
    for (unsigned i = 0; i < count; i++)
    {
      // Stereo sums each side's front and rear; the audio type acts here only through FlipForType.
      const float left = (g0 * fl[i] + g2 * rl[i]) * 0.5f;
      const float right = (g1 * fr[i] + g3 * rr[i]) * 0.5f;
      out[2 * i] = Out(flip ? right : left);
      out[2 * i + 1] = Out(flip ? left : right);
    }
    return;
  case 6:
    for (unsigned i = 0; i < count; i++)
    {
      float routed[4];
      AudioOutputMixByGameType(settings.audioType, flip, g0 * fl[i], g1 * fr[i], g2 * rl[i], g3 * rr[i], routed);
      float* o = out + 6 * i;
      if (settings.upmix)
      {
        // A quarter of the front mid leaves the front pair and, at 0.707, goes to the centre with
        // an eighth of the rear sum; the LFE gets the average of all four times sqrt2, low-passed.
        const float mid = (routed[0] + routed[1]) * 0.5f;
        routed[0] -= mid * 0.25f;
        routed[1] -= mid * 0.25f;
        const float lfeIn = (routed[0] + routed[1] + routed[2] + routed[3]) * 0.25f * 1.4142135f;
        o[2] = Out((routed[2] + routed[3]) * 0.5f * 0.25f + mid * 0.70710677f);
        o[3] = Out(lfe.Step(lfeIn));
      }
      else
      {
        o[2] = 0.0f;
        o[3] = 0.0f;
      }
      o[0] = Out(routed[0]);
      o[1] = Out(routed[1]);
      o[4] = Out(routed[2]);
      o[5] = Out(routed[3]);
    }
    return;
  // Any other channel count writes four interleaved outputs per sample.
  default:
    for (unsigned i = 0; i < count; i++)
    {
      float routed[4];
      AudioOutputMixByGameType(settings.audioType, flip, g0 * fl[i], g1 * fr[i], g2 * rl[i], g3 * rr[i], routed);
      float* o = out + 4 * i;
      o[0] = Out(routed[0]);
      o[1] = Out(routed[1]);
      o[2] = Out(routed[2]);
      o[3] = Out(routed[3]);
    }
    return;
  }
}

uint32_t AudioApplyFadeIn(float* samples, unsigned sampleCount, uint32_t counter)
{
  if (counter == 0)
    return 0;
  // NaN compares unequal to zero, so it counts as sound.
  bool silent = true;
  for (unsigned i = 0; i < sampleCount && silent; i++)
    silent = samples[i] == 0.0f;
  if (silent)
    return counter;
  // Gain per interleaved sample is (kAudioFadeSamples - counter) / kAudioFadeSamples: counter 882
  // gives 0, 881 gives 1/882; in stereo the ramp spans 441 frames.
  for (unsigned i = 0; i < sampleCount && counter > 0; i++, counter--)
    samples[i] *= static_cast<float>(kAudioFadeSamples - counter) / static_cast<float>(kAudioFadeSamples);
  return counter;
}
