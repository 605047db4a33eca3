/*
 * Implements the Real3D device core: Init carves one allocated block into the live memories
 * (culling RAM low and high, polygon RAM, texture RAM, texture FIFO) and, with gpuMultiThreaded, a
 * snapshot copy of the first four plus a dirty map for each. CPU writes land in the live memories
 * and set a bit per 4 KB block, and SyncSnapshots copies only the marked blocks into the snapshots
 * the renderer reads. The frame hand-over is driven by Flush, NotifyTileGenRegisterWrite and
 * BeginVBlank, which share m_flushPending, m_frameSignal and the ping-pong pair. Block culling is
 * latched only once both a flush and a frame signal have arrived while the ping-pong matches the
 * value synced at vblank. Each renderer call is skipped when no renderer is attached.
 */
#include "Vozar3/Real3D/Real3D.h"

#include <cstring>
#include <new>

#include "CPU/PowerPC/PowerPC.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Vozar3/IRender3D.h"

namespace
{
  // The live memories lie back to back: 4 MB culling low, 1 MB culling high, 4 MB polygon, 8 MB
  // texture and 1 MB FIFO, ending at 0x1200000 (LiveMemorySize).
  constexpr uint32_t kOffCullingRAMLow = 0x0000000;
  constexpr uint32_t kOffCullingRAMHigh = 0x0400000;
  constexpr uint32_t kOffPolygonRAM = 0x0500000;
  constexpr uint32_t kOffTextureRAM = 0x0900000;
  constexpr uint32_t kOffTextureFIFO = 0x1100000;
  // A snapshot sits at its live offset plus LiveMemorySize. The FIFO has no snapshot, so the dirty
  // maps reuse the space its snapshot would take.
  constexpr uint32_t kSnapshotDelta = 0x1200000;
  // One dirty bit per 4 KB gives one byte per 32 KB. Culling low takes 0x80 bytes, high 0x20,
  // polygon 0x80 and texture 0x100, ending at 0x2300220 (MultiThreadedMemorySize).
  constexpr uint32_t kOffDirtyCullingRAMLow = 0x2300000;
  constexpr uint32_t kOffDirtyCullingRAMHigh = 0x2300080;
  constexpr uint32_t kOffDirtyPolygonRAM = 0x23000A0;
  constexpr uint32_t kOffDirtyTextureRAM = 0x2300120;

  // The identity for steppings below 0x20 and for 0x20 and above; ReadPCIConfig returns it
  // byte-reversed.
  constexpr uint32_t kPCIIDStep1 = 0x16C311DB;
  constexpr uint32_t kPCIIDStep2 = 0x178611DB;

  uint32_t ByteReverse(uint32_t value)
  {
    return __builtin_bswap32(value);
  }

  template <typename T>
  T* At(uint8_t* block, uint32_t offset)
  {
    return reinterpret_cast<T*>(block + offset);
  }
}

// Stores the settings only; the memories come from Init.
CReal3D::CReal3D(const Settings& settings)
  : m_settings(settings)
{
  LogDebug("Built Real3D\n");
}

CReal3D::~CReal3D()
{
  // Dumps only when Init allocated the block; an empty folder setting falls back to the Assets
  // data folder.
  if (m_settings.dumpTextures && m_textureRAM)
    DumpTextures(m_settings.dumpFolder.empty() ? DataPath(DataFolder::Assets) : m_settings.dumpFolder);
  m_block.reset();
  m_cullingRAMLow = m_cullingRAMHigh = m_polygonRAM = m_textureFIFO = nullptr;
  m_textureRAM = nullptr;
  m_snapCullingRAMLow = m_snapCullingRAMHigh = m_snapPolygonRAM = nullptr;
  m_snapTextureRAM = nullptr;
  m_dirtyCullingRAMLow = m_dirtyCullingRAMHigh = m_dirtyPolygonRAM = m_dirtyTextureRAM = nullptr;
  LogDebug("Destroyed Real3D\n");
}

int CReal3D::Init(const uint32_t* vrom, size_t vromWords, IBus* bus, CIRQController* irq, uint32_t irqBit)
{
  // The live-only size is enough without snapshots and dirty maps.
  const uint32_t size = m_settings.gpuMultiThreaded ? MultiThreadedMemorySize : LiveMemorySize;
  const float megaBytes = float(size) * (1.0f / float(1 << 20));
  // Not cleared here: Reset does that before the first frame.
  m_block.reset(new (std::nothrow) uint8_t[size]);
  if (!m_block)
    return LogError("Insufficient memory for Real3D object (needs %1.1f MB).", megaBytes);
  m_blockSize = size;
  uint8_t* block = m_block.get();
  m_cullingRAMLow = At<uint32_t>(block, kOffCullingRAMLow);
  m_cullingRAMHigh = At<uint32_t>(block, kOffCullingRAMHigh);
  m_polygonRAM = At<uint32_t>(block, kOffPolygonRAM);
  m_textureRAM = At<uint16_t>(block, kOffTextureRAM);
  m_textureFIFO = At<uint32_t>(block, kOffTextureFIFO);
  // Snapshot and dirty-map pointers stay null in single-threaded mode, which the Render* accessors
  // and the gpuMultiThreaded checks rely on.
  if (m_settings.gpuMultiThreaded)
  {
    m_snapCullingRAMLow = At<uint32_t>(block, kOffCullingRAMLow + kSnapshotDelta);
    m_snapCullingRAMHigh = At<uint32_t>(block, kOffCullingRAMHigh + kSnapshotDelta);
    m_snapPolygonRAM = At<uint32_t>(block, kOffPolygonRAM + kSnapshotDelta);
    m_snapTextureRAM = At<uint16_t>(block, kOffTextureRAM + kSnapshotDelta);
    m_dirtyCullingRAMLow = block + kOffDirtyCullingRAMLow;
    m_dirtyCullingRAMHigh = block + kOffDirtyCullingRAMHigh;
    m_dirtyPolygonRAM = block + kOffDirtyPolygonRAM;
    m_dirtyTextureRAM = block + kOffDirtyTextureRAM;
  }
  m_vrom = vrom;
  // A null VROM counts as zero words whatever size is passed.
  m_vromWords = vrom ? vromWords : 0;
  m_bus = bus;
  m_irq = irq;
  m_irqBit = irqBit;
  LogDebug("Initialized Real3D (allocated %1.1f MB)\n", megaBytes);
  return 0;
}

const uint32_t* CReal3D::RenderCullingRAMLow() const
{
  // The renderer reads the snapshots with gpuMultiThreaded and the live memories otherwise.
  return m_settings.gpuMultiThreaded ? m_snapCullingRAMLow : m_cullingRAMLow;
}

const uint32_t* CReal3D::RenderCullingRAMHigh() const
{
  return m_settings.gpuMultiThreaded ? m_snapCullingRAMHigh : m_cullingRAMHigh;
}

const uint32_t* CReal3D::RenderPolygonRAM() const
{
  return m_settings.gpuMultiThreaded ? m_snapPolygonRAM : m_polygonRAM;
}

const uint16_t* CReal3D::RenderTextureRAM() const
{
  return m_settings.gpuMultiThreaded ? m_snapTextureRAM : m_textureRAM;
}

// Passes the renderer the memories it must read (the snapshots in multi-threaded mode) and the
// current stepping. A null renderer detaches it.
void CReal3D::AttachRenderer(IRender3D* renderer)
{
  m_renderer = renderer;
  if (m_renderer)
  {
    m_renderer->AttachMemory(RenderCullingRAMLow(), RenderCullingRAMHigh(), RenderPolygonRAM(), m_vrom,
                             RenderTextureRAM());
    m_renderer->SetStepping(static_cast<int>(m_stepping));
  }
  LogDebug("Real3D attached a Render3D object\n");
}

void CReal3D::SetStepping(uint32_t stepping)
{
  if (stepping == 0x10 || stepping == 0x15 || stepping == 0x20 || stepping == 0x21)
    m_stepping = stepping;
  else
  {
    LogDebug("Real3D: Unrecognized stepping: %d.%d\n", int((stepping >> 4) & 15), int(stepping & 15));
    m_stepping = 0x10;
  }
  // The identity follows the requested stepping, even one that is not recognised.
  m_pciID = stepping >= 0x20 ? kPCIIDStep2 : kPCIIDStep1;
  if (m_renderer)
    m_renderer->SetStepping(static_cast<int>(m_stepping));
  LogDebug("Real3D set to Step %d.%d\n", int((m_stepping >> 4) & 15), int(m_stepping & 15));
}

void CReal3D::Reset()
{
  // Stepping, PCI identity and JTAG data survive a reset; the hand-over flags, queues, DMA
  // registers and logs do not.
  m_fifoOverflowReported = false;
  m_pingPong = 0;
  m_flushPending = false;
  m_frameSignal = false;
  m_blockCulling = false;
  {
    // The pending list is guarded by the same mutex under which SyncSnapshots drains it.
    std::lock_guard<std::mutex> lock(m_regionMutex);
    m_pendingRegions.clear();
  }
  m_renderRegions.clear();
  m_fifoCount = 0;
  m_vromPortLatch[0] = m_vromPortLatch[1] = 0;
  m_vromPortCount = 0;
  m_dmaSource = m_dmaDest = m_dmaLength = m_dmaData = m_dmaReserved = 0;
  m_dmaStatus = m_dmaControl = 0;
  std::memset(m_logRegisters, 0, sizeof(m_logRegisters));
  std::memset(m_reserved, 0, sizeof(m_reserved));
  m_polygonLog.last = kNoRecord;
  m_cullingHighLog.last = kNoRecord;
  // Zeroing the whole block clears live memories, snapshots and dirty maps together.
  if (m_block)
    std::memset(m_block.get(), 0, m_blockSize);
  LogDebug("Real3D reset\n");
}

uint32_t CReal3D::StatusWord() const
{
  // Only bit 25 differs between the two values; it is clear while ping-pong is 0.
  return m_pingPong == 0 ? 0xFDFFFFFF : 0xFFFFFFFF;
}

uint32_t CReal3D::LineOfSightBits(uint32_t reg)
{
  // Registers 20, 24, 28 and 32 map to indices 0 to 3. The float's raw bits are returned, so with
  // no renderer the result is 0.
  const float value = m_renderer ? m_renderer->GetLineOfSight(static_cast<int>((reg - 20) >> 2)) : 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

uint32_t CReal3D::ReadRegister(uint32_t reg)
{
  LogDebug("Real3D: Read reg %X\n", reg);
  // Register 0 is the status word, 20 to 32 are line of sight, and anything else reads all ones.
  if (reg == 0)
    return StatusWord();
  if (reg >= 20 && reg <= 32)
    return LineOfSightBits(reg);
  return 0xFFFFFFFF;
}

void CReal3D::MarkDirty(uint8_t* dirtyMap, uint32_t byteOffset)
{
  // Byte offset >> 15 selects the map byte (32 KB) and bits 12 to 14 the bit (4 KB block).
  // Example: offset 0x9000 sets bit 1 of byte 1.
  dirtyMap[byteOffset >> 15] |= uint8_t(1u << ((byteOffset >> 12) & 7));
}

void CReal3D::WriteLowCullingRAM(uint32_t offset, uint32_t value)
{
  // Masking wraps out-of-range offsets into the memory; this memory is written directly, not
  // deferred.
  const uint32_t index = (offset & (CullingRAMLowSize - 1)) >> 2;
  m_cullingRAMLow[index] = value;
  if (m_settings.gpuMultiThreaded)
    MarkDirty(m_dirtyCullingRAMLow, index * 4);
}

void CReal3D::WriteHighCullingRAM(uint32_t offset, uint32_t value)
{
  const uint32_t index = (offset & (CullingRAMHighSize - 1)) >> 2;
  // High culling RAM goes through the deferred-write log, with its log starting at word 0.
  StoreDeferred(m_cullingRAMHigh, CullingRAMHighSize / 4, m_dirtyCullingRAMHigh, m_cullingHighLog, 0, index, value);
}

void CReal3D::WritePolygonRAM(uint32_t offset, uint32_t value)
{
  const uint32_t index = (offset & (PolygonRAMSize - 1)) >> 2;
  // Polygon RAM's log starts at the word given by log register 0.
  StoreDeferred(m_polygonRAM, PolygonRAMSize / 4, m_dirtyPolygonRAM, m_polygonLog, m_logRegisters[0], index, value);
}

void CReal3D::WriteLogRegister(uint32_t address, uint32_t value)
{
  // Address bits 2 and 3 choose one of the four registers; for example, low byte 0x08 selects
  // register 2.
  m_logRegisters[((address & 0xFF) >> 2) & 3] = value;
}

void CReal3D::WriteJTAGData(int index, uint32_t value)
{
  // Only indices 0 to 4 exist. In word 3, a clear bit 18 turns the renderer's node flag on.
  if (index < 0 || index > 4)
    return;
  m_jtagData[index] = value;
  if (index == 3 && m_renderer)
    m_renderer->SetNodeFlag(((value >> 18) & 1) == 0);
}

// The frame's display lists are complete: latch block culling for the renderer.
void CReal3D::FinishFrameSignal()
{
  m_frameSignal = false;
  m_flushPending = false;
  m_blockCulling = ((m_jtagData[0] >> 2) & 1) != 0;
  // In multi-threaded mode the value reaches the renderer in SyncSnapshots instead, together with
  // the snapshots it belongs to.
  if (!m_settings.gpuMultiThreaded && m_renderer)
    m_renderer->SetBlockCulling(m_blockCulling);
}

void CReal3D::BeginVBlank()
{
  // Later flushes and frame signals act at once only while the ping-pong still equals this synced
  // value.
  m_syncedPingPong = m_pingPong;
  // The deferred logs are replayed before the FIFO is processed and before block culling is
  // latched.
  ReplayLog(m_cullingRAMHigh, CullingRAMHighSize / 4, m_dirtyCullingRAMHigh, m_cullingHighLog, 0);
  ReplayLog(m_polygonRAM, PolygonRAMSize / 4, m_dirtyPolygonRAM, m_polygonLog, m_logRegisters[0]);
  if (m_flushPending)
    ProcessTextureFIFO();
  if (m_frameSignal && m_flushPending)
    FinishFrameSignal();
}

void CReal3D::EndVBlank()
{
  // The FIFO-overflow report flag is cleared once per frame here and in Reset.
  m_fifoOverflowReported = false;
}

void CReal3D::FlipPingPong()
{
  m_flushPending = false;
  m_frameSignal = false;
  // A flip drops any pending flush and frame signal. Until the next BeginVBlank, the ping-pong
  // differs from the synced value.
  m_pingPong = 1 - m_pingPong;
}

void CReal3D::Flush()
{
  m_flushPending = true;
  LogDebug("Real3D 88000000 written @ PC=%08X\n", PowerPCGetPC());
  // Example: after a flip the ping-pong is 1 and the synced value is 0, so the flush is only
  // marked pending. BeginVBlank then syncs to 1 and processes the FIFO.
  if (m_pingPong != m_syncedPingPong)
    return;
  ProcessTextureFIFO();
  if (m_frameSignal)
    FinishFrameSignal();
}

void CReal3D::NotifyTileGenRegisterWrite(uint32_t)
{
  // The value is not used. Whichever of flush and frame signal arrives second finishes the frame.
  m_frameSignal = true;
  if (m_pingPong == m_syncedPingPong && m_flushPending)
    FinishFrameSignal();
}

uint32_t CReal3D::ReadPCIConfig(int, uint32_t reg, uint32_t width, uint32_t offset)
{
  // Only register 0 read at 16 or 32 bits yields the identity; 8-bit reads and other registers
  // return 0.
  if (width == 8)
  {
    LogDebug("Real3D: %d-bit PCI read request for reg=%02X\n", int(width), reg);
    return 0;
  }
  if (reg != 0)
  {
    LogDebug("Real3D: PCI read request for reg=%02X (%d-bit)\n", reg, int(width));
    return 0;
  }
  uint32_t result = ByteReverse(m_pciID);
  if (width == 16)
    result = (result >> ((16 - 8 * offset) & 31)) & 0xFFFF;
  LogDebug("Real3D: PCI ID read. Returning %X (%d-bits). PC=%08X, LR=%08X\n", result, int(width), PowerPCGetPC(),
           PowerPCGetLR());
  return result;
}

void CReal3D::WritePCIConfig(int, uint32_t reg, uint32_t width, uint32_t, uint32_t data)
{
  // Configuration writes are logged and otherwise ignored.
  LogDebug("Real3D: PCI %d-bit write request for reg=%02X, data=%08X\n", int(width), reg, data);
}

// Returns the bytes copied; this is 0 outside multi-threaded mode or before Init. Queued texture
// regions move to the render list for FlushRegionUpdates.
uint32_t CReal3D::SyncSnapshots()
{
  if (!m_settings.gpuMultiThreaded || !m_block)
    return 0;
  {
    std::lock_guard<std::mutex> lock(m_regionMutex);
    m_renderRegions.insert(m_renderRegions.end(), m_pendingRegions.begin(), m_pendingRegions.end());
    m_pendingRegions.clear();
  }
  if (m_renderer)
    m_renderer->SetBlockCulling(m_blockCulling);

  struct Memory
  {
    const uint8_t* live;
    uint8_t* snapshot;
    uint8_t* dirty;
    uint32_t size;
  };
  const Memory memories[] = {
    { reinterpret_cast<const uint8_t*>(m_cullingRAMLow), reinterpret_cast<uint8_t*>(m_snapCullingRAMLow),
      m_dirtyCullingRAMLow, CullingRAMLowSize },
    { reinterpret_cast<const uint8_t*>(m_cullingRAMHigh), reinterpret_cast<uint8_t*>(m_snapCullingRAMHigh),
      m_dirtyCullingRAMHigh, CullingRAMHighSize },
    { reinterpret_cast<const uint8_t*>(m_polygonRAM), reinterpret_cast<uint8_t*>(m_snapPolygonRAM),
      m_dirtyPolygonRAM, PolygonRAMSize },
    { reinterpret_cast<const uint8_t*>(m_textureRAM), reinterpret_cast<uint8_t*>(m_snapTextureRAM),
      m_dirtyTextureRAM, TextureRAMSize },
  };
  uint32_t copied = 0;
  for (const Memory& memory : memories)
  {
    const uint32_t pages = memory.size >> 15;
    for (uint32_t page = 0; page < pages; page++)
    {
      const uint8_t bits = memory.dirty[page];
      if (!bits)
        continue;
      // The map byte is cleared before its blocks are copied, so a page is copied once per sync.
      memory.dirty[page] = 0;
      for (uint32_t n = 0; n < 8; n++)
      {
        if (!(bits & (1u << n)))
          continue;
        const uint32_t start = (page << 15) + (n << 12);
        // A word written across a block edge is carried by the extra 4 bytes.
        const uint32_t count = start + 4100 <= memory.size ? 4100 : memory.size - start;
        std::memcpy(memory.snapshot + start, memory.live + start, count);
        copied += count;
      }
    }
  }
  return copied;
}

void CReal3D::CopyWholeSnapshots()
{
  if (!m_settings.gpuMultiThreaded || !m_block)
    return;
  // A full copy after the live memories are replaced wholesale. The memset then clears all four
  // dirty maps, which run to the end of the block.
  std::memcpy(m_snapCullingRAMLow, m_cullingRAMLow, CullingRAMLowSize);
  std::memcpy(m_snapCullingRAMHigh, m_cullingRAMHigh, CullingRAMHighSize);
  std::memcpy(m_snapPolygonRAM, m_polygonRAM, PolygonRAMSize);
  std::memcpy(m_snapTextureRAM, m_textureRAM, TextureRAMSize);
  std::memset(m_block.get() + kOffDirtyCullingRAMLow, 0, MultiThreadedMemorySize - kOffDirtyCullingRAMLow);
}

void CReal3D::FlushRegionUpdates()
{
  if (!m_settings.gpuMultiThreaded)
    return;
  // Regions are cleared even when no renderer is attached.
  for (const TextureRegionUpdate& region : m_renderRegions)
    if (m_renderer)
      m_renderer->UploadTextures(region.level, region.x, region.y, region.width, region.height);
  m_renderRegions.clear();
}

void CReal3D::PrepareFrame()
{
  // Texture regions reach the renderer before it prepares the frame from the memories.
  FlushRegionUpdates();
  if (m_renderer)
    m_renderer->PrepareFrame();
}

void CReal3D::UpdateReadback()
{
  // Queued texture regions are handed over before line of sight is collected.
  FlushRegionUpdates();
  if (m_renderer)
    m_renderer->CollectLineOfSight();
}

void CReal3D::RenderFrame(double alpha, bool newFrame)
{
  if (m_renderer)
    m_renderer->RenderFrameInterpolated(alpha, newFrame);
}

void CReal3D::PublishFrame()
{
  if (m_renderer)
    m_renderer->PublishImage();
}

void CReal3D::ResetRendererState()
{
  if (m_renderer)
    m_renderer->ResetState();
}
