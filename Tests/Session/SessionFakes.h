/*
 * Stands in for IEmulator so tests can drive save, load, pause and frame hooks and then inspect
 * public counters and last arguments. SaveState writes the 4-byte state followed by payload in one
 * block, but LoadState reads back only those first 4 bytes.
 */
#pragma once
// An emulator of the test's own: one block of state and one of NVRAM, so that saves and
// loads can be followed byte for byte without a board.

#include "Core/BlockFile.h"
#include "Games/Game.h"
#include "Vozar3/IEmulator.h"

#include <cstdint>
#include <string>
#include <vector>

class CFakeEmulator : public IEmulator
{
public:
  explicit CFakeEmulator(std::string name = "scud")
  {
    game.name = std::move(name);
    game.title = "Scud Race";
  }

  void SaveState(CNamedBlockFile* file) override
  {
    file->StartBlock("Fake Board", "test");
    // The block holds sizeof(state) bytes then the payload, so a 10-byte payload yields 14 bytes.
    file->WriteBytes(&state, sizeof(state));
    file->WriteBytes(payload.data(), uint32_t(payload.size()));
    ++saves;
  }
  void LoadState(CNamedBlockFile* file) override
  {
    // Counted before validation, so a failed load raises both loads and corruptLoads while state
    // keeps its old value.
    ++loads;
    uint32_t value = 0;
    // A nonzero SeekBlock result is treated as a missing block.
    if (file->SeekBlock("Fake Board") != 0 || file->ReadBytes(&value, sizeof(value)) != sizeof(value))
    {
      corruptLoads++;
      return;
    }
    state = value;
  }
  void SaveNVRAM(CNamedBlockFile* file) override
  {
    file->StartBlock("Fake NVRAM", "test");
    file->WriteBytes(&nvram, sizeof(nvram));
  }
  void LoadNVRAM(CNamedBlockFile* file) override
  {
    uint32_t value = 0;
    // A missing block or short read leaves nvram unchanged and is not counted.
    if (file->SeekBlock("Fake NVRAM") == 0 && file->ReadBytes(&value, sizeof(value)) == sizeof(value))
      nvram = value;
  }
  void ClearNVRAM() override { nvram = 0; }
  void RunFrame() override {}
  void BeginSimulationFrame() override { ++begun; }
  void EndSimulationFrame() override { ++ended; }
  void PrepareRenderFrame() override { ++prepared; }
  uint32_t RenderFrameInterpolated(double alpha, bool newFrame) override
  {
    // Records the arguments so tests can check what the caller passed.
    lastAlpha = alpha;
    lastNewFrame = newFrame;
    ++rendered;
    return 0;
  }
  uint32_t RenderFrame() override { return 0; }
  void Reset() override { ++resets; }
  const Game& GetGame() const override { return game; }
  bool LoadGame(const Game&, const ROMSet&) override { return false; }
  void AttachRenderers(IRender2D*, IRender3D*, void*) override {}
  void AttachInputs(CInputs*) override {}
  void AttachOutputs(COutputs*) override {}
  bool Init() override { return false; }
  // paused reflects only the latest call, while pauses and resumes count every call.
  bool PauseThreads() override { ++pauses; paused = true; return true; }
  bool ResumeThreads() override { ++resumes; paused = false; return true; }

  Game game;
  uint32_t state = 0;
  uint32_t nvram = 0;
  std::vector<uint8_t> payload;
  int saves = 0, loads = 0, corruptLoads = 0;
  int begun = 0, ended = 0, prepared = 0, rendered = 0, resets = 0, pauses = 0, resumes = 0;
  bool paused = false;
  // -1.0 shows RenderFrameInterpolated has not yet run.
  double lastAlpha = -1.0;
  bool lastNewFrame = false;
};
