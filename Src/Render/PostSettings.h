#pragma once
// The display settings the compositor re-reads every frame: post-processing and the
// light-gun border, with their fallbacks and limits, and the post pass's push constants.

#include <cstdint>

namespace Util::Config
{
  class Node;
}

namespace Vulkan3D
{
  struct PostSettings
  {
    bool fxaa = false;
    int32_t crtMode = 0;  // <= 0 off, 1 scanlines, >= 2 scanlines and phosphor mask
    int32_t scanlines = 0;
    float scanlineIntensity = 0.6f;
    float maskIntensity = 0.5f;
    int32_t maskType = 1;
    int32_t maskScale = 2;
    float glowStrength = 0.0f;
    int32_t glowLevels = 4;
    int32_t glowThreshold = 40;
    float gain = 1.0f;
    int32_t crtColors = 0;

    bool Enabled() const { return fxaa || crtMode >= 1 || glowStrength > 0.0f || crtColors != 0; }
  };

  struct BorderSettings
  {
    bool enabled = false;
    int32_t width = 16;
    float brightness = 1.0f;
  };

  // The post fragment shader's push-constant block.
  struct PostPushConstants
  {
    float resolution[2];
    float fxaaEnabled;
    float scanlineIntensity;
    float maskIntensity;
    float scanlineCount;
    int32_t crtMode;
    int32_t maskType;
    float maskScale;
    float glowStrength;
    float gain;
    int32_t glowLevels;
    int32_t glowThreshold;
    int32_t crtColors;
  };
  static_assert(sizeof(PostPushConstants) == 56);

  PostSettings ReadPostSettings(const Util::Config::Node& config);
  BorderSettings ReadBorderSettings(const Util::Config::Node& config);
  // levels: the post target's mip levels.
  PostPushConstants MakePostPushConstants(const PostSettings& settings, uint32_t width, uint32_t height,
                                          uint32_t levels);
}
