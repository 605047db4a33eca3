#include "Render/PostSettings.h"

#include "Core/Config.h"

#include <algorithm>

namespace Vulkan3D
{
  PostSettings ReadPostSettings(const Util::Config::Node& config)
  {
    PostSettings s;
    s.fxaa = config["PostFXAA"].ReadAsOr<bool>(false);
    s.crtMode = config["PostCRT"].ReadAsOr<int>(0);
    s.scanlines = config["PostScanlines"].ReadAsOr<int>(0);
    s.scanlineIntensity = static_cast<float>(config["PostScanlineIntensity"].ReadAsOr<int>(60)) / 100.0f;
    s.maskIntensity = static_cast<float>(config["PostMaskIntensity"].ReadAsOr<int>(50)) / 100.0f;
    s.maskType = config["PostMaskType"].ReadAsOr<int>(1);
    s.maskScale = std::max(config["PostMaskScale"].ReadAsOr<int>(2), 1);
    s.glowStrength = static_cast<float>(config["PostGlow"].ReadAsOr<int>(0)) / 100.0f;
    s.glowLevels = std::clamp(config["PostGlowLevels"].ReadAsOr<int>(4), 1, 8);
    s.glowThreshold = std::clamp(config["PostGlowThreshold"].ReadAsOr<int>(40), 0, 100);
    s.gain = s.crtMode < 1 ? 1.0f : static_cast<float>(config["PostGain"].ReadAsOr<int>(190)) / 100.0f;
    int colours = config["CRTcolors"].ReadAsOr<int>(0);
    s.crtColors = colours >= 0 && colours <= 5 ? colours : 0;
    return s;
  }

  BorderSettings ReadBorderSettings(const Util::Config::Node& config)
  {
    BorderSettings b;
    b.enabled = config["SindenBorder"].ReadAsOr<bool>(false);
    b.width = std::clamp(config["SindenBorderWidth"].ReadAsOr<int>(16), 0, 256);
    b.brightness =
        std::clamp(static_cast<float>(config["SindenBorderBrightness"].ReadAsOr<int>(100)) / 100.0f, 0.0f, 1.0f);
    return b;
  }

  PostPushConstants MakePostPushConstants(const PostSettings& s, uint32_t width, uint32_t height, uint32_t levels)
  {
    PostPushConstants pc{};
    pc.resolution[0] = static_cast<float>(width);
    pc.resolution[1] = static_cast<float>(height);
    pc.fxaaEnabled = s.fxaa ? 1.0f : 0.0f;
    pc.scanlineIntensity = s.scanlineIntensity;
    pc.maskIntensity = s.maskIntensity;
    pc.scanlineCount = s.scanlines < 1 ? 384.0f : static_cast<float>(s.scanlines);
    pc.crtMode = s.crtMode;
    pc.maskType = s.maskType;
    pc.maskScale = std::max(static_cast<float>(s.maskScale), 1.0f);
    pc.glowStrength = s.glowStrength;
    pc.gain = s.gain;
    pc.glowLevels = std::min<int32_t>(s.glowLevels, levels > 0 ? static_cast<int32_t>(levels) - 1 : 0);
    pc.glowThreshold = s.glowThreshold;
    pc.crtColors = s.crtColors;
    return pc;
  }
}
