// Whole board states: a damaged save state read by the same code a user's Load State runs,
// into a board with every optional device (MPEG board, drive board, security board, net
// board), which then runs a frame on what it loaded. KESTREL_FUZZ_BOARD_VARIANT chooses
// another MPEG and drive board for a run (see kVariants).
//
// A real state is tens of megabytes, far too large for the fuzzer to mutate at speed, so
// an input is one of two things:
//   - "KBSP" and a list of edits to a pristine state this process saves from its own board
//     at start (see BoardStateEdits.h), which reaches every device block at any depth;
//   - anything else: the state file itself, for small hand-made and truncated files.
// The board is built once per process and reset after every input. (A reset leaves some
// memories as the last input loaded them, as on the real board; reloading the pristine
// state after each input would double the cost of every run.)
#include "BoardStateEdits.h"
#include "FuzzSupport.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/Game.h"
#include "Games/ROMSet.h"
#include "Session/SaveStates.h"
#include "Vozar3/IRender2D.h"
#include "Vozar3/IRender3D.h"
#include "Vozar3/Vozar3.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
  class CNullRender2D : public IRender2D
  {
  public:
    void BeginFrame() override {}
    void UploadLayers() override {}
    void DrawBottomLayer() override {}
    void DrawTopLayer() override {}
    void EndFrame() override {}
    void AttachRegisters(const uint32_t*) override {}
    void AttachVRAM(const uint8_t*) override {}
    void AttachLayers(std::shared_ptr<TileGenBuffer>, std::shared_ptr<TileGenBuffer>) override {}
    int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  };

  class CNullRender3D : public IRender3D
  {
  public:
    void RenderFrame() override {}
    void CollectLineOfSight() override {}
    void PublishImage() override {}
    void UploadTextures(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void AttachMemory(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*, const uint16_t*) override {}
    void SetStepping(int) override {}
    int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    void SetNodeFlag(bool) override {}
    void SetBlockCulling(bool) override {}
    float GetLineOfSight(int) override { return 0.0f; }
  };

  // A region of the given size whose big-endian words are all `word` (0x48000000 is a
  // branch to itself: each CPU waits in place).
  ROM FilledRegion(size_t size, uint32_t word)
  {
    ROM rom;
    rom.data = std::shared_ptr<uint8_t[]>(new uint8_t[size]);
    for (size_t i = 0; i < size; i += 4)
    {
      rom.data[i] = uint8_t(word >> 24);
      rom.data[i + 1] = uint8_t(word >> 16);
      rom.data[i + 2] = uint8_t(word >> 8);
      rom.data[i + 3] = uint8_t(word);
    }
    rom.size = size;
    return rom;
  }

  // The optional devices of a run: the first by default, another with
  // KESTREL_FUZZ_BOARD_VARIANT=1..3.
  struct Variant
  {
    std::string mpegBoard;
    int32_t driveBoard;
    bool security;
    bool netBoard;
  };
  const Variant kVariants[] = {
    { "DSB2", Game::DRIVE_BOARD_WHEEL, true, true },
    { "DSB1", Game::DRIVE_BOARD_JOYSTICK, true, true },
    { "DSB1", Game::DRIVE_BOARD_BILLBOARD, false, true },
    { "", Game::DRIVE_BOARD_SKI, false, false },
  };

  size_t VariantIndex()
  {
    const char* text = std::getenv("KESTREL_FUZZ_BOARD_VARIANT");
    const size_t index = text ? size_t(std::strtoul(text, nullptr, 10)) : 0;
    return index < std::size(kVariants) ? index : 0;
  }

  struct Machine
  {
    Util::Config::Node config = BuildDefaultSettings();
    Game game;
    CNullRender2D render2D;
    CNullRender3D render3D;
    std::unique_ptr<CVozar3> board;
    std::vector<uint8_t> pristine;
    bool ready = false;

    Machine()
    {
      config.StoreAt<bool>("MultiThreaded", false);
      // The simulated net board of a linked game, as a lone cabinet on the loopback (the
      // same port in and out): it keeps a state block and opens no socket.
      config.StoreAt<bool>("SimulateNet", true);
      config.StoreAt<std::string>("PortIn", "1970");
      config.StoreAt<std::string>("PortOut", "1970");
      config.StoreAt<std::string>("AddressOut", "127.0.0.1");
      game.name = "fuzzboard";
      game.parent = "scud";
      game.title = "Board state fuzzing";
      game.stepping = "2.1";
      // The other MPEG board and drive boards, for runs of their own.
      const Variant& variant = kVariants[VariantIndex()];
      game.mpeg_board = variant.mpegBoard;
      game.encryption_key = variant.security ? 0x29A : 0;
      game.netboard = variant.netBoard;
      game.drive_board = variant.driveBoard;

      ROMSet roms;
      // Each processor waits in place: the CROM's top megabyte holds the reset vector at
      // 0xFFF00100, the 68000 programs branch to themselves, the Z80 ones jump to themselves.
      roms.rom_by_region["crom"] = FilledRegion(0x100000, 0x48000000);
      roms.rom_by_region["sound_program"] = FilledRegion(0x80000, 0x60FE60FE);
      if (!variant.mpegBoard.empty())
        roms.rom_by_region["mpeg_program"] = FilledRegion(0x20000, variant.mpegBoard == "DSB1" ? 0x18FE18FE : 0x60FE60FE);
      roms.rom_by_region["driveboard_program"] = FilledRegion(0x10000, 0x18FE18FE);

      // The translator, as players run it. Its generated code is outside what the
      // sanitizers and the coverage see, but the handlers and bus accesses it calls and
      // the state it leaves are not, and a loaded state that derails it (a slice that
      // never ends, a bad jump) shows as a crash or a slow input.
      PowerPCSetJitMode(true);
      board = std::make_unique<CVozar3>(config);
      if (board->Init() || board->LoadGame(game, roms))
        return;
      board->AttachRenderers(&render2D, &render3D, nullptr);
      board->Reset();
      for (int frame = 0; frame < 3; frame++)
        board->RunFrame();

      const std::string pristinePath = (Fuzz::ScratchFolder() / "pristine.st").string();
      CNamedBlockFile file;
      if (file.OpenForWriting(pristinePath, Fuzz::kStateHeader, "Kestrel") != 0)
        return;
      const uint32_t version = Fuzz::kStateVersion;
      file.WriteBytes(&version, sizeof(version));
      file.WriteText(game.name);
      board->SaveState(&file);
      if (file.CloseFile() != 0)
        return;
      pristine = Fuzz::ReadFileBytes(pristinePath);
      std::remove(pristinePath.c_str());
      ready = !pristine.empty();
    }
  };

  Machine& TheMachine()
  {
    static Machine machine;
    return machine;
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Fuzz::QuietLogs();
  // The program's own messages on loading (printed besides the log) would flood the output.
  (void)std::freopen("/dev/null", "w", stdout);
  if (!TheMachine().ready)
  {
    std::fprintf(stderr, "fuzz_board_state: the board could not be built\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Machine& machine = TheMachine();
  // Kept from input to input: a fresh allocation of a whole state each time costs more
  // than the load.
  static std::vector<uint8_t> state;
  if (!Fuzz::ApplyBoardStateEdits(machine.pristine, data, size, state))
    state.assign(data, data + size);
  const std::string path = Fuzz::WriteScratch("state.st", state.data(), state.size());
  if (ReadStateFile(machine.board.get(), path))
    machine.board->RunFrame();
  machine.board->Reset();
  return 0;
}
