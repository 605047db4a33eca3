// Board construction, memory, game load, reset and the attach operations.

#include "Vozar3/Vozar3.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Games/GameHardware.h"
#include "Games/ROMSet.h"
#include "Inputs/Inputs.h"
#include "Inputs/Outputs.h"
#include "Network/NetBoard.h"
#include "Network/SimNetBoard.h"
#include "Vozar3/DSB/DSB.h"
#include "Vozar3/DriveBoard/BillBoard.h"
#include "Vozar3/DriveBoard/DriveBoard.h"
#include "Vozar3/DriveBoard/JoystickBoard.h"
#include "Vozar3/DriveBoard/SkiBoard.h"
#include "Vozar3/DriveBoard/WheelBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
  // The board memory's size in MB, used only for the log and error messages.
  constexpr double kMemoryMB = double(CVozar3::kMemorySize) / (1024.0 * 1024.0);
}

bool CVozar3::ReadBool(const char* key, bool missing) const
{
  // Reads a config key as the given type, with missing used as the fallback.
  return m_config[key].ReadAsOr<bool>(missing);
}

int CVozar3::ReadInt(const char* key, int missing) const
{
  return m_config[key].ReadAsOr<int>(missing);
}

CVozar3::CVozar3(const Util::Config::Node& config)
  : m_config(config),
    m_multiThreaded(config["MultiThreaded"].ReadAs<bool>()),
    m_gpuMultiThreaded(config["GPUMultiThreaded"].ReadAs<bool>()),
    m_io(m_eeprom),
    m_real3D(config),
    m_soundBoard(config),
    m_jtag([this](int index, uint32_t data) { m_real3D.WriteJTAGData(index, data); })
{
  m_irq.SetLineHandler([](int state) { PowerPCSetIRQLine(state); });
  m_scsi.SetCPUTrace(PowerPCGetPC, PowerPCGetLR);
  m_real3D.SetDMARangeQuery([this](uint32_t address) { return BusRangeBytes(address); });
  // The sound board runs in step with the main board unless AsyncSoundBoardThread is set. Any
  // RefreshRateMode other than 0 (1 is the default) forces it back in step, and logs only when
  // async had been asked for.
  m_syncedSound = !ReadBool("AsyncSoundBoardThread", false);
  if (ReadInt("RefreshRateMode", 1) != 0)
  {
    if (!m_syncedSound)
      LogInfo("Audio: async sound board disabled in high-refresh mode; SCSP/DSB run inside the fixed logic step.");
    m_syncedSound = true;
  }
  LogDebug("Built Vozar 3\n");
}

CVozar3::~CVozar3()
{
  // The dump comes first, while the board memory still exists.
  if (ReadBool("DumpMemory", false))
    DumpMemory();
  // Threads are stopped before the memory and the boards they could use are released.
  StopThreads();
  PowerPCReportStatistics();
  PowerPCSetFastMemory(nullptr);
  m_memory.reset();
  m_ram = m_crom = m_bankedCROM = m_vrom = m_backupRAM = m_securityRAM = nullptr;
  delete m_dsb;
  m_dsb = nullptr;
  delete m_driveBoard;
  m_driveBoard = nullptr;
  delete m_netBoard;
  m_netBoard = nullptr;
  LogDebug("Destroyed Vozar 3\n");
}

// Returns true on failure and false on success, which is the opposite of the devices' 0-on-success
// Init methods.
bool CVozar3::Init()
{
  // calloc hands out zeroed pages that the host maps only when they are touched, so the
  // large ROM areas a game leaves empty cost nothing.
  m_memory.reset(static_cast<uint8_t*>(std::calloc(kMemorySize, 1)));
  if (!m_memory)
    return LogError("Insufficient memory for Vozar 3 object (needs %1.1f MB).", kMemoryMB);
  // Each area starts where the previous one's space ends. For example, the sample ROM gets
  // 0x1000000 bytes (16 MB) and the sound program gets 0x80000 (512 KB).
  uint8_t* base = m_memory.get();
  m_ram = base;
  m_crom = base + 0x0800000;
  m_bankedCROM = base + 0x1000000;
  m_vrom = base + 0x9000000;
  m_backupRAM = base + 0xD000000;
  m_securityRAM = base + 0xD020000;
  m_soundProgram = base + 0xD040000;
  m_sampleROM = base + 0xD0C0000;
  m_dsbProgram = base + 0xE0C0000;
  m_mpegROM = base + 0xE0E0000;
  m_driveROM = base + 0xF0E0000;
  m_netBuffer = base + 0xF0F0000;
  m_netRAM = base + 0xF110000;

  SetCROMBank(0xFF);

  m_pciBus.Clear();
  m_scsi.Init(static_cast<IBus*>(this), &m_irq, 0x100);
  // Any device failure is returned as true, and the log line comes from the device itself.
  if (m_tileGen.Init(&m_irq) != 0)
    return true;
  if (m_real3D.Init(reinterpret_cast<const uint32_t*>(m_vrom), kVROMSize / 4, static_cast<IBus*>(this), &m_irq, 0x100) != 0)
    return true;
  if (m_soundBoard.Init(m_soundProgram, m_sampleROM))
    return true;

  m_bridge.AttachPCIBus(&m_pciBus);
  // PCI device numbers: 13 is the 3D unit, 14 is SCSI, and 16 is the board itself.
  m_pciBus.AttachDevice(13, &m_real3D);
  m_pciBus.AttachDevice(14, &m_scsi);
  m_pciBus.AttachDevice(16, static_cast<IPCIDevice*>(this));

  if (m_config["SimulateNet"].ReadAs<bool>())
    m_netBoard = new CSimNetBoard(m_config);
  else
    m_netBoard = new CNetBoard(m_config);

  LogDebug("Initialized Vozar 3 (allocated %1.1f MB)\n", kMemoryMB);
  return false;
}

namespace
{
  // A region no larger than half its target is stored twice, so the upper half mirrors it.
  void CopyMirrored(const ROM& rom, uint8_t* target, size_t size)
  {
    if (rom.size > size / 2)
      rom.CopyTo(target, size, true);
    else
    {
      rom.CopyTo(target, size / 2, true);
      rom.CopyTo(target + size / 2, size / 2, true);
    }
  }

  // How many bytes from its start a copy with this capacity can have written: the image
  // and its patches. Everything past that is still zero, which no byte order changes, so
  // the board's byte-order pass visits only these bytes.
  size_t TouchedBytes(const ROM& rom, size_t capacity)
  {
    // For example, a 1000-byte image with a 32-bit patch at offset 2000 gives 2004, capped at
    // capacity.
    size_t end = std::min(rom.size, capacity);
    for (const ROMPatch& patch : rom.patches)
      end = std::max(end, std::min(capacity, size_t(patch.offset) + patch.bits / 8));
    return end;
  }

  // Swaps whole words (of the swap's width) covering [begin, end) of an area.
  void SwapSpan(void (*swap)(uint8_t*, size_t), size_t width, uint8_t* area, size_t begin, size_t end)
  {
    // Rounds begin down and end up to the width. For example, [5, 9) with width 4 becomes [4, 12).
    begin &= ~(width - 1);
    end = (end + width - 1) & ~(width - 1);
    if (end > begin)
      swap(area + begin, end - begin);
  }

  void SwapMirrored(void (*swap)(uint8_t*, size_t), size_t width, const ROM& rom, uint8_t* target, size_t size)
  {
    // Follows the same one-copy or two-halves choice as CopyMirrored, so the bytes swapped are
    // exactly the bytes copied.
    if (rom.size > size / 2)
      SwapSpan(swap, width, target, 0, TouchedBytes(rom, size));
    else
    {
      size_t used = TouchedBytes(rom, size / 2);
      SwapSpan(swap, width, target, 0, used);
      SwapSpan(swap, width, target + size / 2, 0, used);
    }
  }
}

bool CVozar3::LoadGame(const Game& game, const ROMSet& romSet)
{
  // Cleared first so that a load that fails part-way leaves no game recorded.
  m_game = Game();

  ROM crom = romSet.Get("crom");
  if (crom.size > kCROMSize)
    return LogError("Cannot load game '%s': its \"crom\" region is %zu bytes, more than the board's 8 MB fixed CROM.",
                    game.name.c_str(), crom.size);

  CopyMirrored(romSet.Get("vrom"), m_vrom, kVROMSize);
  ROM bankedCROM = romSet.Get("banked_crom");
  CopyMirrored(bankedCROM, m_bankedCROM, kBankedCROMSize);
  // The fixed CROM is filled from its top end, so the image ends where the top fetch region ends.
  // The space below it is filled with the start of the banked CROM. For example, a 2 MB "crom"
  // goes at offset 6 MB, and the first 6 MB come from "banked_crom".
  crom.CopyTo(m_crom + kCROMSize - crom.size, crom.size, true);
  if (crom.size < kCROMSize)
    bankedCROM.CopyTo(m_crom, kCROMSize - crom.size, true);
  CopyMirrored(romSet.Get("sound_samples"), m_sampleROM, kSampleROMSize);
  romSet.Get("sound_program").CopyTo(m_soundProgram, kSoundProgramSize, true);
  ROM mpegProgram = romSet.Get("mpeg_program");
  mpegProgram.CopyTo(m_dsbProgram, kDSBProgramSize, true);
  romSet.Get("mpeg_music").CopyTo(m_mpegROM, kMPEGROMSize, true);
  ROM driveProgram = romSet.Get("driveboard_program");
  driveProgram.CopyTo(m_driveROM, kDriveROMSize, true);

  // Into the board's word layout. Only the bytes that were loaded are visited: the rest
  // of each area is zero and would not change.
  // The fixed CROM's two parts meet at an offset that need not be word-aligned: a word
  // they share is swapped once, as part of one span.
  size_t highBegin = kCROMSize - crom.size;
  size_t highEnd = highBegin + TouchedBytes(crom, crom.size);
  // This is 0 when "crom" fills the whole fixed CROM, which leaves no low part.
  size_t lowEnd = crom.size < kCROMSize ? TouchedBytes(bankedCROM, kCROMSize - crom.size) : 0;
  // When the low part's rounded-up end reaches the word that holds highBegin, both parts share a
  // word. Swapping them as two spans would swap that word twice and undo it, so one span covers
  // both. For example, if crom.size is 8 MB - 2, highBegin is 2, lowEnd rounds to 4, and word 0 is
  // shared.
  if (lowEnd > 0 && highEnd > highBegin && ((lowEnd + 3) & ~size_t(3)) > (highBegin & ~size_t(3)))
    SwapSpan(ByteSwap32, 4, m_crom, 0, highEnd);
  else
  {
    SwapSpan(ByteSwap32, 4, m_crom, 0, lowEnd);
    SwapSpan(ByteSwap32, 4, m_crom, highBegin, highEnd);
  }
  SwapMirrored(ByteSwap32, 4, bankedCROM, m_bankedCROM, kBankedCROMSize);
  SwapSpan(ByteSwap16, 2, m_soundProgram, 0, TouchedBytes(romSet.Get("sound_program"), kSoundProgramSize));
  SwapMirrored(ByteSwap16, 2, romSet.Get("sound_samples"), m_sampleROM, kSampleROMSize);

  struct Stepping
  {
    const char* text;
    uint32_t version;
    uint32_t multiplier;
    uint32_t bridge;
  };
  // Each row holds the stepping text, the PowerPC version, the multiplier and the bridge model,
  // found by exact text match.
  static const Stepping steppings[] = {
    { "2.0", 0x71202, 0x25, 0x106 },
    { "2.1", 0x71202, 0x25, 0x106 },
    { "1.5", 0x60103, 0x15, 0x105 },
    { "1.0", 0x71202, 0x10, 0x105 },
  };
  const Stepping* stepping = nullptr;
  for (const Stepping& s : steppings)
  {
    if (game.stepping == s.text)
    {
      stepping = &s;
      break;
    }
  }
  if (!stepping)
    return LogError("Cannot configure Vozar 3 because game uses unrecognized stepping (%s).", game.stepping.c_str());

  m_bridge.SetModel(stepping->bridge);
  PowerPCConfig ppcConfig{ stepping->version, stepping->multiplier, 7 };
  PowerPCInit(ppcConfig);
  PowerPCAttachBus(static_cast<IBus*>(this));
  // Instruction fetch reads directly from RAM for the low 8 MB and from the fixed CROM for the top
  // 8 MB; the all-zero entry ends the list.
  m_fetchRegions[0] = PowerPCFetchRegion{ 0x00000000, 0x007FFFFF, reinterpret_cast<const uint32_t*>(m_ram) };
  m_fetchRegions[1] = PowerPCFetchRegion{ 0xFF800000, 0xFFFFFFFF, reinterpret_cast<const uint32_t*>(m_crom) };
  m_fetchRegions[2] = PowerPCFetchRegion{ 0, 0, nullptr };
  PowerPCSetFetchRegions(m_fetchRegions);
  UpdateFastMemoryMap();

  // Packs the digits around the dot into one byte, so "2.1" gives 0x21. A table match guarantees
  // that characters 0 and 2 are digits.
  m_stepping = uint32_t(game.stepping[0] - '0') * 16 + uint32_t(game.stepping[2] - '0');
  m_real3D.SetStepping(m_stepping);
  m_jtag.SetStepping(m_stepping);

  if (mpegProgram.size > 0)
  {
    if (game.mpeg_board == "DSB1")
      m_dsb = new (std::nothrow) CDSB1(m_config);
    else if (game.mpeg_board == "DSB2")
    {
      // Only the DSB2 program is swapped into 16-bit words; the DSB1 program stays as loaded.
      ByteSwap16(m_dsbProgram, kDSBProgramSize);
      m_dsb = new (std::nothrow) CDSB2(m_config);
    }
    else if (!game.mpeg_board.empty())
      LogError("Unknown MPEG board type '%s'. Only 'DSB1' and 'DSB2' are supported.", game.mpeg_board.c_str());
    else
      LogError("No MPEG board type defined in game XML for MPEG ROMs.");
    // An unknown or missing type is only logged, but an allocation failure for a known type fails
    // the load.
    if ((game.mpeg_board == "DSB1" || game.mpeg_board == "DSB2") && !m_dsb)
      return LogError("Insufficient memory for Digital Sound Board object.");
    if (m_dsb && m_dsb->Init(m_dsbProgram, m_mpegROM) != 0)
      return true;
  }
  // Attached even when null, which is the case for games without an MPEG board.
  m_soundBoard.AttachDSB(m_dsb);

  int driveType = game.drive_board;
  bool hasDriveROM = driveProgram.size > 0;
  int driveResult;
  // Types 1, 2 and 4 need the drive program; type 3 is built without checking for it. Any other
  // case gets an unconnected board, and a non-zero type with no program also logs why.
  if ((driveType == 1 || driveType == 2 || driveType == 4) && hasDriveROM)
  {
    if (driveType == 1)
      m_driveBoard = new CWheelBoard(m_config);
    else if (driveType == 2)
      m_driveBoard = new CJoyBoard(m_config);
    else
      m_driveBoard = new CBillBoard(m_config);
    driveResult = m_driveBoard->Init(m_driveROM);
  }
  else if (driveType == 3)
  {
    m_driveBoard = new CSkiBoard(m_config);
    driveResult = m_driveBoard->Init(m_driveROM);
  }
  else
  {
    if (driveType != 0)
      LogError("No '%s' ROM for '%s', which declares a drive board. Falling back to an unconnected one - the game "
               "will most likely stop at its hardware self-test. Check that the ROM set (or its parent set) contains "
               "the drive board program.",
               "driveboard_program", game.name.c_str());
    m_driveBoard = new CDriveBoard(m_config);
    driveResult = m_driveBoard->InitUnconnected();
  }
  if (driveResult != 0)
    return true;

  m_security.SetUp(game.encryption_key, [this](uint32_t index) { return ReadSecurityRamWord(index); });

  m_game = game;
  m_io.SetGame(m_game);
  // The I/O board sees only a drive board that reports itself as attached.
  m_io.AttachDriveBoard(m_driveBoard->IsAttached() ? m_driveBoard : nullptr);
  m_netBoard->SetGame(m_game);
  if (m_netBoard->Init(m_netRAM, m_netBuffer) != 0)
    return true;
  if (!game.version.empty())
    LogInfo("    Title:          %s (%s)", game.title.c_str(), game.version.c_str());
  else
    LogInfo("    Title:          %s", game.title.c_str());
  LogInfo("    ROM Set:        %s", game.name.c_str());
  LogInfo("    Developer:      %s", game.manufacturer.c_str());
  // A year given as text is preferred to the number.
  const std::string year = game.year_text.empty() ? std::to_string(game.year) : game.year_text;
  LogInfo("    Year:           %s", year.c_str());
  LogInfo("    Stepping:       %s", game.stepping.c_str());
  std::vector<std::string> extras;
  if (m_dsb)
    extras.push_back("Digital Sound Board (Type " + game.mpeg_board + ")");
  if (m_driveBoard->IsAttached())
    extras.push_back(m_driveBoard->GetType() == 4 ? "Billboard" : "Drive Board");
  if (game.encryption_key != 0)
    extras.push_back("Security Board");
  if (game.netboard)
    extras.push_back("Net Board");
  if (!extras.empty())
  {
    // Sorted so the list is in the same order for every game.
    std::sort(extras.begin(), extras.end());
    std::string joined;
    for (size_t i = 0; i < extras.size(); i++)
      joined += (i ? ", " : "") + extras[i];
    LogInfo("    Extra Hardware: %s", joined.c_str());
  }
  // What the board was built with, which may be less than the game asks for (a drive board
  // without its program, the net board with the network off): said in one line.
  LogInfo("    Board:          stepping %s; sound board %s; MPEG board %s; inputs %s; drive board %s; net board %s",
    game.stepping.c_str(), AudioLayoutName(game.audio).c_str(), m_dsb ? game.mpeg_board.c_str() : "none",
    InputGroupList(game.inputs).c_str(), m_driveBoard->IsAttached() ? DriveBoardName(game.drive_board).c_str() : "none",
    m_netBoard->IsAttached() ? "attached" : game.netboard ? "off (the Network setting)" : "none");
  LogInfo("%s", "");

  // Stepping 1.0 never maps the net board, even when one is attached.
  m_netBoardMapped = m_game.stepping != "1.0" && m_netBoard->IsAttached();
  return false;
}

void CVozar3::Reset()
{
  // Only RAM is cleared; the loaded ROM areas stay as they are.
  memset(m_ram, 0, kRAMSize);
  SetCROMBank(0xFF);
  m_securityFirstRead = true;
  m_reserved = 0;
  m_io.Reset();
  m_soundControl = 0;
  m_frameInFlight = false;
  m_newFrame = true;
  m_real3D.ResetRendererState();
  PowerPCReset();
  m_irq.Reset();
  m_bridge.Reset();
  m_scsi.Reset();
  m_eeprom.Reset();
  m_tileGen.Reset();
  m_real3D.Reset();
  m_soundBoard.Reset();
  m_jtag.Reset();
  // An unconnected drive board is not reset.
  if (m_driveBoard && m_driveBoard->IsAttached())
    m_driveBoard->Reset();
  m_security.Reset();
  m_frameAvailable = false;
  m_mainBoardTime = m_syncCount = m_syncTime = m_renderTime = m_soundTime = m_driveTime = m_reservedTime = 0;
  m_frameTime = 0;
  m_netBoard->Reset();
  m_frameCount = 0;
  LogDebug("Vozar 3 reset\n");
}

const Game& CVozar3::GetGame() const
{
  return m_game;
}

void CVozar3::AttachRenderers(IRender2D* render2D, IRender3D* render3D, void* extra)
{
  m_tileGen.AttachRenderer(render2D);
  m_real3D.AttachRenderer(render3D);
  m_renderExtra = extra;
}

void CVozar3::AttachInputs(CInputs* inputs)
{
  m_inputs = inputs;
  m_io.AttachInputs(inputs);
  if (m_driveBoard && m_driveBoard->IsAttached())
    m_driveBoard->AttachInputs(inputs, m_game.inputs);
  LogDebug("Vozar 3 attached inputs\n");
}

void CVozar3::AttachOutputs(COutputs* outputs)
{
  m_outputs = outputs;
  m_io.AttachOutputs(outputs);
  // outputs must not be null, because SetGame and Attach are called on it directly.
  m_outputs->SetGame(m_game);
  m_outputs->Attach();
  if (m_driveBoard && m_driveBoard->IsAttached())
    m_driveBoard->AttachOutputs(outputs);
  LogDebug("Vozar 3 attached outputs\n");
}

uint32_t CVozar3::GetPowerPCClock() const
{
  // A non-zero PowerPCFrequency, in MHz, overrides the stepping. Otherwise 1.0 runs at 66 MHz, 1.5
  // at 100 MHz, and every other stepping, such as 2.0, at 166 MHz.
  int mhz = ReadInt("PowerPCFrequency", 0);
  if (mhz != 0)
    return uint32_t(mhz) * 1000000u;
  if (m_game.stepping == "1.0")
    return 66000000;
  if (m_game.stepping == "1.5")
    return 100000000;
  return 166000000;
}
