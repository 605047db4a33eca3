/*
 * Keeps each command byte sent to the board in a history capped at kMaxKeptCommands and remembers
 * the latest. Save states store only that latest byte, under a block named by each subclass, and
 * Init only records the program and MPEG ROM pointers it is given.
 */
#include "Vozar3/DSB.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

namespace
{
  // Commands kept for inspection; a frame's worth is far below this.
  constexpr size_t kMaxKeptCommands = 1024;
}

void CDSB::SendCommand(uint8_t data)
{
  // At the cap the oldest byte is dropped first, so the history holds the newest 1024.
  if (m_commands.size() >= kMaxKeptCommands)
    m_commands.erase(m_commands.begin());
  m_commands.push_back(data);
  m_lastCommand = data;
}

void CDSB::Reset()
{
  m_commands.clear();
  m_lastCommand = 0;
}

void CDSB::SaveCommon(CNamedBlockFile* file, const char* name)
{
  file->StartBlock(name, "Src\\Vozar3\\DSB");
  // Only the last command is saved, not the history.
  file->WriteBytes(&m_lastCommand, 1);
}

void CDSB::LoadCommon(CNamedBlockFile* file, const char* name)
{
  if (file->SeekBlock(name) != 0)
  {
    LogError("Unable to load Digital Sound Board state. Save state file is corrupt.");
    return;
  }
  uint8_t last = 0;
  // A short read leaves the previous last command in place.
  if (file->ReadBytes(&last, 1) == 1)
    m_lastCommand = last;
}

CDSB1::CDSB1(const Util::Config::Node&)
{
  LogDebug("Built DSB1 Board\n");
}

CDSB1::~CDSB1()
{
  LogDebug("Destroyed DSB1 Board\n");
}

int CDSB1::Init(const uint8_t* program, const uint8_t* mpegROM)
{
  m_program = program;
  m_mpegROM = mpegROM;
  LogDebug("Initialized DSB1 Board\n");
  return 0;
}

void CDSB1::SaveState(CNamedBlockFile* file) { SaveCommon(file, "DSB1"); }
void CDSB1::LoadState(CNamedBlockFile* file) { LoadCommon(file, "DSB1"); }

CDSB2::CDSB2(const Util::Config::Node&)
{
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
  LogDebug("Initialized DSB2 Board\n");
  return 0;
}

void CDSB2::SaveState(CNamedBlockFile* file) { SaveCommon(file, "DSB2"); }
void CDSB2::LoadState(CNamedBlockFile* file) { LoadCommon(file, "DSB2"); }
