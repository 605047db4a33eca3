#pragma once
// Recording stand-ins for the renderers, a bus over a word array and a logger that keeps
// every line, for the Real3D and tile-generator tests.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CPU/Bus.h"
#include "Core/Logger.h"
#include "Vozar3/IRender2D.h"
#include "Vozar3/IRender3D.h"
#include "Vozar3/Real3D/TextureRegionUpdate.h"

class CRecordingRender2D : public IRender2D
{
public:
  void BeginFrame() override { calls.push_back("BeginFrame"); }
  void UploadLayers() override { calls.push_back("UploadLayers"); }
  void DrawBottomLayer() override { calls.push_back("DrawBottomLayer"); }
  void DrawTopLayer() override { calls.push_back("DrawTopLayer"); }
  void EndFrame() override { calls.push_back("EndFrame"); }
  void AttachRegisters(const uint32_t* r) override { registers = r; }
  void AttachVRAM(const uint8_t* v) override { vram = v; }
  void AttachLayerBuffers(std::shared_ptr<TileGenBuffer> b, std::shared_ptr<TileGenBuffer> t) override
  {
    bottom = std::move(b);
    top = std::move(t);
    attachCount++;
  }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  std::vector<std::string> calls;
  const uint32_t* registers = nullptr;
  const uint8_t* vram = nullptr;
  std::shared_ptr<TileGenBuffer> bottom;
  std::shared_ptr<TileGenBuffer> top;
  int attachCount = 0;
};

class CRecordingRender3D : public IRender3D
{
public:
  void RenderFrameInterpolated(double alpha, bool newFrame) override
  {
    calls.push_back("RenderFrame");
    lastAlpha = alpha;
    lastNewFrame = newFrame;
  }
  void RenderFrame() override { calls.push_back("RenderFrame"); }
  void PrepareFrame() override { calls.push_back("PrepareFrame"); }
  void ResetState() override { calls.push_back("ResetState"); }
  void CollectReadback() override { calls.push_back("CollectReadback"); }
  void PublishFrame() override { calls.push_back("PublishFrame"); }
  void UploadTextureRegion(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h) override
  {
    regions.push_back({ level, x, y, w, h });
  }
  void AttachMemory(const uint32_t* low, const uint32_t* high, const uint32_t* poly, const uint32_t* vrom,
                    const uint16_t* tex) override
  {
    cullingLow = low;
    cullingHigh = high;
    polygon = poly;
    vromWords = vrom;
    texture = tex;
  }
  void SetStep(uint32_t s) override { steps.push_back(s); }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SetNodeFlag(bool v) override { nodeFlags.push_back(v); }
  void SetBlockCulling(bool v) override { blockCulling.push_back(v); }
  float GetLineOfSightValue(uint32_t index) override { return index < 4 ? lineOfSight[index] : 0.0f; }

  std::vector<std::string> calls;
  std::vector<TextureRegionUpdate> regions;
  std::vector<uint32_t> steps;
  std::vector<bool> nodeFlags;
  std::vector<bool> blockCulling;
  float lineOfSight[4] = { 0.5f, 1.0f, -2.0f, 0.25f };
  double lastAlpha = 0;
  bool lastNewFrame = false;
  const uint32_t* cullingLow = nullptr;
  const uint32_t* cullingHigh = nullptr;
  const uint32_t* polygon = nullptr;
  const uint32_t* vromWords = nullptr;
  const uint16_t* texture = nullptr;
};

// 32-bit words at `base`; every other address reads all ones. Writes are recorded.
class CWordBus : public IBus
{
public:
  CWordBus(uint32_t base, size_t words) : base(base), memory(words, 0) {}
  uint32_t Read32(uint32_t address) override
  {
    reads++;
    const uint64_t index = (uint64_t(address) - base) / 4;
    return address >= base && index < memory.size() ? memory[index] : 0xFFFFFFFF;
  }
  void Write32(uint32_t address, uint32_t data) override
  {
    writes.push_back({ address, data });
    if (onWrite)
      onWrite(address, data);
  }

  struct Write
  {
    uint32_t address;
    uint32_t data;
  };
  uint32_t base;
  std::vector<uint32_t> memory;
  std::vector<Write> writes;
  uint64_t reads = 0;
  std::function<void(uint32_t, uint32_t)> onWrite;
};

// Keeps every line while installed; the previous logger comes back afterwards.
class CCaptureLogger : public CLogger
{
public:
  void WriteDebug(const char* format, va_list args) override { debug.push_back(Format(format, args)); }
  void WriteInfo(const char* format, va_list args) override { info.push_back(Format(format, args)); }
  void WriteError(const char* format, va_list args) override { errors.push_back(Format(format, args)); }

  bool HasError(const std::string& text) const
  {
    for (const auto& line : errors)
      if (line == text)
        return true;
    return false;
  }
  bool HasDebug(const std::string& text) const
  {
    for (const auto& line : debug)
      if (line == text)
        return true;
    return false;
  }

  std::vector<std::string> debug;
  std::vector<std::string> info;
  std::vector<std::string> errors;

private:
  static std::string Format(const char* format, va_list args)
  {
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    return buffer;
  }
};

class CLogCapture
{
public:
  CLogCapture() : m_logger(std::make_shared<CCaptureLogger>()), m_previous(GetLogger()) { InstallLogger(m_logger); }
  ~CLogCapture() { InstallLogger(m_previous); }
  CCaptureLogger* operator->() const { return m_logger.get(); }

private:
  std::shared_ptr<CCaptureLogger> m_logger;
  std::shared_ptr<CLogger> m_previous;
};
