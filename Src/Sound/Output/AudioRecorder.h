#pragma once
// Records what the host audio output hands to the device, as WAV (32-bit float or 16-bit PCM,
// WAVE_FORMAT_EXTENSIBLE) or FLAC (16 or 24 bits, our own encoder). The device thread pushes
// samples into a lock-free ring; a writer thread drains it, converts and writes the file.

#include "Sound/Output/FlacEncoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWorkerThread;

enum class AudioRecordFormat : int
{
  WavFloat32 = 0,
  WavPcm16 = 1,
  FlacPcm24 = 2,
  FlacPcm16 = 3
};

// Exact and case-sensitive; unknown texts give WavFloat32.
AudioRecordFormat ParseRecordFormat(const std::string& text);
const char* AudioRecordFormatName(AudioRecordFormat format);
inline bool AudioRecordFormatIsFlac(AudioRecordFormat format)
{
  return format == AudioRecordFormat::FlacPcm24 || format == AudioRecordFormat::FlacPcm16;
}
// The speaker positions of 1, 2, 4 and 6 channels; 0 for any other count.
uint32_t AudioChannelMask(unsigned channels);

// A recording name that is safe as a file name on every system.
std::string SanitizeRecordingName(const std::string& text);
// <sanitised name>_YYYY-MM-DDWww_hh-mm-ss_<C>ch<extension> in local time; ".wav" when the
// extension is null. Never longer than 255 bytes: a long name is shortened instead.
std::string AudioRecorderMakeFileName(const std::string& name, int channels, const char* extension);
std::string AudioRecorderMakeFileName(const std::string& name, int channels, const char* extension,
                                      const std::tm& localTime);

// error is set only for the failures that leave the recorder idle.
using AudioRecorderLogCallback = void (*)(bool error, const char* text);

class AudioRecorder
{
public:
  static constexpr uint32_t kRingSamples = 1u << 20;
  static constexpr uint32_t kFlacBlockSize = 4096;
  static constexpr uint64_t kWavDataLimit = 0xFFFFFF00u;

  AudioRecorder();
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Closes a running recording first. False (after an error line) when the file cannot be
  // created or the writer cannot start.
  bool Open(const std::string& path, unsigned sampleRate, unsigned channels, AudioRecordFormat format,
            AudioRecorderLogCallback log);
  // Does nothing when not active.
  void Close();
  // Device thread: takes no lock and never allocates. Samples that do not fit are counted
  // as dropped.
  void PushSamples(const float* samples, size_t count);

  bool IsActive() const { return m_active.load(std::memory_order_acquire); }
  const std::string& Path() const { return m_path; }
  uint64_t DroppedSamples() const { return m_dropped.load(std::memory_order_relaxed); }
  // Samples pushed that the writer has not taken yet.
  uint64_t PendingSamples() const
  {
    return m_writeCount.load(std::memory_order_acquire) - m_readCount.load(std::memory_order_acquire);
  }
  // Tests lower the WAV size limit instead of writing 4 GB.
  void SetWavDataLimit(uint64_t bytes) { m_wavDataLimit = bytes; }
  // Tests stall the writer (as a slow disk would) to overflow the ring; closing still
  // drains what the ring holds.
  void HoldWriter(bool hold) { m_holdWriter.store(hold, std::memory_order_release); }

private:
  static int WriterThread(void* self);
  void DrainRing();
  void ConsumeSamples(const float* samples, size_t count);
  void EncodeFlacFrame(const float* interleaved, unsigned n);
  void WriteWavHeader(uint32_t dataSize);
  void WriteFlacHeader();
  void WriteStreamInfo(uint64_t totalSamples, uint32_t smallestFrame, uint32_t largestFrame);
  // False (once logged) when the write failed; nothing more is written after that.
  bool WriteFile(const void* data, size_t bytes);
  void StopWriting(const char* reason);
  void Log(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));

  FILE* m_file = nullptr;
  std::string m_path;
  unsigned m_sampleRate = 0;
  uint16_t m_channels = 0;
  AudioRecordFormat m_format = AudioRecordFormat::WavFloat32;

  uint64_t m_bytesWritten = 0;
  uint64_t m_totalFrames = 0;
  uint32_t m_flacFrameNumber = 0;
  uint32_t m_smallestFrame = 0;
  uint32_t m_largestFrame = 0;

  std::unique_ptr<float[]> m_ring;
  std::atomic<uint64_t> m_writeCount{ 0 };
  std::atomic<uint64_t> m_readCount{ 0 };

  std::vector<float> m_pending;
  FlacFrameScratch m_flac;
  std::vector<float> m_scratch;
  std::vector<int16_t> m_pcm;

  std::atomic<uint64_t> m_dropped{ 0 };
  std::atomic<bool> m_active{ false };
  std::atomic<bool> m_holdWriter{ false };
  // Set by the writer when the file takes no more (size limit, failed write).
  bool m_stopped = false;
  uint64_t m_wavDataLimit = kWavDataLimit;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  AudioRecorderLogCallback m_log = nullptr;
  std::unique_ptr<CWorkerThread> m_writer;
};
