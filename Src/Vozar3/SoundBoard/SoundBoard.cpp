/*
 * Emulates the sound board: a 68000 attached to this class as its bus, two SCSP chips and an
 * optional DSB. Each frame, the SCSP core fills four buffers with the host output's sample count,
 * running the 68000 and raising its interrupts through the callbacks installed at Init. The result
 * is scaled by the volume, mixed with the DSB on the front pair and submitted to audio output. The
 * 68000 core keeps one global context, so every use is bracketed by Cpu68kSetContext and
 * Cpu68kGetContext on m_context.
 */
#include "Vozar3/SoundBoard/SoundBoard.h"
#include "Vozar3/DSB/DSB.h"
#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/LiveVolumes.h"
#include "Core/Logger.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Mpeg/MusicStream.h"
#include "Sound/SCSP/SCSP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
  bool LoadDebug()
  {
    // Checked once per process; setting the variable enables the LoadDebug logging.
    static const bool enabled = std::getenv("TSLR_LOAD_DEBUG") != nullptr;
    return enabled;
  }

  // Returns Cpu68kRun's result minus the cycles requested.
  int SoundBoardRun68K(int cycles) { return Cpu68kRun(cycles) - cycles; }
  void SoundBoardSetIRQ(int level) { Cpu68kSetIRQ(level); }
  // Autovectored; the level stays until the chip lowers it.
  int SoundBoardIRQAck(int) { return int(0xFFFFFFFF); }

  // memcpy permits any alignment. Words are kept in host byte order, and byte accesses flip
  // address bit 0 to match that layout on a little-endian host.
  inline uint16_t HostWord(const uint8_t* memory, uint32_t offset)
  {
    uint16_t word;
    std::memcpy(&word, memory + offset, 2);
    return word;
  }
  inline void PutHostWord(uint8_t* memory, uint32_t offset, uint16_t word) { std::memcpy(memory + offset, &word, 2); }

  // Largest magnitude over the first count samples of all four buffers, for the debug log.
  float Peak(float* const* buffers, int count)
  {
    float peak = 0;
    for (int c = 0; c < 4; c++)
      for (int i = 0; i < count; i++)
        peak = std::max(peak, std::fabs(buffers[c][i]));
    return peak;
  }
}

CSoundBoard::CSoundBoard(const Util::Config::Node& config)
  : m_config(config)
{
  LogDebug("Built Sound Board\n");
}

CSoundBoard::~CSoundBoard()
{
  if (m_scspReady)
    ScspShutdown();
  LogDebug("Destroyed Sound Board\n");
}

int CSoundBoard::Init(const uint8_t* soundProgram, const uint8_t* sampleROM)
{
  m_program = soundProgram;
  m_samples = sampleROM;
  m_bank = sampleROM;
  m_control = 0;

  // One allocation holds RAM 1, RAM 2 directly after it, then four float buffers of kMaxSamples
  // each. LoadState relies on the two RAMs being adjacent.
  m_memory.reset(new (std::nothrow) uint8_t[kMemorySize]);
  // Returns LogError's result on allocation failure, 1 if the SCSP fails and 0 on success.
  if (!m_memory)
    return LogError("Insufficient memory for sound board (needs %1.1f MB).", double(kMemorySize) / (1024.0 * 1024.0));
  std::memset(m_memory.get(), 0, kMemorySize);
  m_ram1 = m_memory.get();
  m_ram2 = m_ram1 + kRAMSize;
  for (int c = 0; c < 4; c++)
    m_buffers[c] = reinterpret_cast<float*>(m_ram2 + kRAMSize) + c * kMaxSamples;

  Cpu68kSetContext(m_context);
  Cpu68kInit();
  Cpu68kAttachBus(this);
  Cpu68kSetIRQAckCallback(SoundBoardIRQAck);
  Cpu68kGetContext(m_context);

  ScspSetBuffers(m_buffers[0], m_buffers[1], m_buffers[2], m_buffers[3], kMaxSamples);
  ScspSetCallbacks(SoundBoardRun68K, SoundBoardSetIRQ);
  if (ScspInit(m_config, 2) != 0)
    return 1;
  // Set only after ScspInit succeeds, so the destructor shuts down only what was started.
  m_scspReady = true;
  ScspSetRAM(0, m_ram1);
  ScspSetRAM(1, m_ram2);
  return 0;
}

void CSoundBoard::AttachDSB(CDSB* dsb)
{
  m_dsb = dsb;
  if (dsb)
    LogDebug("Sound Board connected to DSB\n");
}

void CSoundBoard::WriteMIDIPort(uint8_t data)
{
  ScspMidiIn(data);
  if (m_dsb)
    m_dsb->SendCommand(data);
}

uint16_t CSoundBoard::ReadWord(uint32_t address)
{
  // Bits 20-23 select the region. 0 and 2 are the RAMs, 1 and 3 the SCSPs, 6 the 512 KiB program,
  // and 4, 5 and 7 read 0. 8-F are an 8 MiB bank window, so 0x812345 reads bank offset 0x012344.
  switch ((address >> 20) & 0xF)
  {
  case 0x0: return HostWord(m_ram1, address & 0xFFFFE);
  case 0x1: return ScspRead16(0, address & 0xFFFF);
  case 0x2: return HostWord(m_ram2, address & 0xFFFFE);
  case 0x3: return ScspRead16(1, address & 0xFFFF);
  case 0x6: return HostWord(m_program, address & 0x7FFFE);
  case 0x4:
  case 0x5:
  case 0x7: return 0;
  default: return HostWord(m_bank, address & 0x7FFFFE);
  }
}

void CSoundBoard::WriteWord(uint32_t address, uint16_t data)
{
  // Only the RAMs and SCSPs accept writes; ROM regions ignore them.
  switch ((address >> 20) & 0xF)
  {
  case 0x0: PutHostWord(m_ram1, address & 0xFFFFE, data); break;
  case 0x1: ScspWrite16(0, address & 0xFFFF, data); break;
  case 0x2: PutHostWord(m_ram2, address & 0xFFFFE, data); break;
  case 0x3: ScspWrite16(1, address & 0xFFFF, data); break;
  default: break;
  }
}

uint8_t CSoundBoard::Read8(uint32_t address)
{
  switch ((address >> 20) & 0xF)
  {
  case 0x0: return m_ram1[(address ^ 1) & 0xFFFFF];
  case 0x1: return ScspRead8(0, address & 0xFFFF);
  case 0x2: return m_ram2[(address ^ 1) & 0xFFFFF];
  case 0x3: return ScspRead8(1, address & 0xFFFF);
  case 0x6: return m_program[(address ^ 1) & 0x7FFFF];
  case 0x4:
  case 0x5:
  case 0x7: return 0;
  default: return m_bank[(address ^ 1) & 0x7FFFFF];
  }
}

uint16_t CSoundBoard::Read16(uint32_t address) { return ReadWord(address); }

uint32_t CSoundBoard::Read32(uint32_t address)
{
  switch ((address >> 20) & 0xF)
  {
  case 0x1: return ScspRead32(0, address & 0xFFFF);
  case 0x3: return ScspRead32(1, address & 0xFFFF);
  // Elsewhere, a long is two word reads with the high word first, as the 68000 is big-endian.
  default: return uint32_t(ReadWord(address)) << 16 | ReadWord(address + 2);
  }
}

void CSoundBoard::Write8(uint32_t address, uint8_t data)
{
  switch ((address >> 20) & 0xF)
  {
  case 0x0: m_ram1[(address ^ 1) & 0xFFFFF] = data; break;
  case 0x1: ScspWrite8(0, address & 0xFFFF, data); break;
  case 0x2: m_ram2[(address ^ 1) & 0xFFFFF] = data; break;
  case 0x3: ScspWrite8(1, address & 0xFFFF, data); break;
  case 0x4:
    // Only this exact byte address is the control register. Bit 4 moves the bank window to the
    // upper 8 MiB, so 0x10 gives m_samples + 0x800000.
    if (address == 0x400001)
    {
      m_control = data;
      m_bank = m_samples + ((data & 0x10) ? 0x800000 : 0);
    }
    break;
  default: break;
  }
}

void CSoundBoard::Write16(uint32_t address, uint16_t data) { WriteWord(address, data); }

void CSoundBoard::Write32(uint32_t address, uint32_t data)
{
  switch ((address >> 20) & 0xF)
  {
  case 0x1: ScspWrite32(0, address & 0xFFFF, data); break;
  case 0x3: ScspWrite32(1, address & 0xFFFF, data); break;
  default:
    WriteWord(address, uint16_t(data >> 16));
    WriteWord(address + 2, uint16_t(data));
    break;
  }
}

void CSoundBoard::Reset()
{
  // The 68000 takes its reset vectors from address 0, so the program's first 16 bytes are copied
  // into RAM 1 before the reset.
  if (m_ram1 && m_program)
    std::memcpy(m_ram1, m_program, 16);
  m_control = 0;
  m_bank = m_samples;
  Cpu68kSetContext(m_context);
  Cpu68kReset();
  Cpu68kGetContext(m_context);
  if (m_dsb)
    m_dsb->Reset();
  LogDebug("Sound Board Reset\n");
}

bool CSoundBoard::RunFrame()
{
  // Clamped so the SCSP never writes past the kMaxSamples-long buffers.
  const int n = std::clamp(AudioOutputSamplesThisFrame(), 0, kMaxSamples);
  m_frameSamples = n;
  const bool debug = LoadDebug();
  if (debug)
    LogInfo("LoadDebug sound begin samples=%d", n);
  ScspSetSampleCount(n);

  if (m_config["EmulateSound"].ReadAsOr<bool>(true))
  {
    Cpu68kSetContext(m_context);
    ScspUpdateFrame();
    Cpu68kGetContext(m_context);
    if (debug)
      LogInfo("LoadDebug sound scsp done peak=%.1f", double(Peak(m_buffers, n)));
  }
  else
  {
    // With emulation off, the 68000 does not run and the frame is silent.
    for (float* buffer : m_buffers)
      std::fill(buffer, buffer + kMaxSamples, 0.0f);
  }

  // The session's volume keys publish the value here; the tree is not read while they may
  // be storing into it.
  const int live = LiveSoundVolume().load(std::memory_order_relaxed);
  // A live value of 0 or more overrides the configured volume. Either is limited to 0-200 percent,
  // so 150 scales samples by 1.5.
  const int volume = std::clamp(live >= 0 ? live : m_config["SoundVolume"].ReadAsOr<int>(100), 0, 200);
  const float scale = float(volume) * 0.01f;
  for (float* buffer : m_buffers)
    for (int i = 0; i < n; i++)
      buffer[i] *= scale;

  if (m_dsb)
  {
    if (debug)
      LogInfo("LoadDebug sound dsb begin");
    // The DSB mixes after the scaling, so this volume does not affect it.
    m_dsb->RunFrame(m_buffers[0], m_buffers[1], n);
    if (debug)
      LogInfo("LoadDebug sound dsb done");
  }
  if (debug)
    LogInfo("LoadDebug sound output begin peak=%.1f", double(Peak(m_buffers, n)));

  const bool full = AudioOutputSubmitFrame(unsigned(n), m_buffers[0], m_buffers[1], m_buffers[2], m_buffers[3],
                                           m_config["FlipStereo"].ReadAsOr<bool>(false));
  if (debug)
  {
    LogInfo("LoadDebug sound output done full=%d peak=%.1f", full ? 1 : 0, double(Peak(m_buffers, n)));
    LogInfo("LoadDebug sound end");
  }
  return full;
}

void CSoundBoard::SaveState(CNamedBlockFile* file)
{
  file->StartBlock("Sound Board", "Src\\Vozar3\\SoundBoard");
  // Block layout is RAM 1, RAM 2, then the control byte. LoadState reads it back as one piece of 2
  // * kRAMSize + 1 bytes.
  file->WriteBytes(m_ram1, kRAMSize);
  file->WriteBytes(m_ram2, kRAMSize);
  file->WriteBytes(&m_control, 1);

  Cpu68kSetContext(m_context);
  Cpu68kSaveState(file, "Sound Board 68K");
  Cpu68kGetContext(m_context);

  ScspSaveState(file);
  if (m_dsb)
    m_dsb->SaveState(file);
}

void CSoundBoard::LoadState(CNamedBlockFile* file)
{
  // Read whole before anything changes: a short block leaves the board as it was.
  std::vector<uint8_t> block(2 * kRAMSize + 1);
  if (file->SeekBlock("Sound Board") != 0 || file->ReadBytes(block.data(), block.size()) != block.size())
  {
    LogError("Unable to load sound board state. Save state file is corrupt.");
    return;
  }
  // One copy fills both RAMs because RAM 2 follows RAM 1 in the same allocation.
  std::memcpy(m_ram1, block.data(), 2 * kRAMSize);
  m_control = block[2 * kRAMSize];
  // Derived from the restored control byte, as in Write8.
  m_bank = m_samples + ((m_control & 0x10) ? 0x800000 : 0);

  Cpu68kSetContext(m_context);
  Cpu68kLoadState(file, "Sound Board 68K");
  ScspLoadState(file);
  // Inside the bracket, so that the level reaches this board's 68000 and no other.
  ScspRecomputeIRQ();
  Cpu68kGetContext(m_context);

  if (LoadDebug())
    LogInfo("LoadDebug sound68k pc=%06X stopped=%u int_level=%u", m_context.Core.PC & 0xFFFFFF,
            unsigned(m_context.Core.Stopped), unsigned(m_context.Core.IntLevel >> 8));
  if (m_dsb)
    m_dsb->LoadState(file);
}

std::string CSoundBoard::GetDebugStatus() const
{
  char text[128];
  snprintf(text, sizeof(text), "sb68k pc=%06X stopped=%u irq=%u mpeg=%d mpegpos=%d", m_context.Core.PC & 0xFFFFFF,
           unsigned(m_context.Core.Stopped), unsigned(m_context.Core.IntLevel >> 8), MusicStreamIsPlaying() ? 1 : 0,
           int(MusicStreamGetPosition()));
  // The SCSP core's status is appended after the 68000 and music-stream fields.
  return text + ScspGetDebugStatus();
}
