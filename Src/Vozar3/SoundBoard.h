#pragma once
// The sound board as the main board sees it: MIDI bytes in, one frame of audio per
// board frame out. Its 68000 and the two SCSPs join with the audio subsystem; until
// then the board keeps its MIDI queue and runs silent frames.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CDSB;

class CSoundBoard
{
public:
  explicit CSoundBoard(const Util::Config::Node& config);
  ~CSoundBoard();

  bool Init(const uint8_t* soundProgram, const uint8_t* sampleROM);
  void AttachDSB(CDSB* dsb);
  // Called on the main-board thread; the queue is drained on the sound thread.
  void WriteMIDIPort(uint8_t data);
  bool RunFrame();
  void Reset();
  void SaveState(CNamedBlockFile* file);
  void LoadState(CNamedBlockFile* file);
  std::string GetDebugStatus() const;

  uint64_t FramesRun() const { return m_frames; }
  size_t PendingMIDIBytes() const;

private:
  const Util::Config::Node& m_config;
  const uint8_t* m_program = nullptr;
  const uint8_t* m_samples = nullptr;
  CDSB* m_dsb = nullptr;
  // Until the SCSPs join, the music board mixes into silent front buffers of the
  // board's own, with the host output's count of samples per frame.
  static constexpr int kMaxFrameSamples = 980;
  float m_frontLeft[kMaxFrameSamples] = {};
  float m_frontRight[kMaxFrameSamples] = {};
  double m_sampleAccumulator = 0.0;
  mutable std::mutex m_midiMutex;
  std::deque<uint8_t> m_midi;
  uint64_t m_frames = 0;
};
