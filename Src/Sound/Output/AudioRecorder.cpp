/*
 * Records the output to WAV (32-bit float or 16-bit PCM in the extensible format) or to FLAC (16-
 * or 24-bit). PushSamples copies interleaved samples into a ring governed by two ever-growing
 * atomic counts. A writer thread started by Open drains that ring in chunks through
 * ConsumeSamples, which converts or encodes the samples and writes them. Samples that do not fit,
 * or that arrive after writing stopped, are counted as dropped. Open writes a provisional header;
 * Close stops and joins the writer, then rewrites the WAV header or the FLAC STREAMINFO with the
 * final sizes.
 */
#include "Sound/Output/AudioRecorder.h"

#include "Core/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>

AudioRecordFormat ParseRecordFormat(const std::string& text)
{
  // Unrecognised text selects 32-bit float WAV.
  if (text == "wav_pcm16" || text == "pcm16" || text == "16")
    return AudioRecordFormat::WavPcm16;
  if (text == "flac_pcm24" || text == "flac24" || text == "flac")
    return AudioRecordFormat::FlacPcm24;
  if (text == "flac_pcm16" || text == "flac16")
    return AudioRecordFormat::FlacPcm16;
  return AudioRecordFormat::WavFloat32;
}

const char* AudioRecordFormatName(AudioRecordFormat format)
{
  switch (format)
  {
  case AudioRecordFormat::WavPcm16:
    return "WAV 16-bit PCM";
  case AudioRecordFormat::FlacPcm24:
    return "FLAC 24-bit PCM";
  case AudioRecordFormat::FlacPcm16:
    return "FLAC 16-bit PCM";
  default:
    return "WAV 32-bit IEEE Float";
  }
}

uint32_t AudioChannelMask(unsigned channels)
{
  // Counts other than 1, 2, 4 and 6 get mask 0.
  switch (channels)
  {
  case 1:
    return 0x04;
  case 2:
    return 0x03;
  case 4:
    return 0x33;
  case 6:
    return 0x3F;
  default:
    return 0;
  }
}

std::string SanitizeRecordingName(const std::string& text)
{
  std::string result;
  for (char c : text)
  {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes are dropped; a colon becomes '-' after one space, so 'Game: Title' becomes
    // 'Game - Title'; the other characters listed become '_'.
    if (byte < 0x20)
      continue;
    if (c == ':')
    {
      if (!result.empty() && result.back() != ' ')
        result += ' ';
      result += '-';
    }
    else if (std::strchr("\"*/<>?\\|", c))
      result += '_';
    else
      result += c;
  }
  // Trailing spaces and dots are removed, and a name left empty becomes 'Audio'.
  while (!result.empty() && (result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  return result.empty() ? "Audio" : result;
}

namespace
{
  constexpr size_t kMaxFileNameBytes = 255;

  // Cuts before a UTF-8 continuation byte never: the name stays valid text.
  void ShortenAtCharacter(std::string& text, size_t bytes)
  {
    if (text.size() <= bytes)
      return;
    size_t cut = bytes;
    // Steps back while the byte at the cut is a continuation byte, so a multi-byte character
    // straddling the limit is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      cut--;
    text.resize(cut);
  }
}

std::string AudioRecorderMakeFileName(const std::string& name, int channels, const char* extension,
                                      const std::tm& localTime)
{
  static const char* const kWeekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
  // An out-of-range weekday is left out instead of indexing past the table.
  const char* weekday = localTime.tm_wday >= 0 && localTime.tm_wday < 7 ? kWeekdays[localTime.tm_wday] : "";
  char suffix[128];
  // '_', year-month-day, weekday, '_', hour-minute-second, '_', channel count, 'ch' and the
  // extension, which defaults to '.wav'.
  snprintf(suffix, sizeof(suffix), "_%04d-%02d-%02d%s_%02d-%02d-%02d_%dch%s", localTime.tm_year + 1900,
           localTime.tm_mon + 1, localTime.tm_mday, weekday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec,
           channels, extension ? extension : ".wav");
  std::string base = SanitizeRecordingName(name);
  const size_t suffixBytes = strlen(suffix);
  // Only the name is shortened to keep the whole within 255 bytes, so a 31-byte suffix leaves 224;
  // shortening can expose trailing spaces or dots, which are stripped again.
  if (base.size() + suffixBytes > kMaxFileNameBytes)
  {
    ShortenAtCharacter(base, kMaxFileNameBytes > suffixBytes ? kMaxFileNameBytes - suffixBytes : 0);
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
      base.pop_back();
    if (base.empty())
      base = "Audio";
  }
  return base + suffix;
}

std::string AudioRecorderMakeFileName(const std::string& name, int channels, const char* extension)
{
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return AudioRecorderMakeFileName(name, channels, extension, local);
}

namespace
{
  void Put16(uint8_t* p, uint32_t v)
  {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(uint8_t* p, uint32_t v)
  {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
  }

  const uint8_t kFloatGuid[16] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
  const uint8_t kPcmGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
  const char kVendor[] = "Kestrel audio recorder";
  constexpr size_t kScratchSamples = 32768;
}

AudioRecorder::AudioRecorder() = default;

AudioRecorder::~AudioRecorder()
{
  Close();
}

void AudioRecorder::Log(bool error, const char* format, ...)
{
  // Without a callback nothing is formatted; longer lines are cut at 1023 characters.
  if (!m_log)
    return;
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  m_log(error, line);
}

bool AudioRecorder::Open(const std::string& path, unsigned sampleRate, unsigned channels, AudioRecordFormat format,
                         AudioRecorderLogCallback log)
{
  Close();
  // A null callback keeps the one given before.
  if (log)
    m_log = log;
  // Close-on-exec ("e"): a program started while the recording runs (the "Read me"
  // handler, a file dialog) must not hold the recording open.
  m_file = fopen(path.c_str(), "wbe");
  if (!m_file)
  {
    Log(true, "Audio Recorder: unable to open '%s' for writing.", path.c_str());
    return false;
  }
  m_path = path;
  m_sampleRate = sampleRate;
  m_channels = static_cast<uint16_t>(channels);
  m_format = format;
  m_bytesWritten = 0;
  m_totalFrames = 0;
  m_flacFrameNumber = 0;
  m_smallestFrame = m_largestFrame = 0;
  m_pending.clear();
  m_writeCount.store(0, std::memory_order_relaxed);
  m_readCount.store(0, std::memory_order_relaxed);
  m_dropped.store(0, std::memory_order_relaxed);
  m_stopped = false;
  // The ring is allocated zeroed per recording, and scratch is sized for one drain chunk.
  m_ring.reset(new float[kRingSamples]());
  m_scratch.resize(kScratchSamples);

  // The header is written before the writer starts, so it comes first in the file; the WAV header
  // says size 0 until Close.
  if (AudioRecordFormatIsFlac(format))
    WriteFlacHeader();
  else
    WriteWavHeader(0);

  // Set before the thread starts, or the writer would see a stop, drain once and exit.
  m_active.store(true, std::memory_order_release);
  m_writer = CWorkerThread::Start("AudioRecorder", WriterThread, this);
  if (!m_writer)
  {
    // The file is closed unfinalised and the ring freed; with m_active already false, a later
    // Close does nothing.
    m_active.store(false, std::memory_order_release);
    Log(true, "Audio Recorder: unable to start the writer thread (%s); not recording to '%s'.", ThreadErrorText(),
        path.c_str());
    fclose(m_file);
    m_file = nullptr;
    m_ring.reset();
    return false;
  }
  Log(false, "Audio Recorder: recording %u-channel %s (%u Hz, mask=0x%02X) to '%s'.", channels,
      AudioRecordFormatName(format), sampleRate, AudioChannelMask(channels), path.c_str());
  return true;
}

void AudioRecorder::Close()
{
  // The exchange lets Close act only once; it is also the stop the writer checks for.
  if (!m_active.exchange(false, std::memory_order_acq_rel))
    return;
  m_wake.notify_all();
  // Seeing the stop, the writer drains once more, so samples pushed before Close are written
  // before the header is finalised.
  if (m_writer)
  {
    m_writer->Join();
    m_writer.reset();
  }
  if (m_file)
  {
    if (AudioRecordFormatIsFlac(m_format))
    {
      // A tail shorter than a block becomes a final smaller frame if it holds at least one whole
      // frame.
      if (!m_stopped && m_pending.size() >= m_channels)
        EncodeFlacFrame(m_pending.data(), static_cast<unsigned>(m_pending.size() / m_channels));
      m_pending.clear();
      // STREAMINFO sits after the 4-byte marker and is rewritten there with the final frame count
      // and frame sizes.
      fseek(m_file, 4, SEEK_SET);
      WriteStreamInfo(m_totalFrames, m_smallestFrame, m_largestFrame);
      fseek(m_file, 0, SEEK_END);
    }
    else
    {
      WriteWavHeader(static_cast<uint32_t>(std::min<uint64_t>(m_bytesWritten, kWavDataLimit)));
    }
    const bool flushed = fflush(m_file) == 0;
    const bool closed = fclose(m_file) == 0;
    m_file = nullptr;
    // When writing has already stopped, StopWriting has logged the reason.
    if ((!flushed || !closed) && !m_stopped)
      Log(false, "Audio Recorder: writing '%s' failed; the file is incomplete.", m_path.c_str());
    Log(false, "Audio Recorder: closed '%s' (%.2f MB written, %llu frame(s), %llu dropped sample(s)).", m_path.c_str(),
        static_cast<double>(m_bytesWritten) / 1048576.0, static_cast<unsigned long long>(m_totalFrames),
        static_cast<unsigned long long>(m_dropped.load()));
  }
  m_ring.reset();
  // Assigning a new vector frees the memory that clear would keep.
  m_pending = std::vector<float>();
}

void AudioRecorder::PushSamples(const float* samples, size_t count)
{
  if (!m_active.load(std::memory_order_acquire) || count == 0 || !samples)
    return;
  // Only one thread may push: the count is read and stored back without an atomic update, and its
  // release store publishes the copied samples to the writer.
  const uint64_t write = m_writeCount.load(std::memory_order_relaxed);
  const uint64_t used = write - m_readCount.load(std::memory_order_acquire);
  const size_t space = used >= kRingSamples ? 0 : static_cast<size_t>(kRingSamples - used);
  // The write count stays on a sample-frame boundary: a partial frame would shift every
  // later sample to another channel. The boundary is the write position's, not the free
  // space's, since the ring's size is not a whole number of frames for every channel count.
  size_t copy = std::min(count, space);
  // With 6 channels, write 600, 12 samples offered and 10 free, end 610 rounds down to 606: 6
  // samples are copied and 6 dropped.
  if (m_channels > 1)
  {
    const uint64_t end = write + copy;
    const uint64_t wholeEnd = end - end % m_channels;
    copy = wholeEnd > write ? static_cast<size_t>(wholeEnd - write) : 0;
  }
  if (copy < count)
    m_dropped.fetch_add(count - copy, std::memory_order_relaxed);
  if (copy > 0)
  {
    const size_t slot = static_cast<size_t>(write % kRingSamples);
    const size_t first = std::min(copy, kRingSamples - slot);
    std::memcpy(m_ring.get() + slot, samples, first * sizeof(float));
    std::memcpy(m_ring.get(), samples + first, (copy - first) * sizeof(float));
    m_writeCount.store(write + copy, std::memory_order_release);
  }
  m_wake.notify_one();
}

int AudioRecorder::WriterThread(void* self)
{
  auto* recorder = static_cast<AudioRecorder*>(self);
  for (;;)
  {
    // After the stop, one last drain writes what is left, then the thread ends.
    if (!recorder->m_active.load(std::memory_order_acquire))
    {
      recorder->DrainRing();
      return 0;
    }
    {
      std::unique_lock<std::mutex> lock(recorder->m_mutex);
      // The wait ends on a push, on Close or after 25 ms; the deadline covers a notify sent while
      // the writer was not yet waiting.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
      recorder->m_wake.wait_until(lock, deadline, [recorder] {
        return !recorder->m_active.load(std::memory_order_acquire) ||
               recorder->m_writeCount.load(std::memory_order_acquire) !=
                 recorder->m_readCount.load(std::memory_order_relaxed);
      });
    }
    // While m_holdWriter is set the ring stays untouched and the writer polls each millisecond, so
    // the ring fills and later pushes drop.
    if (recorder->m_holdWriter.load(std::memory_order_acquire))
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    recorder->DrainRing();
  }
}

void AudioRecorder::DrainRing()
{
  if (!m_file)
    return;
  // Chunks hold whole frames: with 6 channels, 32768 - 2 = 32766 samples.
  const size_t chunk = kScratchSamples - kScratchSamples % std::max<unsigned>(1, m_channels);
  for (;;)
  {
    const uint64_t read = m_readCount.load(std::memory_order_relaxed);
    const uint64_t available = m_writeCount.load(std::memory_order_acquire) - read;
    if (available == 0)
      return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(available, chunk));
    const size_t slot = static_cast<size_t>(read % kRingSamples);
    const size_t first = std::min(n, kRingSamples - slot);
    std::memcpy(m_scratch.data(), m_ring.get() + slot, first * sizeof(float));
    std::memcpy(m_scratch.data() + first, m_ring.get(), (n - first) * sizeof(float));
    // The slots are released before encoding, as the samples are already in scratch, so the
    // producer can refill them during the file write.
    m_readCount.store(read + n, std::memory_order_release);
    ConsumeSamples(m_scratch.data(), n);
  }
}

void AudioRecorder::ConsumeSamples(const float* samples, size_t count)
{
  if (m_stopped)
  {
    m_dropped.fetch_add(count, std::memory_order_relaxed);
    return;
  }
  switch (m_format)
  {
  case AudioRecordFormat::WavFloat32:
  case AudioRecordFormat::WavPcm16:
  {
    const size_t sampleBytes = m_format == AudioRecordFormat::WavFloat32 ? 4 : 2;
    const uint64_t blockAlign = uint64_t(sampleBytes) * std::max<unsigned>(1, m_channels);
    // The limit is rounded down to whole frames; float stereo has 8-byte frames, and room is the
    // bytes left over 4 per sample.
    const uint64_t limit = m_wavDataLimit - m_wavDataLimit % blockAlign;
    const uint64_t room = limit > m_bytesWritten ? (limit - m_bytesWritten) / sampleBytes : 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, room));
    const void* data = samples;
    if (m_format == AudioRecordFormat::WavPcm16)
    {
      m_pcm.resize(take);
      for (size_t i = 0; i < take; i++)
        m_pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
      data = m_pcm.data();
    }
    if (take > 0 && WriteFile(data, take * sampleBytes))
      m_totalFrames += take / std::max<unsigned>(1, m_channels);
    // Reaching the limit stops writing for good; the samples beyond it count as dropped.
    if (take < count && !m_stopped)
      StopWriting("the WAV size limit is reached");
    if (m_stopped)
      m_dropped.fetch_add(count - take, std::memory_order_relaxed);
    break;
  }
  default:
  {
    // Samples gather until a block of kFlacBlockSize frames is complete; the remainder waits for
    // the next call or for Close.
    m_pending.insert(m_pending.end(), samples, samples + count);
    const size_t frameSamples = size_t(kFlacBlockSize) * m_channels;
    size_t offset = 0;
    while (!m_stopped && m_pending.size() - offset >= frameSamples)
    {
      EncodeFlacFrame(m_pending.data() + offset, kFlacBlockSize);
      offset += frameSamples;
    }
    // After a stop, the unencoded rest is dropped.
    if (m_stopped)
    {
      m_dropped.fetch_add(m_pending.size() - offset, std::memory_order_relaxed);
      offset = m_pending.size();
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(offset));
    break;
  }
  }
}

void AudioRecorder::EncodeFlacFrame(const float* interleaved, unsigned n)
{
  const unsigned bits = m_format == AudioRecordFormat::FlacPcm24 ? 24 : 16;
  EncodeFlacFrameBytes(interleaved, n, m_channels, bits, m_flacFrameNumber, m_flac);
  const std::vector<uint8_t>& bytes = m_flac.writer.Bytes();
  // A failed write drops the whole block; the frame number advances only for frames that reached
  // the file.
  if (!WriteFile(bytes.data(), bytes.size()))
  {
    m_dropped.fetch_add(uint64_t(n) * m_channels, std::memory_order_relaxed);
    return;
  }
  m_flacFrameNumber++;
  m_totalFrames += n;
  const auto size = static_cast<uint32_t>(bytes.size());
  // Zero means no frame yet, so the first size always sets the smallest.
  if (m_smallestFrame == 0 || size < m_smallestFrame)
    m_smallestFrame = size;
  m_largestFrame = std::max(m_largestFrame, size);
}

bool AudioRecorder::WriteFile(const void* data, size_t bytes)
{
  if (m_stopped || !m_file)
    return false;
  // Bytes of a short write still count, and the first failure stops writing until the next Open.
  const size_t written = fwrite(data, 1, bytes, m_file);
  m_bytesWritten += written;
  if (written != bytes)
  {
    StopWriting("a write failed");
    return false;
  }
  return true;
}

void AudioRecorder::StopWriting(const char* reason)
{
  m_stopped = true;
  Log(false, "Audio Recorder: stopped writing '%s' after %llu bytes (%s); later samples are dropped.", m_path.c_str(),
      static_cast<unsigned long long>(m_bytesWritten), reason);
}

void AudioRecorder::WriteWavHeader(uint32_t dataSize)
{
  const bool isFloat = m_format == AudioRecordFormat::WavFloat32;
  const uint32_t blockAlign = m_channels * (isFloat ? 4u : 2u);
  const uint32_t bits = isFloat ? 32 : 16;
  // RIFF header, 40-byte extensible fmt chunk and data chunk header make 68 bytes, so the RIFF
  // size is 68 - 8 + dataSize.
  uint8_t header[68] = {};
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, dataSize + 60);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  Put32(header + 16, 40);
  Put16(header + 20, 0xFFFE);
  Put16(header + 22, m_channels);
  Put32(header + 24, m_sampleRate);
  Put32(header + 28, blockAlign * m_sampleRate);
  Put16(header + 32, blockAlign);
  Put16(header + 34, bits);
  // Extension size 22, valid bits equal to the container bits, channel mask, then the subformat
  // identifier.
  Put16(header + 36, 22);
  Put16(header + 38, bits);
  Put32(header + 40, AudioChannelMask(m_channels));
  std::memcpy(header + 44, isFloat ? kFloatGuid : kPcmGuid, 16);
  std::memcpy(header + 60, "data", 4);
  Put32(header + 64, dataSize);
  // Written at the file start with the position returned to the end, so Close can rewrite it after
  // the data.
  fseek(m_file, 0, SEEK_SET);
  fwrite(header, 1, sizeof(header), m_file);
  fseek(m_file, 0, SEEK_END);
}

void AudioRecorder::WriteFlacHeader()
{
  fwrite("fLaC", 1, 4, m_file);
  WriteStreamInfo(0, 0, 0);
  char comment[64];
  const int commentLength =
    snprintf(comment, sizeof(comment), "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%04X", AudioChannelMask(m_channels));
  const uint32_t vendorLength = sizeof(kVendor) - 1;
  // Vorbis comment body: vendor length and string, a comment count of 1, then one length-prefixed
  // comment holding the channel mask.
  const uint32_t bodyLength = 4 + vendorLength + 4 + 4 + static_cast<uint32_t>(commentLength);
  std::vector<uint8_t> block(4 + bodyLength);
  // One type byte, then the 24-bit big-endian body length.
  block[0] = 0x84;
  block[1] = static_cast<uint8_t>(bodyLength >> 16);
  block[2] = static_cast<uint8_t>(bodyLength >> 8);
  block[3] = static_cast<uint8_t>(bodyLength);
  uint8_t* p = block.data() + 4;
  Put32(p, vendorLength);
  std::memcpy(p + 4, kVendor, vendorLength);
  p += 4 + vendorLength;
  Put32(p, 1);
  Put32(p + 4, static_cast<uint32_t>(commentLength));
  std::memcpy(p + 8, comment, static_cast<size_t>(commentLength));
  fwrite(block.data(), 1, block.size(), m_file);
  // The marker's 4 bytes, 38 for STREAMINFO with its header and 4 for this block's header, plus
  // the body.
  m_bytesWritten = 46 + bodyLength;
}

void AudioRecorder::WriteStreamInfo(uint64_t totalSamples, uint32_t smallestFrame, uint32_t largestFrame)
{
  BitWriter writer;
  // Block header: last-block flag clear, type 0, length 34.
  writer.WriteBits(0, 1);
  writer.WriteBits(0, 7);
  writer.WriteBits(34, 24);
  writer.WriteBits(kFlacBlockSize, 16);
  writer.WriteBits(kFlacBlockSize, 16);
  writer.WriteBits(smallestFrame, 24);
  writer.WriteBits(largestFrame, 24);
  // Sample rate in 20 bits, channels minus one in 3, bits per sample minus one in 5, then the
  // 36-bit total sample count and a zero 128-bit signature.
  writer.WriteBits(m_sampleRate, 20);
  writer.WriteBits(m_channels - 1u, 3);
  writer.WriteBits(m_format == AudioRecordFormat::FlacPcm24 ? 23 : 15, 5);
  writer.WriteBits(totalSamples, 36);
  for (int i = 0; i < 4; i++)
    writer.WriteBits(0, 32);
  fwrite(writer.Bytes().data(), 1, writer.Bytes().size(), m_file);
}
