#pragma once
// A model of the compositor's picture on the CPU, written from the rules of placement,
// filtering, blending, post-processing and overlays rather than from the renderer, so that
// what the GPU draws can be checked against it pixel by pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Model
{
  struct Colour
  {
    float r = 0, g = 0, b = 0, a = 0;
  };

  struct Image
  {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Colour> pixels;

    Image() = default;
    Image(uint32_t w, uint32_t h, Colour fill = {}) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    Colour& At(uint32_t x, uint32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& At(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  };

  // The first 496 columns of a 512 x 384 layer of little-endian RGBA words.
  Image FromTileLayer(const uint32_t* words);
  // Rows of 8-bit RGBA.
  Image FromRgba8(const uint8_t* rgba, uint32_t width, uint32_t height);

  enum Filter
  {
    Nearest = 0,
    Biquintic = 1,
    Bilinear = 2,
    Bicubic = 3,
  };

  // Clamp-to-edge sampling at normalised coordinates.
  Colour SampleNearest(const Image& image, float u, float v);
  Colour SampleBilinear(const Image& image, float u, float v);
  Colour SampleBicubic(const Image& image, float u, float v);
  Colour SampleBiquintic(const Image& image, float u, float v);
  Colour Sample(const Image& image, float u, float v, int filter);

  struct Rect
  {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  };

  struct CompositeParams
  {
    uint32_t windowWidth = 496;
    uint32_t windowHeight = 384;
    int xOffset = 0, yOffset = 0, xRes = 496, yRes = 384;  // yOffset from the bottom
    bool drawBottom = true;
    bool drawTop = true;
    bool wideBackground = false;
    bool wideScreen = false;
    int upscaleMode = 2;  // forced to nearest when the rectangle is exactly 496 x 384
  };

  // The composited picture: black, then the bottom and top layers.
  Image Composite(const CompositeParams& params, const Image* bottom, const Image* top);
  // The rectangle no layer covers beyond: the game rectangle less the margin.
  Rect ClipOf(const CompositeParams& params, bool fullWidth);

  struct PostParams
  {
    bool fxaa = false;
    int crtMode = 0;
    int scanlines = 0;
    float scanlineIntensity = 0.6f;
    float maskIntensity = 0.5f;
    int maskType = 1;
    float maskScale = 2;
    float glowStrength = 0;
    int glowLevels = 4;
    int glowThreshold = 40;
    float gain = 1.0f;  // already forced to 1 when crtMode < 1
    int crtColors = 0;
  };
  // The post pass over a picture whose mip levels are all the same flat colour when glow
  // is used (the model does not build a mip chain).
  Image Post(const Image& composited, const PostParams& params);
  float ScanlineFactor(float v, float scanlineCount, float height, float intensity);
  std::array<float, 3> CrtColour(std::array<float, 3> colour, int mode);
  float GainCompress(float value, float gain);

  // Bezel bars (top, bottom, left, right) around a clip.
  std::vector<Rect> BezelBars(const Rect& clip, uint32_t windowWidth, uint32_t windowHeight);
  void DrawBezel(Image& picture, const Image& bezel, const std::vector<Rect>& bars, float brightness);
  void DrawBorder(Image& picture, int width, float brightness);
  // Player 0 red, player 1 green; pixels whose centre lies inside an arm.
  void DrawCrosshair(Image& picture, int player, float x, float y, float scale);
  // Whether a pixel lies within distance of an arm's edge (rasterisation may differ there).
  bool NearCrosshairEdge(int px, int py, float x, float y, float scale, float distance);

  // The frosted-glass backdrop of a picture, half its size.
  Image Frost(const Image& source, bool lightMode);
}
