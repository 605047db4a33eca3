// What both music boards share: the command FIFO, the frame's 32 kHz sample count, the
// input buffers and the stream fields of their save blocks.

#include "Vozar3/DSB/DSB.h"
#include "Vozar3/SaveBlock.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Sound/Mpeg/MusicStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
  constexpr double kInputPerOutput = 0.7256235827664399;  // 32000 / 44100
}

// m_config keeps a reference, so the configuration node must outlive the board.
CDSB::CDSB(const Util::Config::Node& config)
  : m_config(config),
    m_resampler(config)
{
}

CDSB::~CDSB()
{
  delete[] m_block;
}

// One zeroed allocation holds the RAM followed by the left and right buffers of kBufferSamples
// floats each; for 0x8000 bytes of RAM that is 0x8000 + 2 * 3208 = 39184 bytes. On failure m_block
// stays null, and each RunFrame then returns 0 at once.
bool CDSB::AllocateBlock(size_t ramSize, const char* failureFormat, double megabytes)
{
  delete[] m_block;
  m_block = nullptr;
  const size_t bufferBytes = size_t(kBufferSamples) * sizeof(float);
  m_block = new (std::nothrow) uint8_t[ramSize + 2 * bufferBytes];
  if (!m_block)
  {
    LogError(failureFormat, megabytes);
    return false;
  }
  std::memset(m_block, 0, ramSize + 2 * bufferBytes);
  m_ram = m_block;
  m_ramSize = ramSize;
  m_left = reinterpret_cast<float*>(m_block + ramSize);
  m_right = reinterpret_cast<float*>(m_block + ramSize + bufferBytes);
  m_unconsumed = 0;
  m_fraction = 0.0;
  return true;
}

void CDSB::SendCommand(uint8_t data)
{
  // The byte is stored before the release store of the new index, so the reader never sees the
  // index ahead of the byte.
  const uint32_t write = m_fifoWrite.load(std::memory_order_relaxed);
  const uint32_t next = (write + 1) & 0xFF;
  // One slot always stays empty, so the FIFO is full at 255 bytes.
  if (next == m_fifoRead.load(std::memory_order_acquire))
    return;
  m_fifo[write] = data;
  m_fifoWrite.store(next, std::memory_order_release);
}

int CDSB::PendingCommands() const
{
  // The difference wraps modulo 256: write 3 and read 250 give 9 waiting bytes.
  return int((m_fifoWrite.load(std::memory_order_acquire) - m_fifoRead.load(std::memory_order_acquire)) & 0xFF);
}

bool CDSB::FifoEmpty() const
{
  return m_fifoRead.load(std::memory_order_relaxed) == m_fifoWrite.load(std::memory_order_acquire);
}

uint8_t CDSB::FifoRead(bool* remaining)
{
  uint32_t read = m_fifoRead.load(std::memory_order_relaxed);
  const uint32_t write = m_fifoWrite.load(std::memory_order_acquire);
  const uint8_t data = m_fifo[read];
  // With nothing unread the index stays put and the byte at it is returned, 0 after ClearFifo.
  if (read != write)
  {
    read = (read + 1) & 0xFF;
    m_fifoRead.store(read, std::memory_order_release);
  }
  if (remaining)
    *remaining = read != m_fifoWrite.load(std::memory_order_acquire);
  return data;
}

void CDSB::ClearFifo()
{
  std::memset(m_fifo, 0, sizeof(m_fifo));
  m_fifoRead.store(0, std::memory_order_release);
  m_fifoWrite.store(0, std::memory_order_release);
}

void CDSB::SaveFifo(CSaveBlockWriter& writer) const
{
  // 256 bytes then the two indexes, 264 bytes in all, as kFifoSize + 8 in each board's block size.
  writer.Bytes(m_fifo, sizeof(m_fifo));
  writer.U32(m_fifoRead.load(std::memory_order_acquire));
  writer.U32(m_fifoWrite.load(std::memory_order_acquire));
}

void CDSB::LoadFifo(CSaveBlockReader& reader)
{
  reader.Bytes(m_fifo, sizeof(m_fifo));
  // Indexes from a file are only trusted as far as the FIFO reaches.
  const uint32_t read = reader.U32() & 0xFF;
  const uint32_t write = reader.U32() & 0xFF;
  m_fifoRead.store(read, std::memory_order_release);
  m_fifoWrite.store(write, std::memory_order_release);
}

bool CDSB::EmulateDSB() const
{
  const Util::Config::Node* node = m_config.Find("EmulateDSB");
  // A missing key means the board is emulated.
  return node ? node->ReadAsOr<bool>(true) : true;
}

int CDSB::FrameInputCount(int samples)
{
  // m_fraction carries the remainder between frames: 735 output samples give 533.33, so 533
  // samples now and 0.33 added to the next frame.
  const double exact = double(std::max(samples, 0)) * kInputPerOutput + m_fraction;
  int count32 = int(exact);
  m_fraction = exact - count32;
  // The kept samples and the new ones share the buffers.
  return std::clamp(count32, 0, kBufferSamples - std::clamp(m_unconsumed, 0, kBufferSamples));
}

void CDSB::DecodeFrameInput(int count32)
{
  m_unconsumed = std::clamp(m_unconsumed, 0, kBufferSamples);
  MusicStreamDecode(m_left + m_unconsumed, m_right + m_unconsumed, count32);
  // A later frame with emulation off decodes once more and ramps out again.
  m_silenced = false;
}

int CDSB::RunSilentFrame(float* frontLeft, float* frontRight, int samples, int count32)
{
  m_unconsumed = std::clamp(m_unconsumed, 0, kBufferSamples);
  const int inputs = m_unconsumed + count32;
  if (!m_silenced)
  {
    // The frame that turns the music off: the music plays on through it while the volume
    // ramps to silence, instead of stopping dead at the frame's start with a click.
    DecodeFrameInput(count32);
    m_silenced = true;
  }
  else
  {
    // Later silent frames feed zeros, kept samples included.
    std::fill(m_left, m_left + inputs, 0.0f);
    std::fill(m_right, m_right + inputs, 0.0f);
  }
  // Both volumes are 0; the return is the count of input samples kept for the next frame.
  m_unconsumed = m_resampler.ProcessAndMix(frontLeft, frontRight, m_left, m_right, 0, 0, samples, inputs, 44100, 32000);
  return m_unconsumed;
}

void CDSB::ResetCommon()
{
  MusicStreamStop();
  m_resampler.Reset();
  m_unconsumed = 0;
  m_fraction = 0.0;
  m_silenced = false;
  ClearFifo();
}

void CDSB::WriteStreamFields(CSaveBlockWriter& writer) const
{
  // The playing flag is written as 0 unless the recorded range is nonempty and inside the music
  // ROM. The seven fields total 1 + 6 * 4 = 25 bytes, kStreamFieldBytes.
  const bool valid = m_mpegROM && m_streamStart < m_streamEnd && m_streamEnd <= kMusicRomSize;
  writer.U8(MusicStreamIsPlaying() && valid ? 1 : 0);
  writer.U32(uint32_t(MusicStreamGetPosition()));
  writer.U32(0);
  writer.U32(m_streamStart);
  writer.U32(m_streamEnd);
  writer.U32(m_streamLoopStart);
  writer.U32(m_streamLoopLength);
}

void CDSB::ReadStreamFields(CSaveBlockReader& reader, SLoadedStream& loaded)
{
  loaded.loaded = reader.U8();
  loaded.position = reader.U32();
  reader.U32();
  m_streamStart = reader.U32();
  m_streamEnd = reader.U32();
  m_streamLoopStart = reader.U32();
  m_streamLoopLength = reader.U32();
}

void CDSB::RestoreStream(const char* blockName, CNamedBlockFile* file, const SLoadedStream& loaded)
{
  // The stream's own block wins; the fields are only used when it cannot be loaded.
  if (LoadMusicStreamState(file, blockName, m_mpegROM))
    return;
  const bool valid = m_mpegROM && m_streamStart < m_streamEnd && m_streamEnd <= kMusicRomSize;
  // Written as a subtraction from kMusicRomSize so that start plus length cannot overflow.
  const bool loopValid = m_streamLoopStart < kMusicRomSize && m_streamLoopLength != 0 &&
                         kMusicRomSize - m_streamLoopStart >= m_streamLoopLength;
  if (loaded.loaded && valid)
  {
    MusicStreamPlay(m_mpegROM, int32_t(m_streamStart), int32_t(m_streamEnd - m_streamStart), false);
    if (loopValid)
      MusicStreamSetLoop(m_mpegROM, int32_t(m_streamLoopStart), int32_t(m_streamLoopLength), true);
    // The stream restarts over its range and then seeks to the saved position.
    MusicStreamSeek(int32_t(loaded.position));
  }
  else
    MusicStreamStop();
}
