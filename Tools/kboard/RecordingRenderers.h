#pragma once
// Renderers that draw nothing: they count the board's calls and keep the layer buffers
// it hands over, so that a run without a window can be checked.

#include "Vozar3/IRender2D.h"
#include "Vozar3/IRender3D.h"

#include <cstdio>
#include <memory>
#include <string>

class CRecordingRender2D : public IRender2D
{
public:
  void BeginFrame() override { beginFrames++; }
  void UploadLayers() override { uploads++; }
  void DrawBottomLayer() override { bottomDraws++; }
  void DrawTopLayer() override { topDraws++; }
  void EndFrame() override { endFrames++; }
  void AttachRegisters(const uint32_t* registers) override { this->registers = registers; }
  void AttachVRAM(const uint8_t* vram) override { this->vram = vram; }
  void AttachLayerBuffers(std::shared_ptr<TileGenBuffer> bottom, std::shared_ptr<TileGenBuffer> top) override
  {
    this->bottom = std::move(bottom);
    this->top = std::move(top);
  }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  // The two layer buffers last handed over, bottom first, as raw RGBA pixels.
  bool WriteLayers(const std::string& path) const
  {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out)
      return false;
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
  const uint32_t* registers = nullptr;
  const uint8_t* vram = nullptr;
  std::shared_ptr<TileGenBuffer> bottom, top;
};

class CRecordingRender3D : public IRender3D
{
public:
  void RenderFrame() override { renders++; }
  void PrepareFrame() override { prepares++; }
  void ResetState() override { resets++; }
  void CollectReadback() override {}
  void PublishFrame() override { publishes++; }
  void UploadTextureRegion(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { textureUploads++; }
  void AttachMemory(const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*, const uint16_t* texture) override
  {
    textureRAM = texture;
  }
  void SetStep(uint32_t stepping) override { step = stepping; }
  int Init(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SetNodeFlag(bool) override {}
  void SetBlockCulling(bool) override {}
  float GetLineOfSightValue(uint32_t) override { return 0.0f; }

  int renders = 0, prepares = 0, resets = 0, publishes = 0, textureUploads = 0;
  uint32_t step = 0;
  const uint16_t* textureRAM = nullptr;
};
