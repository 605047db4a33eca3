#pragma once
// The sound board: a 68000 running the game's sound program against two SCSP chips, their
// RAM and a banked sample ROM. The main board's command bytes arrive through the MIDI
// port; once per board frame the chips render the frame's audio, which goes to the host
// audio output with the music board's share added.

#include "CPU/68K/68K.h"
#include "CPU/Bus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CDSB;

class CSoundBoard : public IBus
{
public:
  explicit CSoundBoard(const Util::Config::Node& config);
  ~CSoundBoard() override;

  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  void Write8(uint32_t address, uint8_t data) override;
  void Write16(uint32_t address, uint16_t data) override;
  void Write32(uint32_t address, uint32_t data) override;
  void Write64(uint32_t, uint64_t) override {}
  void IOWrite8(uint32_t, uint8_t) override {}

  // 1 on failure. The program ROM (512 KB) and the sample ROM (two 8 MB banks) hold 16-bit
  // words in host order and stay owned by the caller.
  int Init(const uint8_t* soundProgram, const uint8_t* sampleROM);
  void AttachDSB(CDSB* dsb);
  // Called on the main-board thread while a frame may run on the sound thread.
  void WriteMIDIPort(uint8_t data);
  // True when the host audio output's buffer is full.
  bool RunFrame();
  void Reset();
  void SaveState(CNamedBlockFile* file);
  void LoadState(CNamedBlockFile* file);
  std::string GetDebugStatus() const;

  // The last frame's four channels (front left, front right, rear left, rear right).
  const float* Channel(int index) const { return m_buffers[index & 3]; }
  int FrameSamples() const { return m_frameSamples; }

  static constexpr uint32_t kRAMSize = 0x100000;
  static constexpr int kMaxSamples = 980;
  static constexpr size_t kMemorySize = 2 * kRAMSize + 4 * kMaxSamples * sizeof(float);

private:
  uint16_t ReadWord(uint32_t address);
  void WriteWord(uint32_t address, uint16_t data);

  const Util::Config::Node& m_config;
  CDSB* m_dsb = nullptr;
  Cpu68kContext m_context;
  const uint8_t* m_program = nullptr;
  const uint8_t* m_samples = nullptr;
  const uint8_t* m_bank = nullptr;
  std::unique_ptr<uint8_t[]> m_memory;
  uint8_t* m_ram1 = nullptr;
  uint8_t* m_ram2 = nullptr;
  float* m_buffers[4] = {};
  uint8_t m_control = 0;
  int m_frameSamples = 0;
  bool m_scspReady = false;
};
