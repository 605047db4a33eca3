#pragma once
// Digital Sound Boards: MPEG music boards fed with the main board's MIDI commands.
// Their CPUs and MPEG playback join with the audio subsystem; until then they take
// commands and keep their ROM pointers.

#include <cstdint>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;

class CDSB
{
public:
  virtual ~CDSB() = default;
  virtual int Init(const uint8_t* program, const uint8_t* mpegROM) = 0;
  virtual void SendCommand(uint8_t data);
  virtual void RunFrame() {}
  virtual void Reset();
  virtual void SaveState(CNamedBlockFile* file) = 0;
  virtual void LoadState(CNamedBlockFile* file) = 0;

  const std::vector<uint8_t>& Commands() const { return m_commands; }

protected:
  void SaveCommon(CNamedBlockFile* file, const char* name);
  void LoadCommon(CNamedBlockFile* file, const char* name);

  const uint8_t* m_program = nullptr;
  const uint8_t* m_mpegROM = nullptr;
  std::vector<uint8_t> m_commands;
  uint8_t m_lastCommand = 0;
};

class CDSB1 : public CDSB
{
public:
  explicit CDSB1(const Util::Config::Node& config);
  ~CDSB1() override;
  int Init(const uint8_t* program, const uint8_t* mpegROM) override;
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
};

class CDSB2 : public CDSB
{
public:
  explicit CDSB2(const Util::Config::Node& config);
  ~CDSB2() override;
  int Init(const uint8_t* program, const uint8_t* mpegROM) override;
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
};
