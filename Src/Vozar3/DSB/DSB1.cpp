// The Z80 music board: a Z80 at 4 MHz with 32 KB of RAM, taking each command byte by
// interrupt and driving the stream player through its MPEG ports.

#include "Vozar3/DSB/DSB.h"
#include "Vozar3/SaveBlock.h"
#include "Core/Logger.h"
#include "Sound/Mpeg/MusicStream.h"

#include <algorithm>
#include <cstdlib>

namespace
{
  constexpr size_t kRamSize = 0x8000;
  // Must equal what SaveState writes: 25 stream bytes, 0x8000 of RAM, 256 FIFO bytes and 8 of
  // indexes, five 32-bit registers and four bytes.
  constexpr size_t kBlockSize = CDSB::kStreamFieldBytes + kRamSize + CDSB::kFifoSize + 8 + 20 + 4;
}

CDSB1::CDSB1(const Util::Config::Node& config)
  : CDSB(config)
{
  LogDebug("Built DSB1 Board\n");
}

CDSB1::~CDSB1()
{
  LogDebug("Destroyed DSB1 Board\n");
}

int CDSB1::AcknowledgeInterrupt(CZ80Cpu*)
{
  // Every interrupt acknowledge answers 0x38.
  return 0x38;
}

int CDSB1::Init(const uint8_t* program, const uint8_t* mpegROM)
{
  m_program = program;
  m_mpegROM = mpegROM;
  // The megabyte figure only goes into the failure message; on failure the CPU is never set up and
  // 1 is returned.
  if (!AllocateBlock(kRamSize, "Insufficient memory for DSB1 board (needs %1.1f MB).", 0.0373687744140625))
    return 1;
  m_z80.Init(this, AcknowledgeInterrupt);
  return 0;
}

void CDSB1::Reset()
{
  // The MPEG start, end and loop registers keep their values; only the state, status, volume and
  // saved loop start are reset.
  ResetCommon();
  m_status = 1;
  m_mpegState = 0;
  m_volume = 127;
  m_streamLoopStart = 0;
  m_z80.Reset();
  LogDebug("DSB1 Reset\n");
}

uint8_t CDSB1::Read8(uint32_t address)
{
  address &= 0xFFFF;
  // 0x0000-0x7FFF is the program ROM and 0x8000-0xFFFF the 32 KB RAM; without either pointer reads
  // give 0xFF.
  if (address < 0x8000)
    return m_program ? m_program[address] : 0xFF;
  return m_ram ? m_ram[address & 0x7FFF] : 0xFF;
}

void CDSB1::Write8(uint32_t address, uint8_t data)
{
  address &= 0xFFFF;
  // Writes into the ROM half are ignored.
  if (address >= 0x8000 && m_ram)
    m_ram[address & 0x7FFF] = data;
}

uint8_t CDSB1::IORead8(uint32_t port)
{
  // Ports 0xE2-0xE4 give the high, middle and low bytes of the player's position plus the start
  // register.
  const uint32_t position = uint32_t(MusicStreamGetPosition()) + m_mpegStart;
  switch (port & 0xFF)
  {
  case 0xE2:
    return uint8_t(position >> 16);
  case 0xE3:
    return uint8_t(position >> 8);
  case 0xE4:
    return uint8_t(position);
  case 0xF0:
  {
    bool remaining = false;
    const uint8_t data = FifoRead(&remaining);
    // Reading a command clears the interrupt and sets status bit 1 while more bytes wait.
    m_status = uint8_t((m_status & ~2) | (remaining ? 2 : 0));
    m_z80.SetINT(0);
    return data;
  }
  case 0xF1:
    return m_status;
  default:
    return 0;
  }
}

void CDSB1::IOWrite8(uint32_t port, uint8_t data)
{
  switch (port & 0xFF)
  {
  case 0xE0:
    m_mpegState = data;
    // 0 stops the stream; 1 or 2 plays from the start to the end register with no loop; other
    // values are only stored.
    if (data == 0)
      MusicStreamStop();
    else if (data == 1 || data == 2)
    {
      m_streamStart = m_mpegStart;
      m_streamEnd = m_mpegEnd;
      m_streamLoopStart = 0;
      m_streamLoopLength = 0;
      MusicStreamPlay(m_mpegROM, int32_t(m_mpegStart), int32_t(m_mpegEnd - m_mpegStart), false);
    }
    break;
  case 0xE2:
    // Each address is latched a byte at a time, high first; the low byte, written at 0xE4 or 0xE7,
    // applies it.
    m_latchA = (m_latchA & 0xFFFF) | uint32_t(data) << 16;
    break;
  case 0xE3:
    m_latchA = (m_latchA & 0xFF00FF) | uint32_t(data) << 8;
    break;
  case 0xE4:
    m_latchA = (m_latchA & 0xFFFF00) | data;
    UseLatchA();
    break;
  case 0xE5:
    m_latchB = (m_latchB & 0xFFFF) | uint32_t(data) << 16;
    break;
  case 0xE6:
    m_latchB = (m_latchB & 0xFF00FF) | uint32_t(data) << 8;
    break;
  case 0xE7:
    m_latchB = (m_latchB & 0xFFFF00) | data;
    UseLatchB();
    break;
  case 0xE8:
    // Inverted: 0 gives the full 127 and 127 gives 0; values above 127 wrap in 8 bits, 128 giving
    // 255.
    m_volume = uint8_t(127 - data);
    break;
  case 0xE9:
    m_spare = data;
    break;
  default:
    break;
  }
}

void CDSB1::UseLatchA()
{
  // While stopped the latch sets the stream start; while playing it becomes the loop start. Latch
  // 0x10000 with no loop end and an end register of 0x50000 loops 0x40000 bytes.
  if (m_mpegState == 0)
  {
    m_mpegStart = m_latchA;
    return;
  }
  m_loopStart = m_latchA;
  m_streamLoopStart = m_latchA;
  m_streamLoopLength = (m_loopEnd ? m_loopEnd : m_mpegEnd) - m_latchA;
  MusicStreamSetLoop(m_mpegROM, int32_t(m_latchA), int32_t(m_streamLoopLength), true);
}

void CDSB1::UseLatchB()
{
  // While stopped the latch sets the stream end; while playing it ends the loop from the last loop
  // start.
  if (m_mpegState == 0)
  {
    m_mpegEnd = m_latchB;
    return;
  }
  m_loopEnd = m_latchB;
  m_streamLoopLength = m_latchB - m_loopStart;
  m_streamLoopStart = m_loopStart;
  MusicStreamSetLoop(m_mpegROM, int32_t(m_loopStart), int32_t(m_streamLoopLength), true);
}

int CDSB1::RunFrame(float* frontLeft, float* frontRight, int samples)
{
  if (!m_block)
    return 0;
  const int count32 = FrameInputCount(samples);
  if (!EmulateDSB())
    return RunSilentFrame(frontLeft, frontRight, samples, count32);

  // Z80 cycles for the frame at 4 MHz: 735 samples give 66666.
  int cycles = int(int64_t(std::max(samples, 0)) * 4000000 / 44100);
  // While commands wait, the interrupt line is raised and the Z80 runs in 500-cycle slices, each
  // Run result taken off the budget; the rest of the frame then runs in one call.
  while (cycles > 0 && !FifoEmpty())
  {
    m_z80.SetINT(1);
    cycles -= m_z80.Run(500);
  }
  m_z80.Run(cycles);

  DecodeFrameInput(count32);
  // Scaled so that 127 gives full scale, 255 (the low byte above that).
  const uint8_t volume = uint8_t(unsigned(m_volume) * 255u / 127u);
  // Mixes kept plus new samples; what the resampler leaves over is kept for the next frame.
  m_unconsumed = m_resampler.ProcessAndMix(frontLeft, frontRight, m_left, m_right, volume, volume, samples,
                                           m_unconsumed + count32, 44100, 32000);
  return m_unconsumed;
}

void CDSB1::SaveState(CNamedBlockFile* file)
{
  // The field order must match LoadState and kBlockSize.
  CSaveBlockWriter writer;
  WriteStreamFields(writer);
  writer.Bytes(m_ram, kRamSize);
  SaveFifo(writer);
  writer.U32(m_mpegStart);
  writer.U32(m_mpegEnd);
  writer.U32(m_mpegState);
  writer.U32(m_loopStart);
  writer.U32(m_loopEnd);
  writer.U8(m_status);
  writer.U8(m_latch);
  writer.U8(m_volume);
  writer.U8(m_spare);
  writer.WriteBlock(file, "DSB1", "Src/Vozar3/DSB");
  // The Z80 and the stream go into blocks of their own.
  m_z80.SaveState(file, "DSB1 Z80");
  SaveMusicStreamState(file, "DSB1 MPEG", m_mpegROM);
}

void CDSB1::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader reader;
  // Nothing changes when the board was never allocated or the block cannot be loaded at the
  // expected size.
  if (!m_block || !reader.Load(file, "DSB1", kBlockSize))
  {
    LogError("Unable to load Digital Sound Board state. Save state file is corrupt.");
    return;
  }
  SLoadedStream loaded;
  ReadStreamFields(reader, loaded);
  reader.Bytes(m_ram, kRamSize);
  LoadFifo(reader);
  m_mpegStart = reader.U32();
  m_mpegEnd = reader.U32();
  m_mpegState = reader.U32();
  m_loopStart = reader.U32();
  m_loopEnd = reader.U32();
  m_status = reader.U8();
  m_latch = reader.U8();
  m_volume = reader.U8();
  m_spare = reader.U8();
  m_z80.LoadState(file, "DSB1 Z80");

  // Setting this environment variable logs the loaded fields.
  if (getenv("TSLR_LOAD_DEBUG"))
  {
    LogInfo("LoadDebug dsb1 raw: loaded=%u start=%u end=%u loopStart=%u loopEnd=%u offset=%u", unsigned(loaded.loaded),
            m_streamStart, m_streamEnd, m_streamLoopStart, m_streamLoopLength, loaded.position);
    LogInfo("LoadDebug dsb1 regs: mpegStart=%u mpegEnd=%u mpegState=%u loopStart=%u loopEnd=%u status=%u latch=%u",
            m_mpegStart, m_mpegEnd, m_mpegState, m_loopStart, m_loopEnd, unsigned(m_status), unsigned(m_latch));
  }
  // Called after every field is read, since it uses the stream fields and the ROM pointer.
  RestoreStream("DSB1 MPEG", file, loaded);
}
