#pragma once
// What the session drives: one emulated machine with its game, frames, state and NVRAM.

#include <cstdint>
#include <string>

class CNamedBlockFile;
class IRender2D;
class IRender3D;
class CInputs;
class COutputs;
struct Game;
struct ROMSet;

class IEmulator
{
public:
  virtual void SaveState(CNamedBlockFile* file) = 0;
  virtual void LoadState(CNamedBlockFile* file) = 0;
  // The live status line; only for the thread that runs the board, between frames.
  virtual std::string GetDebugStatus(const char*) { return {}; }
  // The same line for any other thread (the load watchdog): the board composes it on its
  // own thread at the next frame boundary after being asked; this returns the last one
  // composed, or an empty text before the first.
  virtual std::string GetPublishedDebugStatus(const char*) { return {}; }
  virtual void SaveNVRAM(CNamedBlockFile* file) = 0;
  virtual void LoadNVRAM(CNamedBlockFile* file) = 0;
  virtual void ClearNVRAM() = 0;
  virtual void RunFrame() = 0;
  virtual void RunSimulationFrame() {}
  virtual void BeginSimulationFrame() {}
  virtual void EndSimulationFrame() {}
  virtual void PrepareRenderFrame() {}
  virtual uint32_t RenderFrameInterpolated(double, bool) { return RenderFrame(); }
  virtual uint32_t RenderFrame() = 0;
  virtual void Reset() = 0;
  virtual const Game& GetGame() const = 0;
  virtual bool LoadGame(const Game& game, const ROMSet& romSet) = 0;
  virtual void AttachRenderers(IRender2D* render2D, IRender3D* render3D, void* extra) = 0;
  virtual void AttachInputs(CInputs* inputs) = 0;
  virtual void AttachOutputs(COutputs* outputs) = 0;
  virtual bool Init() = 0;
  virtual bool PauseThreads() = 0;
  virtual bool ResumeThreads() = 0;
  virtual ~IEmulator() = default;
};
