/*
 * Fits the drive-board Z80 to the billboard's port map. Reads give DIP bank 1 and the current
 * main-board command. Writes drive the five digit outputs, raise the interrupt request or mark the
 * board ready. Its save block follows the base class's.
 */
#include "Vozar3/DriveBoard/BillBoard.h"

#include "Core/BlockFile.h"
#include "Core/Logger.h"
#include "Inputs/Outputs.h"

namespace
{
  constexpr int kFirstDigitOutput = 9;  // BillDigit1
}

CBillBoard::CBillBoard(const Util::Config::Node& config)
  : CDriveBoard(config)
{
  m_dip1 = 0x0F;
  m_simulated = false;
  m_clockMHz = 8.0f;
  LogDebug("Built Drive Board (billboard)\n");
}

CBillBoard::~CBillBoard() = default;

uint8_t CBillBoard::IORead8(uint32_t port)
{
  port &= 0xFF;
  switch (port)
  {
  case 0x20: return m_dip1;
  case 0x21: return m_currentCommand;
  case 0x26: return 0xFF;
  default:
    LogUnhandledInput(port);
    return 0xFF;
  }
}

void CBillBoard::IOWrite8(uint32_t port, uint8_t value)
{
  // The counter/timer is not connected on this board.
  port &= 0xFF;
  switch (port)
  {
  case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    // Port 0x22 drives output 9 and port 0x26 output 13. The same byte also becomes the status the
    // main board reads.
    if (m_outputs)
      m_outputs->SetValue(kFirstDigitOutput + int(port - 0x22), value);
    SetStatus(value);
    break;
  case 0x28:
    // The request is only set here. RunFrame then asserts INT after every slice until Reset or a
    // loaded state clears it.
    if (value == 3)
      m_intRequest = true;
    break;
  case 0x2E:
    if (value == 0)
      SetReady(true);
    break;
  default:
    LogUnhandledOutput(port, value);
    break;
  }
}

void CBillBoard::SaveState(CNamedBlockFile* file)
{
  CDriveBoard::SaveState(file);
  file->StartBlock("BillBoard", "Src/Vozar3/DriveBoard/BillBoard");
  file->WriteBytes(&m_dip1, 1);
}

void CBillBoard::LoadState(CNamedBlockFile* file)
{
  CDriveBoard::LoadState(file);
  uint8_t bank1 = 0;
  // The base block is loaded first. A missing or short billboard block leaves the DIP bank
  // unchanged.
  if (file->SeekBlock("BillBoard") != 0 || file->ReadBytes(&bank1, 1) != 1)
  {
    LogError("Unable to load billboard state. Save state file is corrupt.");
    return;
  }
  m_dip1 = bank1;
}
