#pragma once
// The Vozar 3 main board: the PowerPC's address decoder, the owner of the board memory
// and every device, the frame loop and its worker threads, and the machine's state.

#include "CPU/Bus.h"
#include "CPU/PowerPC/PowerPC.h"
#include "Games/Game.h"
#include "Vozar3/IEmulator.h"
#include "Vozar3/Devices/IPCIDevice.h"
#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/Devices/PCIBus.h"
#include "Vozar3/Devices/RTC.h"
#include "Vozar3/Devices/MPC10x.h"
#include "Vozar3/Devices/53C810.h"
#include "Vozar3/UnmappedAccessLog.h"
#include "Vozar3/Devices/93C46.h"
#include "Vozar3/Devices/Crypto.h"
#include "Vozar3/Devices/JTAG.h"
#include "Vozar3/TileGen/TileGen.h"
#include "Vozar3/Real3D/Real3D.h"
#include "Vozar3/SoundBoard/SoundBoard.h"
#include "Vozar3/Devices/IOPorts.h"
#include "Core/Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace Util { namespace Config { class Node; } }
class CDSB;
class CDriveBoard;
class INetBoard;

class CVozar3 : public IEmulator, public IBus, public IPCIDevice
{
public:
  // Board memory layout: one block, offsets fixed.
  static constexpr uint32_t kRAMSize = 0x800000;
  static constexpr uint32_t kCROMSize = 0x800000;
  static constexpr uint32_t kBankedCROMSize = 0x8000000;
  static constexpr uint32_t kVROMSize = 0x4000000;
  static constexpr uint32_t kBackupRAMSize = 0x20000;
  static constexpr uint32_t kSecurityRAMSize = 0x20000;
  static constexpr uint32_t kSoundProgramSize = 0x80000;
  static constexpr uint32_t kSampleROMSize = 0x1000000;
  static constexpr uint32_t kDSBProgramSize = 0x20000;
  static constexpr uint32_t kMPEGROMSize = 0x1000000;
  static constexpr uint32_t kDriveROMSize = 0x10000;
  static constexpr uint32_t kNetBufferSize = 0x20000;
  static constexpr uint32_t kNetRAMSize = 0x10000;
  static constexpr uint32_t kMemorySize = 0xF120000;

  explicit CVozar3(const Util::Config::Node& config);
  ~CVozar3() override;

  // IEmulator
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  std::string GetDebugStatus(const char* tag) override;
  std::string GetPublishedDebugStatus(const char* tag) override;
  void SaveNVRAM(CNamedBlockFile* file) override;
  void LoadNVRAM(CNamedBlockFile* file) override;
  void ClearNVRAM() override;
  void RunFrame() override;
  void RunSimulationFrame() override;
  void BeginSimulationFrame() override;
  void EndSimulationFrame() override;
  void PrepareRenderFrame() override;
  uint32_t RenderFrameInterpolated(double alpha, bool newFrame) override;
  uint32_t RenderFrame() override;
  void Reset() override;
  const Game& GetGame() const override;
  bool LoadGame(const Game& game, const ROMSet& romSet) override;
  void AttachRenderers(IRender2D* render2D, IRender3D* render3D, void* extra) override;
  void AttachInputs(CInputs* inputs) override;
  void AttachOutputs(COutputs* outputs) override;
  bool Init() override;
  bool PauseThreads() override;
  bool ResumeThreads() override;

  // IBus
  uint8_t Read8(uint32_t addr) override;
  uint16_t Read16(uint32_t addr) override;
  uint32_t Read32(uint32_t addr) override;
  uint64_t Read64(uint32_t addr) override;
  void Write8(uint32_t addr, uint8_t data) override;
  void Write16(uint32_t addr, uint16_t data) override;
  void Write32(uint32_t addr, uint32_t data) override;
  void Write64(uint32_t addr, uint64_t data) override;

  // IPCIDevice (device 16, the board itself)
  uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) override;
  void WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data) override;

  uint8_t ReadIOPort(unsigned port) { return m_io.ReadIOPort(port); }
  void WriteIOPort(unsigned port, uint8_t data) { m_io.WriteIOPort(port, data); }

  void RunFrame(bool render);
  void RunMainBoardFrame();
  void SyncRendererState();
  void RunDriveBoardFrame();
  void UpdateFastMemoryMap();
  uint16_t ReadSecurityRamWord(uint32_t index) const;
  // Bytes from an address to the end of the memory or device range that holds it.
  uint64_t BusRangeBytes(uint32_t addr) const;

  // For tests and the harness: the live board memories and devices.
  uint8_t* RAM() const { return m_ram; }
  uint8_t* BackupRAM() const { return m_backupRAM; }
  uint64_t FrameCount() const { return m_frameCount; }
  bool IsMultiThreaded() const { return m_multiThreaded; }
  CTileGenerator& TileGen() { return m_tileGen; }
  CReal3D& Real3D() { return m_real3D; }
  CSoundBoard& SoundBoard() { return m_soundBoard; }
  CDriveBoard* DriveBoard() const { return m_driveBoard; }
  // Writes the memory dumps into the working directory, the threads paused first.
  void DumpMemory();
  // Writes the repeat counts of the unmapped-access lines now instead of at the end of
  // the current period (about a second of frames).
  void EndUnmappedLogPeriod();

private:
  friend int RunMainBoardThread(void* data);
  friend int RunSoundBoardThreadSyncd(void* data);
  friend int RunSoundBoardThread(void* data);
  friend int RunDriveBoardThread(void* data);
  friend bool WakeSoundBoardThread(void* data);

  uint8_t ReadSystem8(uint32_t addr);
  uint16_t ReadSystem16(uint32_t addr);
  uint32_t ReadSystem32(uint32_t addr);
  void WriteSystem8(uint32_t addr, uint8_t data);
  void WriteSystem16(uint32_t addr, uint16_t data);
  void WriteSystem32(uint32_t addr, uint32_t data);
  uint8_t ReadSystemRegister(unsigned reg);
  void WriteSystemRegister(unsigned reg, uint8_t data);
  uint32_t ReadSecurity(unsigned reg);
  void WriteSecurity(unsigned reg, uint32_t data);
  void SetCROMBank(uint32_t value);
  bool NetBoardRange(uint32_t addr) const;

  uint8_t Unmapped8(uint32_t addr);
  uint16_t Unmapped16(uint32_t addr);
  uint32_t Unmapped32(uint32_t addr);
  void NoteAccess(CUnmappedAccessLog::Line line, uint32_t addr, uint32_t data = 0);
  // One slice of CPU time, after which the 53C810 continues a run it has under way.
  void RunCPUSlice(int cycles);


  bool CreateBoardThreads();
  void DestroyThreadObjects();
  void StopThreads();
  void ThreadingError(const char* where);
  void RunSingleThreadedBegin();
  bool WaitForWorkers(const char* where);
  bool PostWorkers(const char* where);
  // The status line after its tag, read live (see GetDebugStatus).
  std::string ComposeDebugStatus();
  // At a frame boundary on the board's thread: composes the line for other threads when
  // one asked; holdSound pauses an unsynced sound-board worker for it.
  void PublishDebugStatusIfWanted(bool holdSound);

  uint32_t GetPowerPCClock() const;
  bool ReadBool(const char* key, bool missing) const;
  int ReadInt(const char* key, int missing) const;

  const Util::Config::Node& m_config;
  bool m_multiThreaded = false;
  bool m_gpuMultiThreaded = false;
  bool m_syncedSound = true;
  Game m_game;
  uint32_t m_stepping = 0x10;
  CInputs* m_inputs = nullptr;
  COutputs* m_outputs = nullptr;

  uint8_t m_soundControl = 0;

  struct FreeMemory
  {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeMemory> m_memory;
  uint8_t* m_ram = nullptr;
  uint8_t* m_crom = nullptr;
  uint8_t* m_bankedCROM = nullptr;
  uint8_t* m_vrom = nullptr;
  uint8_t* m_backupRAM = nullptr;
  uint8_t* m_securityRAM = nullptr;
  uint8_t* m_soundProgram = nullptr;
  uint8_t* m_sampleROM = nullptr;
  uint8_t* m_dsbProgram = nullptr;
  uint8_t* m_mpegROM = nullptr;
  uint8_t* m_driveROM = nullptr;
  uint8_t* m_netBuffer = nullptr;
  uint8_t* m_netRAM = nullptr;

  uint8_t* m_cromBankWindow = nullptr;
  uint32_t m_cromBank = 0xFF;
  bool m_securityFirstRead = true;
  uint32_t m_reserved = 0;
  PowerPCFetchRegion m_fetchRegions[3] = {};
  PowerPCFastMemory m_fastMemory = {};

  // Frame state
  bool m_frameAvailable = false;
  bool m_newFrame = true;
  bool m_uploadPending = false;
  bool m_frameInFlight = false;
  uint32_t m_frameStart = 0;
  uint32_t m_mainBoardTime = 0;
  uint32_t m_syncCount = 0;
  uint32_t m_syncTime = 0;
  uint32_t m_renderTime = 0;
  uint32_t m_soundTime = 0;
  uint32_t m_driveTime = 0;
  uint32_t m_reservedTime = 0;
  uint32_t m_frameTime = 0;
  uint64_t m_frameCount = 0;

  // Thread state
  bool m_threadsCreated = false;
  bool m_pause = false;
  bool m_stop = false;
  bool m_dropPosts = false; // posts left over from a failed post are never run
  std::unique_ptr<CWorkerThread> m_mainThread;
  std::unique_ptr<CWorkerThread> m_soundThread;
  std::unique_ptr<CWorkerThread> m_driveThread;
  bool m_mainRunning = false, m_mainDone = false;
  bool m_soundRunning = false, m_soundDone = false;
  bool m_driveRunning = false, m_driveDone = false;
  bool m_soundWake = false;
  std::unique_ptr<CSyncSemaphore> m_mainStart;
  std::unique_ptr<CSyncSemaphore> m_soundStart;
  std::unique_ptr<CSyncSemaphore> m_driveStart;
  std::unique_ptr<CSyncMutex> m_wakeMutex;
  std::unique_ptr<CSyncCondition> m_wakeCondition;
  std::unique_ptr<CSyncMutex> m_frameMutex;
  std::unique_ptr<CSyncCondition> m_frameCondition;

  // The status line published for other threads (GetPublishedDebugStatus).
  std::atomic<bool> m_statusWanted { false };
  bool m_pausedForStatus = false; // the pause is the status line's own, not shown in it
  std::mutex m_statusMutex;
  std::string m_publishedStatus;

  // Devices
  CIRQController m_irq;
  CPCIHostBridge m_bridge;
  CPCIConfigBus m_pciBus;
  C53C810 m_scsi;
  CUnmappedAccessLog m_unmappedLog;
  CRealTimeClock m_rtc;
  CSerialEEPROM m_eeprom;
  CSystemIOPorts m_io;
  CTileGenerator m_tileGen;
  CReal3D m_real3D;
  CSoundBoard m_soundBoard;
  CDSB* m_dsb = nullptr;
  CDriveBoard* m_driveBoard = nullptr;
  CSecurityDecrypter m_security;
  CJTAGChain m_jtag;
  void* m_renderExtra = nullptr;
  INetBoard* m_netBoard = nullptr;
  bool m_netBoardMapped = false;
};
