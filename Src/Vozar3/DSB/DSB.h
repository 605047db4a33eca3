#pragma once
// The Digital Sound Boards: MPEG music boards beside the sound board. Each takes the
// sound command bytes through a 256-byte FIFO, runs its own program (a Z80 on DSB1, a
// 68000 on DSB2) to drive the process-wide MPEG stream player, and each frame mixes the
// 32 kHz stream, resampled to 44.1 kHz, into the sound board's front channels.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"
#include "CPU/Z80/Z80.h"
#include "Sound/Output/Resampler.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CSaveBlockWriter;
class CSaveBlockReader;

class CDSB : public IBus
{
public:
  // 32 kHz samples of one side: a frame's count after the kept ones always fits.
  static constexpr int kBufferSamples = 802;
  static constexpr int kFifoSize = 256;
  // The stream fields at the head of both boards' save blocks.
  static constexpr size_t kStreamFieldBytes = 25;

  // Called on the main board's thread while RunFrame runs on the sound board's: the
  // FIFO is a single-producer, single-consumer ring. A full FIFO (255 unread bytes)
  // refuses the byte, so that unread bytes are never lost all at once.
  virtual void SendCommand(uint8_t data);
  // Adds this frame's music into the front buffers (n output samples); returns the
  // count of 32 kHz samples kept for the next frame.
  virtual int RunFrame(float* frontLeft, float* frontRight, int samples) = 0;
  virtual void Reset() = 0;
  virtual void SaveState(CNamedBlockFile* file) = 0;
  virtual void LoadState(CNamedBlockFile* file) = 0;
  virtual int Init(const uint8_t* program, const uint8_t* mpegROM) = 0;
  ~CDSB() override;

  // For tools and tests: how many command bytes wait in the FIFO.
  int PendingCommands() const;

protected:
  explicit CDSB(const Util::Config::Node& config);

  bool AllocateBlock(size_t ramSize, const char* failureFormat, double megabytes);
  bool EmulateDSB() const;
  // This frame's count of new 32 kHz samples for n output samples.
  int FrameInputCount(int samples);
  // The frame with "EmulateDSB" off: the music ramps out on cleared inputs.
  int RunSilentFrame(float* frontLeft, float* frontRight, int samples, int count32);
  // Decodes count32 new samples after the kept ones.
  void DecodeFrameInput(int count32);
  void ResetCommon();

  bool FifoEmpty() const;
  // The next unread byte (the last one read again when none is left).
  uint8_t FifoRead(bool* remaining);
  void ClearFifo();
  void SaveFifo(CSaveBlockWriter& writer) const;
  void LoadFifo(CSaveBlockReader& reader);

  // The stream fields at the head of both boards' blocks, and the stream's restoration
  // from its own block or, failing that, from these fields.
  struct SLoadedStream
  {
    uint8_t loaded = 0;
    uint32_t position = 0;
  };
  void WriteStreamFields(CSaveBlockWriter& writer) const;
  void ReadStreamFields(CSaveBlockReader& reader, SLoadedStream& loaded);
  void RestoreStream(const char* blockName, CNamedBlockFile* file, const SLoadedStream& loaded);

  const Util::Config::Node& m_config;
  CResampler m_resampler;
  int m_unconsumed = 0;
  double m_fraction = 0.0;
  // "EmulateDSB" was off in the last frame: the music has ramped out already.
  bool m_silenced = false;
  float* m_left = nullptr;
  float* m_right = nullptr;
  const uint8_t* m_program = nullptr;
  const uint8_t* m_mpegROM = nullptr;
  uint8_t* m_block = nullptr;
  uint8_t* m_ram = nullptr;
  size_t m_ramSize = 0;

  uint8_t m_fifo[kFifoSize] = {};
  std::atomic<uint32_t> m_fifoRead{ 0 };
  std::atomic<uint32_t> m_fifoWrite{ 0 };

  // The stream as last given to the player, for save states.
  uint32_t m_streamStart = 0;
  uint32_t m_streamEnd = 0;
  uint32_t m_streamLoopStart = 0;
  uint32_t m_streamLoopLength = 0;
};

class CDSB1 : public CDSB
{
public:
  explicit CDSB1(const Util::Config::Node& config);
  ~CDSB1() override;

  uint8_t Read8(uint32_t address) override;
  void Write8(uint32_t address, uint8_t data) override;
  uint8_t IORead8(uint32_t port) override;
  void IOWrite8(uint32_t port, uint8_t data) override;

  int RunFrame(float* frontLeft, float* frontRight, int samples) override;
  void Reset() override;
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  int Init(const uint8_t* program, const uint8_t* mpegROM) override;

  CZ80Cpu& Z80() { return m_z80; }

private:
  static int AcknowledgeInterrupt(CZ80Cpu* cpu);
  void UseLatchA();
  void UseLatchB();

  CZ80Cpu m_z80;
  uint32_t m_mpegStart = 0;
  uint32_t m_mpegEnd = 0;
  uint32_t m_mpegState = 0;
  uint32_t m_loopStart = 0;
  uint32_t m_loopEnd = 0;
  uint32_t m_latchA = 0;
  uint32_t m_latchB = 0;
  uint8_t m_status = 1;
  uint8_t m_latch = 0;
  uint8_t m_volume = 127;
  uint8_t m_spare = 0;
};

class CDSB2 : public CDSB
{
public:
  explicit CDSB2(const Util::Config::Node& config);
  ~CDSB2() override;

  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  void Write8(uint32_t address, uint8_t data) override;
  void Write16(uint32_t address, uint16_t data) override;
  void Write32(uint32_t address, uint32_t data) override;

  int RunFrame(float* frontLeft, float* frontRight, int samples) override;
  void Reset() override;
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  int Init(const uint8_t* program, const uint8_t* mpegROM) override;

  // The MPEG command state machine, fed each byte the 68000 writes at 0xE00003.
  void MpegCommand(uint8_t data);
  const char* StateName() const;
  uint8_t StereoMode() const { return m_stereoMode; }
  uint8_t LeftVolume() const { return m_leftVolume; }
  uint8_t RightVolume() const { return m_rightVolume; }
  Cpu68kContext& Context() { return m_context; }

private:
  void Play();
  void Stop();

  Cpu68kContext m_context;
  uint32_t m_command = 0;
  uint32_t m_state = 0;
  uint32_t m_start = 0;
  uint32_t m_end = 0;
  uint32_t m_playing = 0;
  uint8_t m_leftVolume = 255;
  uint8_t m_rightVolume = 255;
  uint8_t m_stereoMode = 0;
  int m_cycles = 0;
  int m_nextTimer = 11000;
};
