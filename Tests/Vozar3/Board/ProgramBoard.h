#pragma once
// A board whose game is a few hand-assembled PowerPC instructions at the reset vector
// (0xFFF00100), built with the default settings and recording renderers. Every
// instruction of the interpreter costs one cycle, so the processor's cycle count tells
// how many cycles the board's frame loop gave it.

#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/ROMSet.h"
#include "RecordingRenderers.h"
#include "Vozar3/Vozar3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ProgramWords
{
  constexpr uint32_t kBranchToSelf = 0x48000000; // b .

  // A 1 MB fixed CROM (0xFFF00000-0xFFFFFFFF) with the program's big-endian words at 0x100.
  inline ROM ProgramROM(const std::vector<uint32_t>& program)
  {
    constexpr size_t kSize = 0x100000;
    ROM rom;
    rom.data = std::shared_ptr<uint8_t[]>(new uint8_t[kSize]);
    memset(rom.data.get(), 0, kSize);
    for (size_t i = 0; i < program.size(); i++)
      for (int b = 0; b < 4; b++)
        rom.data[0x100 + i * 4 + b] = uint8_t(program[i] >> (24 - 8 * b));
    rom.size = kSize;
    return rom;
  }
}

class ProgramBoardTest : public ::testing::Test
{
protected:
  using Settings = std::function<void(Util::Config::Node&)>;

  // Builds, loads and resets the board. `settings` adjusts the default tree before the
  // board reads it; MultiThreaded is off unless it turns it on.
  void Build(const std::string& stepping, const std::vector<uint32_t>& program, const Settings& settings = {})
  {
    ROMSet roms;
    roms.rom_by_region["crom"] = ProgramWords::ProgramROM(program);
    BuildWith(stepping, roms, settings);
  }

  void BuildWith(const std::string& stepping, const ROMSet& roms, const Settings& settings = {})
  {
    m_board.reset(); // it reads its settings until it is gone
    m_config = std::make_unique<Util::Config::Node>(BuildDefaultSettings());
    m_config->StoreAt<bool>("MultiThreaded", false);
    if (settings)
      settings(*m_config);
    m_board = std::make_unique<CVozar3>(*m_config);
    ASSERT_FALSE(m_board->Init());
    Game game;
    game.name = "progboard";
    game.title = "Program";
    game.stepping = stepping;
    ASSERT_FALSE(m_board->LoadGame(game, roms));
    m_render2D = CRecordingRender2D();
    m_render3D = CRecordingRender3D();
    m_board->AttachRenderers(&m_render2D, &m_render3D, nullptr);
    m_board->Reset();
    m_lastCycles = g_ppc.totalCycles;
  }

  // Power-on state again, for the next case of a table (cheaper than a new board).
  void ResetBoard()
  {
    m_board->Reset();
    m_lastCycles = g_ppc.totalCycles;
  }

  // Cycles the processor has run since the last call.
  uint64_t CyclesSinceLast()
  {
    uint64_t now = g_ppc.totalCycles;
    uint64_t delta = now - m_lastCycles;
    m_lastCycles = now;
    return delta;
  }

  IBus& Bus() { return *m_board; }
  uint32_t RAMWord(uint32_t address) const
  {
    uint32_t value;
    memcpy(&value, m_board->RAM() + address, 4);
    return value;
  }

  std::unique_ptr<Util::Config::Node> m_config;
  CRecordingRender2D m_render2D;
  CRecordingRender3D m_render3D;
  std::unique_ptr<CVozar3> m_board;
  uint64_t m_lastCycles = 0;
};
