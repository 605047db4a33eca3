/*
 * Converts stereo input from one rate to another with a polyphase windowed-sinc filter. The
 * result, scaled by a ramped volume, is added into the caller's output buffers. Configure reduces
 * both rates by their greatest common divisor and builds one tap row per phase. ProcessAndMix
 * advances by the reduced input rate per output, keeps trailing input as history, and moves unused
 * input to the front of the caller's buffers, returning how many samples remain.
 */
#include "Sound/Output/Resampler.h"
#include "Core/Config.h"
#include "Core/LiveVolumes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
  int GreatestCommonDivisor(int a, int b)
  {
    // Signs are ignored. When both values are zero the result is 0, which Configure raises to 1.
    unsigned u = unsigned(std::abs(a));
    unsigned v = unsigned(std::abs(b));
    if (u == 0)
      return int(v);
    if (v == 0)
      return int(u);
    // Stein's binary method.
    int shift = 0;
    while (((u | v) & 1) == 0)
    {
      u >>= 1;
      v >>= 1;
      shift++;
    }
    while ((u & 1) == 0)
      u >>= 1;
    do
    {
      while ((v & 1) == 0)
        v >>= 1;
      if (u > v)
        std::swap(u, v);
      // Both are odd here, so the difference is even and gets halved above; the loop ends with the
      // odd part of the divisor in u. 44100 and 32000 give 100.
      v -= u;
    } while (v != 0);
    return int(u << shift);
  }

  // Modified Bessel function of the first kind, order 0, by its power series.
  double BesselI0(double x)
  {
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k <= 31; k++)
    {
      // Each term is ((x/2)^k / k!)^2. The loop stops once a term adds under 1e-12 of the sum, or
      // after 31 terms.
      term *= half / k;
      const double squared = term * term;
      sum += squared;
      if (squared < 1e-12 * sum)
        break;
    }
    return sum;
  }

  // Four-float vectors (SSE on x86-64); loads go through memcpy as the inputs need not
  // be aligned.
  typedef float Float4 __attribute__((vector_size(16)));

  inline Float4 Load4(const float* p)
  {
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
  }

  // Both sides through the same 64 taps, summed in two vectors each.
  inline void Dot64Pair(const float* taps, const float* left, const float* right, float& outLeft, float& outRight)
  {
    Float4 l0 = {}, l1 = {}, r0 = {}, r1 = {};
    // The loop needs kTaps to be a multiple of 8.
    for (int j = 0; j < CResampler::kTaps; j += 8)
    {
      const Float4 t0 = Load4(taps + j), t1 = Load4(taps + j + 4);
      l0 += t0 * Load4(left + j);
      l1 += t1 * Load4(left + j + 4);
      r0 += t0 * Load4(right + j);
      r1 += t1 * Load4(right + j + 4);
    }
    const Float4 l = l0 + l1, r = r0 + r1;
    outLeft = (l[0] + l[2]) + (l[1] + l[3]);
    outRight = (r[0] + r[2]) + (r[1] + r[3]);
  }
}

CResampler::CResampler(const Util::Config::Node& config)
  : m_config(config)
{
  Configure(44100, 32000);
}

void CResampler::Configure(int outputRate, int inputRate)
{
  // Tables are rebuilt only on a rate change; the empty table forces the first build.
  if (outputRate == m_outputRate && inputRate == m_inputRate && !m_taps.empty())
    return;
  const int g = std::max(GreatestCommonDivisor(inputRate, outputRate), 1);
  // Output 44100 with input 32000 gives g = 100, so 441 phases and a step of 320: each output
  // advances 320/441 of an input sample.
  m_phases = std::max(outputRate / g, 1);
  m_step = std::max(inputRate / g, 1);
  m_outputRate = outputRate;
  m_inputRate = inputRate;
  m_taps.assign(size_t(m_phases) * kTaps, 0.0f);
  // A phase from the old table could index past the new one.
  if (m_phase >= m_phases)
    m_phase = 0;
  if (inputRate == outputRate)
  {
    // Equal rates use one phase whose single tap, at the centre 31, passes input n through
    // unchanged.
    m_taps[31] = 1.0f;
    return;
  }
  // The cutoff is a fraction of the input Nyquist, lowered when downsampling: 48000 to 44100 gives
  // 0.96 x 0.91875 = 0.882.
  const double fc = 0.96 * std::min(1.0, double(outputRate) / double(inputRate));
  const double i0Beta = BesselI0(8.0);
  for (int p = 0; p < m_phases; p++)
  {
    float* taps = &m_taps[size_t(p) * kTaps];
    double sum = 0.0;
    for (int i = 0; i < kTaps; i++)
    {
      // Tap distance from the centre, shifted by the phase's fraction of an input sample; the
      // window is zero at 32 samples or more.
      const double m = i - 31 - double(p) / m_phases;
      const double x = M_PI * m * fc;
      const double sinc = std::fabs(m * fc) < 1e-9 ? 1.0 : std::sin(x) / x;
      const double r = m / 32.0;
      const double window = std::fabs(r) < 1.0 ? BesselI0(8.0 * std::sqrt(1.0 - r * r)) / i0Beta : 0.0;
      taps[i] = float(window * sinc);
      sum += double(taps[i]);
    }
    // Each phase is scaled to a tap sum of 1, so a steady input keeps its level at every phase,
    // whatever fc is.
    if (std::fabs(sum) > 1e-12)
    {
      const float scale = float(1.0 / sum);
      for (int i = 0; i < kTaps; i++)
        taps[i] *= scale;
    }
  }
}

void CResampler::Reset()
{
  // Starting kDelay samples early makes the first outputs draw on the zeroed history.
  m_inputIndex = -kDelay;
  m_phase = 0;
  // A negative value means no previous volume, so the next block starts at its target with no
  // ramp.
  m_lastLeftVolume = -1.0f;
  m_lastRightVolume = -1.0f;
  std::memset(m_history, 0, sizeof(m_history));
}

int CResampler::MusicVolume() const
{
  const int live = LiveMusicVolume().load(std::memory_order_relaxed);
  if (live >= 0)
    return std::clamp(live, 0, 200);
  const Util::Config::Node* node = m_config.Find("MusicVolume");
  const int volume = node ? node->ReadAsOr<int>(100) : 100;
  return std::clamp(volume, 0, 200);
}

int CResampler::ProcessAndMix(float* frontLeft, float* frontRight, float* inputLeft, float* inputRight,
                              uint8_t leftVolume, uint8_t rightVolume, int outputCount, int inputCount, int outputRate,
                              int inputRate)
{
  Configure(outputRate, inputRate);
  const float v = float(MusicVolume());
  // Worked: channel volume 255 at 100 percent gives 1.0; 128 at 50 percent gives 64/255, about
  // 0.251.
  const float targetLeft = float(leftVolume) * v * 0.01f * (1.0f / 255.0f);
  const float targetRight = float(rightVolume) * v * 0.01f * (1.0f / 255.0f);
  if (outputCount < 1 || inputCount < 1)
  {
    // Nothing to produce. The targets become the start of the next ramp, and all input is kept (a
    // negative count reports 0).
    m_lastLeftVolume = targetLeft;
    m_lastRightVolume = targetRight;
    return std::max(inputCount, 0);
  }

  float volumeLeft = targetLeft, volumeRight = targetRight;
  float stepLeft = 0.0f, stepRight = 0.0f;
  if (m_lastLeftVolume >= 0.0f && m_lastRightVolume >= 0.0f)
  {
    volumeLeft = m_lastLeftVolume;
    volumeRight = m_lastRightVolume;
    // A linear ramp from the last block's target; the first sample is already one step along.
    stepLeft = (targetLeft - m_lastLeftVolume) / float(outputCount);
    stepRight = (targetRight - m_lastRightVolume) / float(outputCount);
  }
  m_lastLeftVolume = targetLeft;
  m_lastRightVolume = targetRight;

  const float* historyLeft = m_history;
  const float* historyRight = m_history + kHistory;
  // Input i of either side: history before the block, the last input held past its end.
  auto sample = [&](const float* input, const float* history, int i) {
    // Holding the last input needs inputCount of at least 1, which the early return guarantees.
    // Anything further back than the history is silence.
    if (i >= inputCount)
      return input[inputCount - 1];
    if (i >= 0)
      return input[i];
    if (i >= -kHistory)
      return history[i + kHistory];
    return 0.0f;
  };

  int n = m_inputIndex;
  int p = m_phase;
  float windowLeft[kTaps], windowRight[kTaps];
  for (int k = 0; k < outputCount; k++)
  {
    const float* taps = &m_taps[size_t(p) * kTaps];
    float accLeft, accRight;
    const int first = n - 31;
    // The fast path reads the buffers directly when the whole window lies inside them. Otherwise
    // the window is gathered through sample.
    if (first >= 0 && first + kTaps <= inputCount)
      Dot64Pair(taps, inputLeft + first, inputRight + first, accLeft, accRight);
    else
    {
      for (int j = 0; j < kTaps; j++)
      {
        windowLeft[j] = sample(inputLeft, historyLeft, first + j);
        windowRight[j] = sample(inputRight, historyRight, first + j);
      }
      Dot64Pair(taps, windowLeft, windowRight, accLeft, accRight);
    }
    volumeLeft += stepLeft;
    volumeRight += stepRight;
    if (k == outputCount - 1)
    {
      // The ramp ends on its target exactly, whatever the rounding on the way.
      volumeLeft = targetLeft;
      volumeRight = targetRight;
    }
    // Added, not assigned: the front buffers already hold other sound.
    frontLeft[k] += accLeft * volumeLeft;
    frontRight[k] += accRight * volumeRight;
    // With 441 phases and step 320, p goes 0, then 320, then 640, which carries n + 1 and leaves p
    // = 199.
    p += m_step;
    if (p >= m_phases)
    {
      n += p / m_phases;
      p %= m_phases;
    }
  }

  // Inputs before the next window's start are no longer needed, apart from the history saved
  // below.
  const int consumed = std::clamp(n - 31, 0, inputCount);
  // A local array is needed because sample still reads m_history while the new history is built;
  // writing in place would overwrite samples not yet read.
  float history[2 * kHistory];
  for (int k = 0; k < kHistory; k++)
  {
    history[k] = sample(inputLeft, historyLeft, consumed - kHistory + k);
    history[kHistory + k] = sample(inputRight, historyRight, consumed - kHistory + k);
  }
  std::memcpy(m_history, history, sizeof(m_history));
  const int kept = inputCount - consumed;
  if (consumed > 0 && kept > 0)
  {
    std::memmove(inputLeft, inputLeft + consumed, size_t(kept) * sizeof(float));
    // When both sides share one buffer it is shifted once; a second move would shift it twice.
    if (inputRight != inputLeft)
      std::memmove(inputRight, inputRight + consumed, size_t(kept) * sizeof(float));
  }
  // The index is rebased so that 0 is the first kept sample.
  m_inputIndex = n - consumed;
  m_phase = p;
  return kept;
}
