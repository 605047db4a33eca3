#pragma once
// The 3D renderer as the Real3D device and the board's render sequence drive it. The
// renderer never owns the memories it is given; it reads them in the stored form
// (32-bit words in host order, texture RAM as 2048 x 2048 16-bit texels).

#include <cstdint>

class IRender3D
{
public:
  // Renders the prepared frame, interpolated by alpha towards the newest one.
  virtual void RenderFrameInterpolated(double, bool) { RenderFrame(); }
  virtual void RenderFrame() = 0;
  // Prepares the next frame from the attached memories.
  virtual void PrepareFrame() {}
  // Drops the renderer's per-game state (board reset, state load).
  virtual void ResetState() {}
  // Takes the line-of-sight results of the last rendered frame.
  virtual void CollectLineOfSight() = 0;
  // Hands the finished 3D image to the 2D compositor.
  virtual void PublishImage() = 0;
  // Marks a rectangle of the texture sheet as changed; the level is not used.
  virtual void UploadTextures(uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height) = 0;
  virtual void AttachMemory(const uint32_t* cullingRAMLow, const uint32_t* cullingRAMHigh,
                            const uint32_t* polygonRAM, const uint32_t* vrom, const uint16_t* textureRAM) = 0;
  // Stepping code 0x10, 0x15, 0x20 or 0x21.
  virtual void SetStepping(int step) = 0;
  // One-time set-up of the output rectangle; 0 on success.
  virtual int Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes,
                   int32_t totalYRes, int32_t unused) = 0;
  // Both setters store atomically: they are called from the emulation thread.
  virtual void SetNodeFlag(bool value) = 0;
  virtual void SetBlockCulling(bool value) = 0;
  // Index 0-3: the stored line-of-sight value; any other index 0.0.
  virtual float GetLineOfSight(int index) = 0;
  virtual ~IRender3D() = default;
};
