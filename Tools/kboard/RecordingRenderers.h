/*
 * Renderers that implement the 2D and 3D interfaces without drawing anything. Each call bumps a
 * counter, and the 3D one also logs its frame calls by name in order. Attached memories, layer
 * buffers, texture regions and settings are kept in public fields for a caller to inspect after a
 * run. WriteLayers dumps the last layer buffers to a file, and both Init methods just return 0.
 */
#pragma once
// Renderers that draw nothing: they count the calls they get, keep what they are handed
// (memories, layer buffers, texture regions, settings) and the order of the 3D calls, so
// that a run without a window, and the devices that drive a renderer, can be checked.

#include "Vozar3/IRender2D.h"
#include "Vozar3/IRender3D.h"
#include "Vozar3/Real3D/TextureRegionUpdate.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CRecordingRender2D : public IRender2D
{
public:
  void BeginFrame() override { beginFrames++; }
  void UploadLayers() override { uploads++; }
  void DrawBottomLayer() override { bottomDraws++; }
  void DrawTopLayer() override { topDraws++; }
  void EndFrame() override { endFrames++; }
  // Only the pointer is kept; the memory stays the caller's and must outlive any use of it here.
  void AttachRegisters(const uint32_t* registers) override { this->registers = registers; }
  void AttachVRAM(const uint8_t* vram) override { this->vram = vram; }
  // Holding the shared pointers keeps the last two buffers alive for WriteLayers even after the
  // device lets go of them; attachCount counts each handover.
  void AttachLayers(std::shared_ptr<TileGenBuffer> bottom, std::shared_ptr<TileGenBuffer> top) override
  {
    this->bottom = std::move(bottom);
    this->top = std::move(top);
    attachCount++;
  }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  // The two layer buffers last handed over, bottom first, as raw RGBA pixels.
  bool WriteLayers(const std::string& path) const
  {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
      return false;
    // Both layers are attempted even if the first write fails, because fwrite runs before ok is
    // tested. A layer never handed over is written as a default TileGenBuffer's pixels.
    bool ok = true;
    for (const auto& layer : { bottom, top })
    {
      TileGenBuffer empty;
      const TileGenBuffer& buffer = layer ? *layer : empty;
      ok = fwrite(buffer.pixels.data(), sizeof(uint32_t), buffer.pixels.size(), out) == buffer.pixels.size() && ok;
    }
    return fclose(out) == 0 && ok;
  }

  int beginFrames = 0, uploads = 0, bottomDraws = 0, topDraws = 0, endFrames = 0;
  int attachCount = 0;
  const uint32_t* registers = nullptr;
  const uint8_t* vram = nullptr;
  std::shared_ptr<TileGenBuffer> bottom, top;
};

class CRecordingRender3D : public IRender3D
{
public:
  // Records both arguments, then counts as a plain RenderFrame, so calls shows "RenderFrame" for
  // either kind.
  void RenderFrameInterpolated(double alpha, bool newFrame) override
  {
    lastAlpha = alpha;
    lastNewFrame = newFrame;
    RenderFrame();
  }
  void RenderFrame() override
  {
    calls.push_back("RenderFrame");
    renders++;
  }
  void PrepareFrame() override
  {
    calls.push_back("PrepareFrame");
    prepares++;
  }
  void ResetState() override
  {
    calls.push_back("ResetState");
    resets++;
  }
  void CollectLineOfSight() override
  {
    calls.push_back("CollectLineOfSight");
    readbacks++;
  }
  void PublishImage() override
  {
    calls.push_back("PublishImage");
    publishes++;
  }
  void UploadTextures(uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height) override
  {
    // Each region is kept in the order received, as level, x, y, width and height.
    regions.push_back({ level, x, y, width, height });
    textureUploads++;
  }
  void AttachMemory(const uint32_t* low, const uint32_t* high, const uint32_t* polygonRAM, const uint32_t* vrom,
                    const uint16_t* textureRAM) override
  {
    cullingLow = low;
    cullingHigh = high;
    polygon = polygonRAM;
    vromWords = vrom;
    texture = textureRAM;
  }
  void SetStepping(int step) override { steps.push_back(static_cast<uint32_t>(step)); }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SetNodeFlag(bool value) override { nodeFlags.push_back(value); }
  void SetBlockCulling(bool value) override { blockCulling.push_back(value); }
  float GetLineOfSight(int index) override
  {
    // A negative index becomes a large unsigned value, so anything outside 0 to 3 returns 0.
    return static_cast<unsigned>(index) < 4 ? lineOfSight[static_cast<unsigned>(index)] : 0.0f;
  }

  // The frame calls in order, by name (string literals, so a long run stays small).
  std::vector<std::string_view> calls;
  // renders through publishes count the same calls that are named in calls, and textureUploads
  // always equals regions.size().
  int renders = 0, prepares = 0, resets = 0, readbacks = 0, publishes = 0, textureUploads = 0;
  std::vector<TextureRegionUpdate> regions;
  std::vector<uint32_t> steps;
  std::vector<bool> nodeFlags;
  std::vector<bool> blockCulling;
  // Returned by GetLineOfSight; these stay zero unless a test sets them.
  std::array<float, 4> lineOfSight = {};
  double lastAlpha = 0;
  bool lastNewFrame = false;
  const uint32_t* cullingLow = nullptr;
  const uint32_t* cullingHigh = nullptr;
  const uint32_t* polygon = nullptr;
  const uint32_t* vromWords = nullptr;
  const uint16_t* texture = nullptr;
};
