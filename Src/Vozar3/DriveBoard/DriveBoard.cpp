#include "Vozar3/DriveBoard/DriveBoard.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

namespace
{
  constexpr size_t kQueueLength = 16;
  constexpr size_t kRAMSize = 8192;
  constexpr size_t kFallbackROMSize = 0x9000;
}

CDriveBoard::CDriveBoard(const Util::Config::Node& config)
  : m_config(config)
{
  LogDebug("Built Drive Board\n");
}

CDriveBoard::~CDriveBoard()
{
  LogDebug("Destroyed Drive Board\n");
}

int CDriveBoard::Init(const uint8_t* rom)
{
  if (!rom)
    return LogError("Internal error: no drive board ROM supplied.");
  m_rom = rom;
  m_ram.assign(kRAMSize, 0);
  m_attached = true;
  return 0;
}

int CDriveBoard::InitUnconnected()
{
  if (m_fallbackROM.empty())
    m_fallbackROM.assign(kFallbackROMSize, 0xFF);
  int result = Init(m_fallbackROM.data());
  m_attached = false;
  return result;
}

void CDriveBoard::AttachInputs(CInputs* inputs, uint32_t inputFlags)
{
  m_inputs = inputs;
  m_inputFlags = inputFlags;
  LogDebug("DriveBoard attached inputs\n");
}

void CDriveBoard::AttachOutputs(COutputs* outputs)
{
  m_outputs = outputs;
  LogDebug("DriveBoard attached outputs\n");
}

void CDriveBoard::Reset()
{
  m_status = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_lastWritten = 0;
  }
  if (m_attached)
    m_disabled = false;
}

uint8_t CDriveBoard::Read()
{
  return IsInactive() ? 0xFF : m_status;
}

void CDriveBoard::Write(uint8_t data)
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  if (m_queue.size() < kQueueLength)
    m_queue.push_back(data);
  m_lastWritten = data;
}

void CDriveBoard::RunFrame()
{
  if (IsInactive())
    return;
  std::lock_guard<std::mutex> lock(m_queueMutex);
  if (!m_queue.empty())
  {
    m_status = m_queue.front();
    m_queue.pop_front();
  }
  m_frames++;
}

void CDriveBoard::SaveState(CNamedBlockFile* file)
{
  file->StartBlock("DriveBoard.2", "Src\\Vozar3\\DriveBoard\\DriveBoard");
  uint8_t fields[3] = { uint8_t(m_disabled), m_status, m_lastWritten };
  file->WriteBytes(fields, sizeof(fields));
}

void CDriveBoard::LoadState(CNamedBlockFile* file)
{
  if (file->SeekBlock("DriveBoard.2") != 0)
  {
    LogError("Unable to load drive board state. Save state file is corrupt.");
    return;
  }
  uint8_t fields[3];
  if (file->ReadBytes(fields, sizeof(fields)) != sizeof(fields))
  {
    LogError("Unable to load drive board state. Save state file is corrupt.");
    return;
  }
  m_disabled = fields[0] != 0 || !m_attached;
  m_status = fields[1];
  m_lastWritten = fields[2];
}
