#pragma once
// Mixing the sound board's four source channels (front left, front right, rear left, rear
// right, 16-bit scale) into the interleaved float layout of the output device: mono, stereo,
// 4.0 quad or 5.1 (front left, front right, centre, LFE, rear left, rear right).

#include <cstdint>

constexpr unsigned kAudioMaxFrameSamples = 980;
constexpr unsigned kAudioMaxChannels = 6;
constexpr uint32_t kAudioFadeSamples = 882;

// The board's audio types (the game definition's values).
enum AudioGameType : int
{
  AudioTypeMono = 0,
  AudioTypeStereo = 1,
  AudioTypeStereoReversed = 2,
  AudioTypeQuadFrontRear = 3,
  AudioTypeQuadFrontRearReversed = 4,
  AudioTypeQuadRearFront = 5,
  AudioTypeQuadRearFrontReversed = 6,
  AudioTypeQuadMix = 7
};

// Second-order Butterworth low-pass that feeds the LFE channel of the 5.1 upmix.
struct AudioLfeFilter
{
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float z1 = 0, z2 = 0;

  void Design(double cutoffHz, double sampleRate);
  void Clear() { z1 = z2 = 0; }
  float Step(float x)
  {
    float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

struct AudioMixSettings
{
  int channels = 4; // 1, 2, 4 or 6
  int audioType = AudioTypeQuadFrontRear;
  bool upmix = true; // 6 channels: synthesise centre and LFE
  float gains[4] = { 1, 1, 1, 1 }; // per source: FL, FR, RL, RR
};

// Source gains from the two balance settings (each -100..100, clamped).
void AudioBalanceGains(float leftRight, float frontRear, float gains[4]);

// Routed front left, front right, rear left, rear right of four gained sources.
void AudioOutputMixByGameType(int audioType, bool flip, float a, float b, float c, float d, float out[4]);

// Above 0.85 of full scale the signal bends smoothly towards 1.0 instead of clipping hard.
float AudioSoftClip(float x);

// Mixes count samples (at most kAudioMaxFrameSamples) into out, which holds count x channels
// floats in -1..1. The filter carries the LFE state from frame to frame.
void AudioOutputMixFrame(const AudioMixSettings& settings, AudioLfeFilter& lfe, unsigned count, const float* fl,
                         const float* fr, const float* rl, const float* rr, bool flip, float* out);

// The fade-in after opening, a reset or unmuting: counts interleaved samples down from
// kAudioFadeSamples. A frame of exact zeros leaves the counter alone. Returns the new counter.
uint32_t AudioApplyFadeIn(float* samples, unsigned sampleCount, uint32_t counter);
