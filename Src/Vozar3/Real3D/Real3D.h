#pragma once
// The board's interface to the Real3D graphics hardware: the memories the 3D renderer
// draws from, the texture FIFO and the VROM texture port, the status and DMA registers
// with their interrupt, the per-frame hand-over (ping-pong, flush, deferred writes) and
// the PCI identity.
//
// The Real3D is a little-endian PCI device: every 32-bit value the CPU writes arrives
// byte-reversed and is stored as a host word, so the bytes in memory keep the CPU's
// address order and a plain host read yields the word the Real3D sees. The renderer
// reads the memories as such host words and swaps nothing; VROM words are handed over
// in the same form (the texture port copies them into the FIFO unchanged). With GPUMultiThreaded the renderer reads
// snapshot copies that are brought up to date, page by page, once per frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Vozar3/Devices/IPCIDevice.h"
#include "Vozar3/Real3D/TextureRegionUpdate.h"

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CIRQController;
class IBus;
class IRender3D;

class CReal3D : public IPCIDevice
{
public:
  struct Settings
  {
    bool gpuMultiThreaded = false;
    // Writes the texture-sheet pictures when the device is destroyed.
    bool dumpTextures = false;
    // Folder of the texture dumps (ending in '/'); empty means the Assets folder under Data/.
    std::string dumpFolder;
  };

  // Memory sizes in bytes and their places in the one memory block.
  static constexpr uint32_t CullingRAMLowSize = 0x400000;
  static constexpr uint32_t CullingRAMHighSize = 0x100000;
  static constexpr uint32_t PolygonRAMSize = 0x400000;
  static constexpr uint32_t TextureRAMSize = 0x800000;
  static constexpr uint32_t TextureFIFOSize = 0x100000;
  static constexpr uint32_t TextureFIFOWords = TextureFIFOSize / 4;
  static constexpr uint32_t LiveMemorySize = 0x1200000;
  static constexpr uint32_t MultiThreadedMemorySize = 0x2300220;
  static constexpr uint32_t TextureSheetSize = 2048;

  static constexpr const char* StateBlockName = "Real3D";
  static constexpr uint32_t StateBlockSize = LiveMemorySize + 103;

  // How many bytes from an address to the end of the memory or device range holding it
  // (0 when nothing is there). The board answers it; a DMA never runs past that end.
  using DMARangeQuery = std::function<uint64_t(uint32_t address)>;

  explicit CReal3D(const Util::Config::Node& config);
  explicit CReal3D(const Settings& settings);
  ~CReal3D() override;
  CReal3D(const CReal3D&) = delete;
  CReal3D& operator=(const CReal3D&) = delete;

  // 0 on success, 1 when the memory block cannot be allocated. The VROM is given as
  // 32-bit words; the DMA masters the bus and raises irqBit at the interrupt controller.
  int Init(const uint32_t* vrom, size_t vromWords, IBus* bus, CIRQController* irq, uint32_t irqBit);
  void AttachRenderer(IRender3D* renderer);
  void SetStepping(uint32_t stepping);
  void SetDMARangeQuery(DMARangeQuery query) { m_dmaRange = std::move(query); }
  void Reset();

  // CPU accesses; values in the byte-reversed form described above.
  uint32_t ReadRegister(uint32_t reg);
  void Flush();
  void WriteLowCullingRAM(uint32_t offset, uint32_t value);
  void WriteHighCullingRAM(uint32_t offset, uint32_t value);
  void WritePolygonRAM(uint32_t offset, uint32_t value);
  void WriteVROMTexturePort(uint32_t reg, uint32_t value);
  void WriteTextureFIFO(uint32_t value);
  void WriteLogRegister(uint32_t address, uint32_t value);
  uint32_t ReadDMARegister32(uint32_t reg);
  uint8_t ReadDMARegister8(uint32_t reg);
  void WriteDMARegister32(uint32_t reg, uint32_t value);
  void WriteDMARegister8(uint32_t reg, uint8_t value);

  // Board events.
  void WriteJTAGData(int index, uint32_t value);
  void NotifyTileGenRegisterWrite(uint32_t value);
  void BeginVBlank();
  void EndVBlank();
  void FlipPingPong();
  uint32_t SyncSnapshots();
  void FlushRegionUpdates();
  void PrepareFrame();
  void UpdateReadback();
  void RenderFrame(double alpha, bool newFrame);
  void PublishFrame();
  void ResetRendererState();

  // IPCIDevice
  uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) override;
  void WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data) override;

  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

  // Textures.
  void ProcessTextureFIFO();
  // Stores one upload; the data are `words` (availableWords of them may be read).
  void UploadTexture(uint32_t header, const uint32_t* words, uint64_t availableWords);
  // Returns the number of 16-bit data elements the upload takes (whether or not the
  // source held them all; texels without data are left unchanged).
  uint32_t StoreTexture(uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        const uint32_t* words, uint64_t firstElement, uint64_t availableElements,
                        bool sixteenBit, bool lowByte, bool highByte);
  // Writes the thirteen texture-sheet pictures into folder (ending in '/').
  void DumpTextures(const std::string& folder) const;

  // For the board, the renderer hand-over and the tests.
  bool GPUMultiThreaded() const { return m_settings.gpuMultiThreaded; }
  uint32_t Stepping() const { return m_stepping; }
  uint32_t PCIID() const { return m_pciID; }
  uint32_t PingPong() const { return m_pingPong; }
  uint32_t FIFOCount() const { return m_fifoCount; }
  uint32_t JTAGData(int index) const { return m_jtagData[index]; }
  bool BlockCulling() const { return m_blockCulling; }
  const uint32_t* CullingRAMLow() const { return m_cullingRAMLow; }
  const uint32_t* CullingRAMHigh() const { return m_cullingRAMHigh; }
  const uint32_t* PolygonRAM() const { return m_polygonRAM; }
  const uint16_t* TextureRAM() const { return m_textureRAM; }
  const uint32_t* TextureFIFO() const { return m_textureFIFO; }
  // The copies the renderer reads with GPUMultiThreaded (the live memories otherwise).
  const uint32_t* RenderCullingRAMLow() const;
  const uint32_t* RenderCullingRAMHigh() const;
  const uint32_t* RenderPolygonRAM() const;
  const uint16_t* RenderTextureRAM() const;

private:
  // A deferred-write log inside culling RAM low; `last` is the word index of the newest
  // record's header, kNoRecord while the log is empty.
  struct WriteLog
  {
    uint32_t last;
  };
  static constexpr uint32_t kNoRecord = 0xFFFFFFFF;

  void StoreDeferred(uint32_t* memory, uint32_t memoryWords, uint8_t* dirtyMap, WriteLog& log,
                     uint32_t logStart, uint32_t index, uint32_t value);
  void ReplayLog(uint32_t* memory, uint32_t memoryWords, uint8_t* dirtyMap, WriteLog& log, uint32_t logStart);
  void FinishFrameSignal();
  uint32_t StatusWord() const;
  uint32_t LineOfSightBits(uint32_t reg);
  void RunDMACopy();
  void ReportRegion(const TextureRegionUpdate& region);
  void MarkDirty(uint8_t* dirtyMap, uint32_t byteOffset);
  void CopyWholeSnapshots();

  Settings m_settings;
  IRender3D* m_renderer = nullptr;
  const uint32_t* m_vrom = nullptr;
  size_t m_vromWords = 0;
  uint32_t m_stepping = 0x10;
  uint32_t m_pciID = 0x16C311DB;
  bool m_fifoOverflowReported = false;

  std::unique_ptr<uint8_t[]> m_block;
  uint32_t m_blockSize = 0;
  uint32_t* m_cullingRAMLow = nullptr;
  uint32_t* m_cullingRAMHigh = nullptr;
  uint32_t* m_polygonRAM = nullptr;
  uint16_t* m_textureRAM = nullptr;
  uint32_t* m_textureFIFO = nullptr;
  uint32_t* m_snapCullingRAMLow = nullptr;
  uint32_t* m_snapCullingRAMHigh = nullptr;
  uint32_t* m_snapPolygonRAM = nullptr;
  uint16_t* m_snapTextureRAM = nullptr;
  uint8_t* m_dirtyCullingRAMLow = nullptr;
  uint8_t* m_dirtyCullingRAMHigh = nullptr;
  uint8_t* m_dirtyPolygonRAM = nullptr;
  uint8_t* m_dirtyTextureRAM = nullptr;

  uint32_t m_fifoCount = 0;
  uint32_t m_vromPortLatch[2] = {};
  uint32_t m_vromPortCount = 0;
  uint32_t m_logRegisters[4] = {};

  std::mutex m_regionMutex;
  std::vector<TextureRegionUpdate> m_pendingRegions;
  std::vector<TextureRegionUpdate> m_renderRegions;

  IBus* m_bus = nullptr;
  CIRQController* m_irq = nullptr;
  uint32_t m_irqBit = 0;
  DMARangeQuery m_dmaRange;
  bool m_dmaRunning = false;

  uint32_t m_dmaSource = 0;
  uint32_t m_dmaDest = 0;
  uint32_t m_dmaLength = 0;
  uint32_t m_dmaData = 0;
  uint32_t m_dmaReserved = 0;
  uint8_t m_dmaStatus = 0;
  uint8_t m_dmaControl = 0;

  bool m_flushPending = false;
  bool m_frameSignal = false;
  uint32_t m_pingPong = 0;
  uint32_t m_syncedPingPong = 0;
  bool m_blockCulling = false;
  uint8_t m_reserved[16] = {};
  uint32_t m_jtagData[5] = {};

  WriteLog m_polygonLog{ kNoRecord };
  WriteLog m_cullingHighLog{ kNoRecord };
};
