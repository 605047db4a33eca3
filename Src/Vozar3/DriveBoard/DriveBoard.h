#pragma once
// The cabinet's drive and force-feedback boards as the main board sees them: a command
// byte in, a status byte out, one frame per board frame. The boards' own Z80 programs
// join with the auxiliary boards; until then an attached board keeps its command
// queue and answers the last command as its status.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CInputs;
class COutputs;

class CDriveBoard
{
public:
  explicit CDriveBoard(const Util::Config::Node& config);
  virtual ~CDriveBoard();

  virtual int GetType() const { return 0; }
  bool IsAttached() const { return m_attached; }
  bool IsInactive() const { return !m_attached || m_disabled; }

  virtual int Init(const uint8_t* rom);
  int InitUnconnected();
  virtual void AttachInputs(CInputs* inputs, uint32_t inputFlags);
  virtual void AttachOutputs(COutputs* outputs);
  virtual void Reset();
  virtual uint8_t Read();
  virtual void Write(uint8_t data);
  virtual void RunFrame();
  virtual void SaveState(CNamedBlockFile* file);
  virtual void LoadState(CNamedBlockFile* file);

  uint64_t FramesRun() const { return m_frames; }

protected:
  const Util::Config::Node& m_config;
  const uint8_t* m_rom = nullptr;
  std::vector<uint8_t> m_ram;
  std::vector<uint8_t> m_fallbackROM;
  bool m_attached = false;
  bool m_disabled = true;
  uint8_t m_status = 0;
  uint8_t m_lastWritten = 0;
  std::mutex m_queueMutex;
  std::deque<uint8_t> m_queue;
  CInputs* m_inputs = nullptr;
  uint32_t m_inputFlags = 0;
  COutputs* m_outputs = nullptr;
  uint64_t m_frames = 0;
};

class CWheelBoard : public CDriveBoard
{
public:
  using CDriveBoard::CDriveBoard;
  int GetType() const override { return 1; }
};

class CJoyBoard : public CDriveBoard
{
public:
  using CDriveBoard::CDriveBoard;
  int GetType() const override { return 2; }
};

class CSkiBoard : public CDriveBoard
{
public:
  using CDriveBoard::CDriveBoard;
  int GetType() const override { return 3; }
};

class CBillBoard : public CDriveBoard
{
public:
  using CDriveBoard::CDriveBoard;
  int GetType() const override { return 4; }
};
