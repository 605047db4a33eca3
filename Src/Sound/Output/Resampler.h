#pragma once
// Converts a music board's 32 kHz stream to the 44.1 kHz output with a 64-tap
// Kaiser-windowed sinc filter (L phases, input step M), applies the board's volumes and
// "MusicVolume", and adds the result into the sound board's front channels.
//
// The filter runs kDelay input samples behind the newest one decoded: its last output of
// a frame then needs nothing past the samples the board has decoded, so no output ever
// uses a sample that is not there yet. The caller keeps the unconsumed inputs at the
// start of its buffers and decodes a whole frame's count of new samples after them.

#include <cstdint>
#include <vector>

namespace Util { namespace Config { class Node; } }

class CResampler
{
public:
  static constexpr int kTaps = 64;
  static constexpr int kHistory = 32;
  // The filter reaches 32 samples right of its input index; one more keeps the last
  // output of a frame clear of the newest sample even when its step crosses no sample.
  static constexpr int kDelay = 33;

  explicit CResampler(const Util::Config::Node& config);

  void Configure(int outputRate, int inputRate);
  void Reset();

  // Mixes outputCount samples into the front buffers from inputCount samples at the
  // start of the input buffers (which may be one buffer for both sides). The consumed
  // inputs are dropped from the buffers' start; returns how many remain there.
  int ProcessAndMix(float* frontLeft, float* frontRight, float* inputLeft, float* inputRight, uint8_t leftVolume,
                    uint8_t rightVolume, int outputCount, int inputCount, int outputRate, int inputRate);

  int InputIndex() const { return m_inputIndex; }
  int Phase() const { return m_phase; }
  int Phases() const { return m_phases; }
  int Step() const { return m_step; }
  const float* Taps() const { return m_taps.data(); }

private:
  int MusicVolume() const;

  const Util::Config::Node& m_config;
  std::vector<float> m_taps;
  int m_phases = 0;
  int m_step = 0;
  int m_outputRate = 0;
  int m_inputRate = 0;
  int m_inputIndex = -kDelay;
  int m_phase = 0;
  float m_lastLeftVolume = -1.0f;
  float m_lastRightVolume = -1.0f;
  // The kHistory inputs before the current block: left, then right.
  float m_history[2 * kHistory] = {};
};
