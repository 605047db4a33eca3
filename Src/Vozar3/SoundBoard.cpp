/*
 * Keeps a bounded queue of MIDI bytes from the main board and passes each byte to the attached
 * DSB. The DSB is also the only source of audio: each frame clears the queue and has the DSB mix
 * into zeroed buffers. A save state holds only a frame counter, ahead of the DSB's own state.
 */
#include "Vozar3/SoundBoard.h"
#include "Vozar3/DSB.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstdio>

namespace
{
  // Bytes the 68000 has not taken yet; older ones are dropped when a game floods the port.
  constexpr size_t kMaxQueuedMIDI = 4096;
}

CSoundBoard::CSoundBoard(const Util::Config::Node& config)
  : m_config(config)
{
  LogDebug("Built Sound Board\n");
}

CSoundBoard::~CSoundBoard()
{
  LogDebug("Destroyed Sound Board\n");
}

bool CSoundBoard::Init(const uint8_t* soundProgram, const uint8_t* sampleROM)
{
  m_program = soundProgram;
  m_samples = sampleROM;
  LogDebug("Initialized Sound Board\n");
  return false;
}

void CSoundBoard::AttachDSB(CDSB* dsb)
{
  m_dsb = dsb;
}

void CSoundBoard::WriteMIDIPort(uint8_t data)
{
  {
    std::lock_guard<std::mutex> lock(m_midiMutex);
    // The queue never exceeds 4096 bytes; the oldest byte makes room.
    if (m_midi.size() >= kMaxQueuedMIDI)
      m_midi.pop_front();
    m_midi.push_back(data);
  }
  if (m_dsb)
    m_dsb->SendCommand(data);
}

size_t CSoundBoard::PendingMIDIBytes() const
{
  std::lock_guard<std::mutex> lock(m_midiMutex);
  return m_midi.size();
}

bool CSoundBoard::RunFrame()
{
  {
    std::lock_guard<std::mutex> lock(m_midiMutex);
    // Cleared each frame, so PendingMIDIBytes counts only bytes written since the last frame.
    m_midi.clear();
  }
  if (m_dsb)
  {
    // 44100 / 57.52416014726185 samples per frame: 766 or 767.
    m_sampleAccumulator += 766.6343999999999;
    // The fraction carries over: 766.63 gives 766 and keeps 0.63, so the next frame reaches 767.27
    // and gives 767.
    const int samples = int(m_sampleAccumulator);
    m_sampleAccumulator -= samples;
    std::fill(m_frontLeft, m_frontLeft + kMaxFrameSamples, 0.0f);
    std::fill(m_frontRight, m_frontRight + kMaxFrameSamples, 0.0f);
    m_dsb->RunFrame(m_frontLeft, m_frontRight, samples);
  }
  m_frames++;
  return false;
}

void CSoundBoard::Reset()
{
  {
    std::lock_guard<std::mutex> lock(m_midiMutex);
    m_midi.clear();
  }
  if (m_dsb)
    m_dsb->Reset();
  LogDebug("Sound Board reset\n");
}

void CSoundBoard::SaveState(CNamedBlockFile* file)
{
  file->StartBlock("Sound Board", "Src\\Vozar3\\SoundBoard");
  uint64_t frames = m_frames;
  // Written as 8 raw bytes in host byte order.
  file->WriteBytes(&frames, sizeof(frames));
  if (m_dsb)
    m_dsb->SaveState(file);
}

void CSoundBoard::LoadState(CNamedBlockFile* file)
{
  if (file->SeekBlock("Sound Board") != 0)
  {
    LogError("Unable to load sound board state. Save state file is corrupt.");
    return;
  }
  uint64_t frames = 0;
  // A short read keeps the current count; the DSB still loads its block.
  if (file->ReadBytes(&frames, sizeof(frames)) == sizeof(frames))
    m_frames = frames;
  if (m_dsb)
    m_dsb->LoadState(file);
}

std::string CSoundBoard::GetDebugStatus() const
{
  char text[64];
  snprintf(text, sizeof(text), "sb68k pc=%08x", 0u);
  return text;
}
