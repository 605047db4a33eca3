// The 68000 music board: a 68000 at 11 MHz with 128 KB of RAM and a 1 kHz timer. Each
// command byte is a level-1 interrupt, the timer a level-2 one; the program talks to the
// MPEG decoder through a byte-wide command port with a small protocol of its own.

#include "Vozar3/DSB/DSB.h"
#include "Vozar3/SaveBlock.h"
#include "Core/Logger.h"
#include "Sound/Mpeg/MusicStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
  constexpr size_t kRamSize = 0x20000;
  // Must equal what SaveState writes: like DSB1 but with 128 KB of RAM and three trailing bytes.
  constexpr size_t kBlockSize = CDSB::kStreamFieldBytes + kRamSize + CDSB::kFifoSize + 8 + 20 + 3;
  constexpr int kCyclesPerTimer = 11000;  // 11 MHz / 1 kHz

  // One state per partly received multi-byte command; kStateNames must list them in the same
  // order.
  enum State : uint32_t
  {
    Idle, GotStart, StartHigh, StartMiddle, GotEnd, EndHigh, EndMiddle, Got74, GotA0, GotA1, GotA3, GotA4, GotA5,
    GotA7, GotB0, GotB1, GotB2, GotB4, GotB5, GotB6, StateCount
  };

  const char* const kStateNames[StateCount] = {
    "idle", "st_got_14", "st_14_0", "st_14_1", "st_got24", "st_24_0", "st_24_1", "st_got74", "st_gota0", "st_gota1",
    "st_gota3", "st_gota4", "st_gota5", "st_gota7", "st_gotb0", "st_gotb1", "st_gotb2", "st_gotb4", "st_gotb5",
    "st_gotb6"
  };

  // 128 KB of RAM at 0xF00000-0xF1FFFF.
  bool InRam(uint32_t address) { return address >= 0xF00000 && address <= 0xF1FFFF; }
}

CDSB2::CDSB2(const Util::Config::Node& config)
  : CDSB(config)
{
  // The core context is cleared so that Init starts from a known state.
  std::memset(&m_context.Core, 0, sizeof(m_context.Core));
  m_context.Bus = nullptr;
  m_context.IrqAckCallback = nullptr;
  LogDebug("Built DSB2 Board\n");
}

CDSB2::~CDSB2()
{
  LogDebug("Destroyed DSB2 Board\n");
}

int CDSB2::Init(const uint8_t* program, const uint8_t* mpegROM)
{
  m_program = program;
  m_mpegROM = mpegROM;
  if (!AllocateBlock(kRamSize, "Insufficient memory for DSB2 board (needs %1.1f MB).", 0.1311187744140625))
    return 1;
  // The 68000 core keeps one current context: each use loads this board's context first and copies
  // it back after, so the core's state lives in m_context between calls.
  Cpu68kSetContext(m_context);
  Cpu68kInit();
  Cpu68kAttachBus(this);
  Cpu68kSetIRQAckCallback(nullptr);
  Cpu68kGetContext(m_context);
  return 0;
}

void CDSB2::Reset()
{
  ResetCommon();
  // The command fields, volumes and stereo mode return to defaults along with the FIFO and stream;
  // cycle counts restart with a full timer period.
  m_state = Idle;
  m_start = 0;
  m_end = 0;
  m_playing = 0;
  m_leftVolume = 255;
  m_rightVolume = 255;
  m_stereoMode = 0;
  Cpu68kSetContext(m_context);
  Cpu68kReset();
  Cpu68kGetContext(m_context);
  m_cycles = 0;
  m_nextTimer = kCyclesPerTimer;
  LogDebug("DSB2 Reset\n");
}

const char* CDSB2::StateName() const
{
  // Out-of-range states read as idle.
  return kStateNames[m_state < StateCount ? m_state : Idle];
}

uint8_t CDSB2::Read8(uint32_t address)
{
  address &= 0xFFFFFF;
  // Byte accesses flip address bit 0 to match the word layout Read16 copies directly, so the byte
  // at address 0 comes from m_program[1].
  if (address < 0x20000)
    return m_program ? m_program[address ^ 1] : 0;
  if (InRam(address))
    return m_ram ? m_ram[(address & 0x1FFFF) ^ 1] : 0;
  // 0xC00001 gives the command byte last taken from the FIFO; 0xC00003 and 0xE80001 always read 1;
  // other unmapped addresses read 0.
  if (address == 0xC00001)
    return uint8_t(m_command);
  if (address == 0xC00003 || address == 0xE80001)
    return 1;
  return 0;
}

uint16_t CDSB2::Read16(uint32_t address)
{
  // Only ROM and RAM answer word reads; the lowest address bit is dropped.
  address &= 0xFFFFFE;
  if (address < 0x20000)
  {
    uint16_t word = 0;
    if (m_program)
      std::memcpy(&word, m_program + address, 2);
    return word;
  }
  if (InRam(address) && m_ram)
  {
    uint16_t word;
    std::memcpy(&word, m_ram + (address & 0x1FFFF), 2);
    return word;
  }
  return 0;
}

uint32_t CDSB2::Read32(uint32_t address)
{
  // High word first, from the lower address.
  return uint32_t(Read16(address)) << 16 | Read16(address + 2);
}

void CDSB2::Write8(uint32_t address, uint8_t data)
{
  address &= 0xFFFFFF;
  if (InRam(address))
  {
    if (m_ram)
      m_ram[(address & 0x1FFFF) ^ 1] = data;
  }
  else if (address == 0xE00003)
    MpegCommand(data);
}

void CDSB2::Write16(uint32_t address, uint16_t data)
{
  address &= 0xFFFFFE;
  // Word writes only reach RAM.
  if (InRam(address) && m_ram)
    std::memcpy(m_ram + (address & 0x1FFFF), &data, 2);
}

void CDSB2::Write32(uint32_t address, uint32_t data)
{
  Write16(address, uint16_t(data >> 16));
  Write16(address + 2, uint16_t(data));
}

void CDSB2::Play()
{
  // The range is recorded for save states and any loop cleared before the stream starts.
  m_streamStart = m_start;
  m_streamEnd = m_end;
  m_streamLoopStart = 0;
  m_streamLoopLength = 0;
  m_playing = 1;
  MusicStreamPlay(m_mpegROM, int32_t(m_start), int32_t(m_end - m_start), false);
}

void CDSB2::Stop()
{
  MusicStreamStop();
  m_playing = 0;
}

void CDSB2::MpegCommand(uint8_t data)
{
  LogDebug("fifo: %x (state %s)\n", unsigned(data), StateName());
  // The state drops to idle before dispatch, so a byte that sets no next state, or an unknown one,
  // ends the sequence.
  const uint32_t state = m_state < StateCount ? m_state : Idle;
  m_state = Idle;
  switch (state)
  {
  case Idle:
    switch (data)
    {
    // 0x14 or 0x15 then three bytes, high first, set the start: 14 01 23 45 gives 0x012345; 0x24
    // or 0x25 does the same for the end.
    case 0x14: case 0x15: m_state = GotStart; break;
    case 0x24: case 0x25: m_state = GotEnd; break;
    // 0x74 or 0x75 plays and 0x84 or 0x85 stops at once; the A and B codes take one more byte.
    case 0x74: case 0x75: Play(); break;
    case 0x84: case 0x85: Stop(); break;
    case 0xA0: m_state = GotA0; break;
    case 0xA1: m_state = GotA1; break;
    case 0xA3: m_state = GotA3; break;
    case 0xA4: m_state = GotA4; break;
    case 0xA5: m_state = GotA5; break;
    case 0xA7: m_state = GotA7; break;
    case 0xB0: m_state = GotB0; break;
    case 0xB1: m_state = GotB1; break;
    case 0xB2: m_state = GotB2; break;
    case 0xB4: m_state = GotB4; break;
    case 0xB5: m_state = GotB5; break;
    case 0xB6: m_state = GotB6; break;
    default: break;
    }
    break;
  case GotStart:
    m_start = (m_start & 0xFFFF) | uint32_t(data) << 16;
    m_state = StartHigh;
    break;
  case StartHigh:
    m_start = (m_start & 0xFF00FF) | uint32_t(data) << 8;
    m_state = StartMiddle;
    break;
  case StartMiddle:
    m_start = (m_start & 0xFFFF00) | data;
    // A new start while playing becomes a loop from it to the current end, without restarting the
    // stream.
    if (m_playing)
    {
      m_streamLoopStart = m_start;
      m_streamLoopLength = m_end - m_start;
      MusicStreamSetLoop(m_mpegROM, int32_t(m_start), int32_t(m_end - m_start), true);
    }
    break;
  case GotEnd:
    m_end = (m_end & 0xFFFF) | uint32_t(data) << 16;
    m_state = EndHigh;
    break;
  case EndHigh:
    m_end = (m_end & 0xFF00FF) | uint32_t(data) << 8;
    m_state = EndMiddle;
    break;
  case EndMiddle:
    m_end = (m_end & 0xFFFF00) | data;
    // A new end changes nothing until the next play.
    break;
  case GotA0:
    // Nonzero selects mode 1 and zero plain stereo; B1 selects mode 2 the same way.
    m_stereoMode = data ? 1 : 0;
    break;
  case GotA1:
  case GotA7:
    m_rightVolume = data;
    break;
  case GotA4:
    // A4 plays only when followed by 0x75, and B4 stops only when followed by 0x96.
    if (data == 0x75)
      Play();
    break;
  case GotB0:
  case GotB6:
    m_leftVolume = data;
    break;
  case GotB1:
    m_stereoMode = data ? 2 : 0;
    break;
  case GotB4:
    if (data == 0x96)
      Stop();
    break;
  default:  // the bytes after A3, A5, B2 and B5 mean nothing here
    break;
  }
}

int CDSB2::RunFrame(float* frontLeft, float* frontRight, int samples)
{
  if (!m_block)
    return 0;
  // 68000 cycles at 11 MHz: 735 samples give 183333.
  const int target = int(int64_t(std::max(samples, 0)) * 11000000 / 44100);
  const int count32 = FrameInputCount(samples);
  if (!EmulateDSB())
    return RunSilentFrame(frontLeft, frontRight, samples, count32);

  Cpu68kSetContext(m_context);
  // A byte arriving while the FIFO drains waits for the next frame.
  for (int pending = PendingCommands(); pending > 0; pending--)
  {
    // Each waiting byte is put where 0xC00001 reads it, raised as a level-1 interrupt and given
    // 500 cycles.
    m_command = FifoRead(nullptr);
    Cpu68kSetIRQ(1);
    m_cycles += Cpu68kRun(500);
  }
  while (m_cycles < target)
  {
    // A level-2 timer interrupt comes every 11000 cycles; each run slice ends at the next timer or
    // at the frame's end.
    if (m_cycles >= m_nextTimer)
    {
      Cpu68kSetIRQ(2);
      m_nextTimer += kCyclesPerTimer;
    }
    m_cycles += Cpu68kRun(std::min(target, m_nextTimer) - m_cycles);
  }
  // Both counts are rebased to the next frame, so an overshoot carries over: ending at 183400
  // starts the next frame at 67.
  m_cycles -= target;
  m_nextTimer -= target;
  Cpu68kGetContext(m_context);

  DecodeFrameInput(count32);
  const int inputs = m_unconsumed + count32;
  int kept;
  // Mode 1 plays the right input on both outputs at the left volume, mode 2 the left input at the
  // right volume; any other mode uses each side with its own volume.
  if (m_stereoMode == 1)
  {
    kept = m_resampler.ProcessAndMix(frontLeft, frontRight, m_right, m_right, m_leftVolume, m_leftVolume, samples,
                                     inputs, 44100, 32000);
    // The side not heard moves on with the other, so a change of mode stays in step.
    std::memmove(m_left, m_left + (inputs - kept), size_t(kept) * sizeof(float));
  }
  else if (m_stereoMode == 2)
  {
    kept = m_resampler.ProcessAndMix(frontLeft, frontRight, m_left, m_left, m_rightVolume, m_rightVolume, samples,
                                     inputs, 44100, 32000);
    std::memmove(m_right, m_right + (inputs - kept), size_t(kept) * sizeof(float));
  }
  else
    kept = m_resampler.ProcessAndMix(frontLeft, frontRight, m_left, m_right, m_leftVolume, m_rightVolume, samples,
                                     inputs, 44100, 32000);
  m_unconsumed = kept;
  return kept;
}

void CDSB2::SaveState(CNamedBlockFile* file)
{
  // The field order must match LoadState and kBlockSize.
  CSaveBlockWriter writer;
  WriteStreamFields(writer);
  writer.Bytes(m_ram, kRamSize);
  SaveFifo(writer);
  writer.U32(m_command);
  writer.U32(m_state);
  writer.U32(m_start);
  writer.U32(m_end);
  writer.U32(m_playing);
  writer.U8(m_leftVolume);
  writer.U8(m_rightVolume);
  writer.U8(m_stereoMode);
  writer.WriteBlock(file, "DSB2", "Src/Vozar3/DSB");
  // The CPU state is written from this board's context, loaded into the core around the call.
  Cpu68kSetContext(m_context);
  Cpu68kSaveState(file, "DSB2 68K");
  Cpu68kGetContext(m_context);
  SaveMusicStreamState(file, "DSB2 MPEG", m_mpegROM);
}

void CDSB2::LoadState(CNamedBlockFile* file)
{
  CSaveBlockReader reader;
  // Nothing changes when the board was never allocated or the block cannot be loaded at the
  // expected size.
  if (!m_block || !reader.Load(file, "DSB2", kBlockSize))
  {
    LogError("Unable to load Digital Sound Board state. Save state file is corrupt.");
    return;
  }
  SLoadedStream loaded;
  ReadStreamFields(reader, loaded);
  reader.Bytes(m_ram, kRamSize);
  LoadFifo(reader);
  m_command = reader.U32();
  m_state = reader.U32();
  // A state number the machine does not have starts it afresh.
  if (m_state >= StateCount)
    m_state = Idle;
  m_start = reader.U32();
  m_end = reader.U32();
  m_playing = reader.U32();
  m_leftVolume = reader.U8();
  m_rightVolume = reader.U8();
  m_stereoMode = reader.U8();
  Cpu68kSetContext(m_context);
  Cpu68kLoadState(file, "DSB2 68K");
  Cpu68kGetContext(m_context);
  // Cycle counts restart, so the timer phase does not carry over through a save state.
  m_cycles = 0;
  m_nextTimer = kCyclesPerTimer;

  // Setting this environment variable logs the loaded stream fields.
  if (getenv("TSLR_LOAD_DEBUG"))
    LogInfo("LoadDebug dsb2 raw: loaded=%u start=%u end=%u loopStart=%u loopEnd=%u offset=%u", unsigned(loaded.loaded),
            m_streamStart, m_streamEnd, m_streamLoopStart, m_streamLoopLength, loaded.position);
  // Called after every field is read, since it uses the stream fields and the ROM pointer.
  RestoreStream("DSB2 MPEG", file, loaded);
}
