#pragma once
// The 2D renderer as the board sees it: the tile generator hands it the finished layer
// buffers and the board's render sequence drives it once per presented frame.

#include <cstdint>
#include <memory>

#include "Vozar3/TileGen/TileGenBuffer.h"

class IRender2D
{
public:
  virtual void BeginFrame() = 0;
  // Uploads the two layer buffers last handed over.
  virtual void UploadLayers() = 0;
  virtual void DrawBottomLayer() = 0;
  virtual void DrawTopLayer() = 0;
  virtual void EndFrame() = 0;
  // The 64 tile-generator registers; a renderer may ignore them.
  virtual void AttachRegisters(const uint32_t* registers) = 0;
  // The 0x120000-byte tile memory (patterns, tables and palette); may be ignored.
  virtual void AttachVRAM(const uint8_t* vram) = 0;
  // The finished layer buffers of the last frame; kept until the next call.
  virtual void AttachLayers(std::shared_ptr<TileGenBuffer> bottom, std::shared_ptr<TileGenBuffer> top) = 0;
  // One-time set-up of the game rectangle; 0 on success.
  virtual int Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes,
                   int32_t totalYRes, int32_t unused, int32_t upscaleMode) = 0;
  virtual ~IRender2D() = default;
};
