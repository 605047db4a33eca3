/*
 * Models on the CPU, in float colours, the compositing and post-processing of a picture so results
 * can be computed pixel by pixel. Tile-layer words or RGBA8 bytes become Images, which are sampled
 * with one of four filters. Composite blends a bottom and then a top layer into an opaque black
 * window, inside a clip rectangle placed from the bottom edge. Post then converts the colours and
 * applies glow, a shadow mask, scanlines and gain. Separate helpers draw bezel bars, a border and
 * crosshairs, test nearness to a crosshair edge, and build a half-size frosted copy of a picture.
 */
#include "Render/CompositeModel.h"

#include <algorithm>
#include <cmath>

namespace Model
{
  namespace
  {
    // Interpolates every channel, alpha included, linearly: t 0 gives a, t 1 gives b, and t 0.5
    // gives their mean.
    Colour Mix(const Colour& a, const Colour& b, float t)
    {
      return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
    }

    Colour Scale(const Colour& c, float s) { return { c.r * s, c.g * s, c.b * s, c.a * s }; }
    Colour Add(const Colour& a, const Colour& b) { return { a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a }; }

    // Coordinates outside the image are clamped to the nearest edge texel, so every sampler can
    // read one or two texels past the border. For example, x -1 reads column 0.
    const Colour& Texel(const Image& image, int x, int y)
    {
      x = std::clamp(x, 0, static_cast<int>(image.width) - 1);
      y = std::clamp(y, 0, static_cast<int>(image.height) - 1);
      return image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    }

    // Straight alpha over what is there; a fixed-point target clamps the source first.
    void BlendOver(Colour& dst, Colour src)
    {
      src.r = std::clamp(src.r, 0.0f, 1.0f);
      src.g = std::clamp(src.g, 0.0f, 1.0f);
      src.b = std::clamp(src.b, 0.0f, 1.0f);
      src.a = std::clamp(src.a, 0.0f, 1.0f);
      dst.r = src.r * src.a + dst.r * (1 - src.a);
      dst.g = src.g * src.a + dst.g * (1 - src.a);
      dst.b = src.b * src.a + dst.b * (1 - src.a);
      // Alpha accumulates over what is there: an opaque destination stays at alpha 1 whatever the
      // source alpha is.
      dst.a = src.a + dst.a * (1 - src.a);
    }

    // The weights sum to 1, so a grey with equal r, g and b gives back that same grey.
    float Luma601(float r, float g, float b) { return r * 0.299f + g * 0.587f + b * 0.114f; }

    // The cubic B-spline's four weights for texels i-1 .. i+2 at fraction t.
    std::array<float, 4> BSpline(float t)
    {
      float t2 = t * t, t3 = t2 * t;
      // The four weights sum to 1 for any t. At t 0 they are 1/6, 4/6, 1/6 and 0, so the spline
      // blurs even at a texel centre.
      return { (1 - t) * (1 - t) * (1 - t) / 6.0f, (3 * t3 - 6 * t2 + 4) / 6.0f, (-3 * t3 + 3 * t2 + 3 * t + 1) / 6.0f,
               t3 / 6.0f };
    }

    // Signs of the three edge functions. A point counts as inside when all three share a sign, so
    // both windings work and points on an edge count as inside.
    bool InsideTriangle(float px, float py, const float* a, const float* b, const float* c)
    {
      auto edge = [](const float* p, const float* q, float x, float y) {
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
      };
      float e0 = edge(a, b, px, py), e1 = edge(b, c, px, py), e2 = edge(c, a, px, py);
      return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
    }

    float SegmentDistance(float px, float py, const float* a, const float* b)
    {
      float dx = b[0] - a[0], dy = b[1] - a[1];
      // Projects the point onto the segment's line and clamps the position to 0 to 1, so a point
      // beyond either end is measured to that endpoint.
      float t = std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      float cx = a[0] + t * dx - px, cy = a[1] + t * dy - py;
      return std::sqrt(cx * cx + cy * cy);
    }

    // Units, y down: three vertices per arm.
    const float kArms[12][2] = { { 0, -2 },     { -2.4f, -11.6f }, { 2.4f, -11.6f }, { 0, 2 },
                                 { -2.4f, 11.6f }, { 2.4f, 11.6f },   { -2, 0 },        { -11.6f, -2.4f },
                                 { -11.6f, 2.4f }, { 2, 0 },          { 11.6f, -2.4f }, { 11.6f, 2.4f } };
  }

  // The result is always 496 x 384. Each word is read as red in the low byte and alpha in the top
  // byte, so 0xFF0000FF is opaque red.
  Image FromTileLayer(const uint32_t* words)
  {
    Image image(496, 384);
    for (uint32_t y = 0; y < 384; y++)
    {
      for (uint32_t x = 0; x < 496; x++)
      {
        // Rows in the source are 512 words apart, so each row's last 16 words are never read.
        uint32_t w = words[y * 512 + x];
        image.At(x, y) = { (w & 0xFF) / 255.0f, ((w >> 8) & 0xFF) / 255.0f, ((w >> 16) & 0xFF) / 255.0f,
                           (w >> 24) / 255.0f };
      }
    }
    return image;
  }

  // Reads width * height pixels of four bytes each, in r, g, b, a order, with rows tightly packed.
  Image FromRgba8(const uint8_t* rgba, uint32_t width, uint32_t height)
  {
    Image image(width, height);
    for (size_t i = 0; i < image.pixels.size(); i++)
      image.pixels[i] = { rgba[i * 4] / 255.0f, rgba[i * 4 + 1] / 255.0f, rgba[i * 4 + 2] / 255.0f,
                          rgba[i * 4 + 3] / 255.0f };
    return image;
  }

  Colour SampleNearest(const Image& image, float u, float v)
  {
    // u 1.0 floors to width, which Texel clamps back to the last column.
    return Texel(image, static_cast<int>(std::floor(u * image.width)), static_cast<int>(std::floor(v * image.height)));
  }

  Colour SampleBilinear(const Image& image, float u, float v)
  {
    // The half-texel shift puts texel i's centre at (i + 0.5) / width, where the texel is returned
    // exactly. For example, u 0.5 on a 2-wide image gives px 0.5, so x0 0 and fx 0.5: the mean of
    // texels 0 and 1.
    float px = u * image.width - 0.5f, py = v * image.height - 0.5f;
    int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    float fx = px - x0, fy = py - y0;
    Colour top = Mix(Texel(image, x0, y0), Texel(image, x0 + 1, y0), fx);
    Colour bottom = Mix(Texel(image, x0, y0 + 1), Texel(image, x0 + 1, y0 + 1), fx);
    return Mix(top, bottom, fy);
  }

  Colour SampleBicubic(const Image& image, float u, float v)
  {
    float px = u * image.width - 0.5f, py = v * image.height - 0.5f;
    int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    // Weights the 4 x 4 texels from x0 - 1 to x0 + 2 (and likewise in y) by the B-spline of each
    // axis's fraction.
    std::array<float, 4> wx = BSpline(px - x0), wy = BSpline(py - y0);
    Colour sum;
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++)
        sum = Add(sum, Scale(Texel(image, x0 - 1 + i, y0 - 1 + j), wx[i] * wy[j]));
    return sum;
  }

  Colour SampleBiquintic(const Image& image, float u, float v)
  {
    float s[2] = { static_cast<float>(image.width), static_cast<float>(image.height) };
    float uv[2] = { u, v };
    float q[2];
    for (int k = 0; k < 2; k++)
    {
      // Traced through SampleBilinear, q lands on the same two texels as a plain bilinear sample.
      // The fraction f is replaced by 6f^5 - 15f^4 + 10f^3, so 0.5 stays 0.5 while 0.1 becomes
      // about 0.0086, flattening the blend near texel centres.
      float p = uv[k] * s[k] + 0.5f;
      float i = std::floor(p);
      float f = p - i;
      f = f * f * f * (f * (6 * f - 15) + 10) - 0.5f;
      q[k] = (i + f) / s[k];
    }
    Colour c = SampleBilinear(image, q[0], q[1]);
    // Alpha comes from an ordinary bilinear sample at u, v, not from the remapped position.
    c.a = SampleBilinear(image, u, v).a;
    return c;
  }

  Colour Sample(const Image& image, float u, float v, int filter)
  {
    // Any filter value other than the three named cases falls to bilinear.
    switch (filter)
    {
    case Nearest: return SampleNearest(image, u, v);
    case Bicubic: return SampleBicubic(image, u, v);
    case Biquintic: return SampleBiquintic(image, u, v);
    default: return SampleBilinear(image, u, v);
    }
  }

  Rect ClipOf(const CompositeParams& p, bool fullWidth)
  {
    // The margin is yRes / 384 * 2, rounded: 1080 lines give 6.
    int margin = static_cast<int>(p.yRes / 384.0 * 2.0 + 0.5);
    int w = static_cast<int>(p.windowWidth), h = static_cast<int>(p.windowHeight);
    // Rows are counted from the window's bottom. With a 1080 window, yRes 1080 and y offset 0, y0
    // is 6 and y1 is 1074. After clamping to the window, width and height are never negative.
    int y0 = h - p.yRes - p.yOffset + margin, y1 = y0 + p.yRes - 2 * margin;
    int x0 = fullWidth ? 0 : p.xOffset + margin;
    int x1 = fullWidth ? w : x0 + p.xRes - 2 * margin;
    x0 = std::clamp(x0, 0, w);
    x1 = std::clamp(x1, 0, w);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, 0, h);
    return { x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0) };
  }

  Image Composite(const CompositeParams& p, const Image* bottom, const Image* top)
  {
    // The window starts opaque black, so the layers blend over black.
    Image out(p.windowWidth, p.windowHeight, { 0, 0, 0, 1 });
    int margin = static_cast<int>(p.yRes / 384.0 * 2.0 + 0.5);
    // At the native 496 x 384 the picture is drawn with nearest sampling whatever the upscale mode
    // is.
    int filter = p.xRes == 496 && p.yRes == 384 ? Nearest : p.upscaleMode;
    Rect tiles{ p.xOffset - margin, static_cast<int>(p.windowHeight) - p.yOffset - p.yRes - margin, p.xRes, p.yRes };
    Rect window{ 0, 0, static_cast<int>(p.windowWidth), static_cast<int>(p.windowHeight) };
    // The clip spans the full window width when either wide flag is set.
    Rect clip = ClipOf(p, p.wideBackground || p.wideScreen);
    // The bottom pass comes first, so the top layer blends over it. With wideBackground the bottom
    // layer is stretched over the whole window, though the clip still limits where it is drawn. A
    // pass whose image is null, or whose drawing flag is off, is skipped.
    struct Pass
    {
      const Image* image;
      Rect rect;
    } passes[2] = { { p.drawBottom ? bottom : nullptr, p.wideBackground ? window : tiles },
                    { p.drawTop ? top : nullptr, tiles } };
    for (const Pass& pass : passes)
    {
      if (!pass.image || pass.rect.width <= 0 || pass.rect.height <= 0)
        continue;
      for (uint32_t y = 0; y < p.windowHeight; y++)
      {
        for (uint32_t x = 0; x < p.windowWidth; x++)
        {
          int px = static_cast<int>(x), py = static_cast<int>(y);
          if (!pass.rect.Contains(px, py) || !clip.Contains(px, py))
            continue;
          // u and v are measured from the pixel centre within the pass rectangle. The first column
          // of a 496-wide rectangle gets u = 0.5 / 496.
          float u = (px + 0.5f - pass.rect.x) / pass.rect.width;
          float v = (py + 0.5f - pass.rect.y) / pass.rect.height;
          BlendOver(out.At(x, y), Sample(*pass.image, u, v, filter));
        }
      }
    }
    return out;
  }

  float ScanlineFactor(float v, float count, float height, float intensity)
  {
    const float pi = 3.14159265358979f;
    // beam is the mean of cos² of the phase over the span of one output row. intensity 0 leaves
    // the pixel unchanged, and intensity 1 multiplies it by beam. When count equals height, the
    // row spans half a period and beam is exactly 0.5. A zero count gives beam 1.
    double theta = v * count * pi, dTheta = count * pi / height;
    double beam = dTheta == 0 ? 1.0
                              : 0.5 + (std::sin(2 * (theta + dTheta / 2)) - std::sin(2 * (theta - dTheta / 2))) /
                                          (4 * dTheta);
    return static_cast<float>(1.0 - intensity * (1.0 - beam));
  }

  std::array<float, 3> CrtColour(std::array<float, 3> c, int mode)
  {
    // Modes 1 to 5 pick row mode - 1 of the matrix table; any other mode returns the colour
    // unchanged and unclamped.
    if (mode <= 0 || mode > 5)
      return c;
    static const double matrices[5][3][3] = {
      { { 1.3272128, -0.38021088, -0.10036077 }, { -0.02418486, 0.95445061, 0.080735855 },
        { -0.023958581, -0.0409736, 1.4076564 } },
      { { 0.9241392, -0.069070138, -0.0084279077 }, { 0.023196243, 0.97292221, 0.014883202 },
        { -0.0054875733, 0.0098220957, 1.3383896 } },
      { { 0.78224909, 0.050616857, 0.01377525 }, { 0.014796895, 0.97417456, 0.022030195 },
        { -0.0013501205, -0.0044076727, 1.348482 } },
      { { 0.93954206, 0.050181355, 0.010276579 }, { 0.017772224, 0.96579283, 0.016434914 },
        { -0.0016215999, -0.0043697497, 1.0059913 } },
      { { 1.0440432, -0.044043209, 1e-16 }, { 0, 1, 0 }, { 0, 0.011793379, 0.98820662 } },
    };
    double lin[3];
    for (int k = 0; k < 3; k++)
    {
      // Input is clamped to 0 to 1 and linearised with a 2.5 power for mode 1, a 2.25 power for
      // mode 2, and the sRGB curve otherwise.
      double v = std::clamp(static_cast<double>(c[k]), 0.0, 1.0);
      if (mode == 1)
        lin[k] = std::pow(v, 2.5);
      else if (mode == 2)
        lin[k] = std::pow(v, 2.25);
      else
        lin[k] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    std::array<float, 3> out;
    for (int row = 0; row < 3; row++)
    {
      const double* m = matrices[mode - 1][row];
      double v = m[0] * lin[0] + m[1] * lin[1] + m[2] * lin[2];
      // Encoded with the sRGB curve. A negative mixed value takes the linear branch and stays
      // negative.
      out[row] = static_cast<float>(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(std::max(v, 0.0), 1 / 2.4) - 0.055);
    }
    return out;
  }

  float GainCompress(float value, float gain)
  {
    value *= gain;
    // Only a gain above 1 compresses. Values above 0.72 approach but never reach 1: 0.5 at gain
    // 1.9 gives 0.95, which becomes 0.72 + 0.23 / 0.51 * 0.28, about 0.846.
    if (gain > 1)
    {
      float over = std::max(value - 0.72f, 0.0f), under = std::min(value, 0.72f);
      value = under + over / (over + 0.28f) * 0.28f;
    }
    return value;
  }

  namespace
  {
    // Returns hole k's offset within a mask cell, in cell units. Type 0 places three holes in a
    // row at -1/3, 0 and 1/3. Type 1 moves the middle hole up or down 0.25 by row parity and the
    // outer holes half as far the other way. Any other type uses a fixed triad.
    std::array<float, 2> Hole(int type, int k, float parity)
    {
      if (type == 0)
        return { (k - 1) * 0.3333f, 0 };
      if (type == 1)
      {
        float stagger = parity < 0.5f ? -0.25f : 0.25f;
        return { (k - 1) * 0.3333f, k == 1 ? stagger : -stagger / 2 };
      }
      static const float triad[3][2] = { { -0.25f, -0.25f }, { 0.25f, -0.25f }, { 0, 0.25f } };
      return { triad[k][0], triad[k][1] };
    }
  }

  Image Post(const Image& in, const PostParams& p)
  {
    // Output has the input's size, with alpha forced to 1. Each pixel goes through colour
    // conversion, then the mask and scanlines when crtMode allows, then glow and gain.
    Image out(in.width, in.height);
    const float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
    auto fetch = [&](float u, float v) { return SampleBilinear(in, u, v); };
    auto luma = [](const Colour& c) { return Luma601(c.r, c.g, c.b); };
    for (uint32_t y = 0; y < in.height; y++)
    {
      for (uint32_t x = 0; x < in.width; x++)
      {
        float v = (y + 0.5f) / h;
        Colour c = in.At(x, y);
        // FXAA is modelled for flat surroundings only, where it returns the centre.
        std::array<float, 3> rgb = CrtColour({ c.r, c.g, c.b }, p.crtColors);
        std::array<float, 3> glow = { 0, 0, 0 };
        if (p.glowStrength > 0 && p.glowLevels > 0)
        {
          // Every level of a flat picture holds the same colour.
          float sum = 0, weights = 0;
          // Every level gets the same weight wgt, so sum / weights equals wgt for any level count,
          // capped at 8. A luma of 0.8 with threshold 50 gives glow of 0.3 times the colour.
          for (int l = 1; l <= std::min(8, p.glowLevels); l++)
          {
            float wgt = std::max(luma(c) - p.glowThreshold / 100.0f, 0.0f);
            sum += wgt / l;
            weights += 1.0f / l;
          }
          for (int k = 0; k < 3; k++)
            glow[k] = (&c.r)[k] * sum / weights;
        }
        if (p.crtMode > 0)
        {
          if (p.crtMode >= 2 && p.maskIntensity > 0)
          {
            // The mask repeats in cells of maskScale pixels, at least 1. subX and subY run from
            // -0.5 to 0.5 inside a cell, and the hole radius grows with the cell centre's luma,
            // from 0.24 to 0.52.
            float scale = std::max(p.maskScale, 1.0f);
            float cellX = (x + 0.5f) / scale, cellY = (y + 0.5f) / scale;
            float ix = std::floor(cellX), iy = std::floor(cellY);
            float subX = cellX - ix - 0.5f, subY = cellY - iy - 0.5f;
            // Mask type 2 doubles vertical distances, so its holes are half as tall.
            float aspectY = p.maskType == 2 ? 2.0f : 1.0f;
            Colour centre = fetch((ix + 0.5f) * scale / w, (iy + 0.5f) * scale / h);
            float l = std::clamp(luma(centre), 0.0f, 1.0f);
            float radius = 0.24f + 0.28f * l;
            float parity = std::fmod(iy, 2.0f);
            for (int k = 0; k < 3; k++)
            {
              std::array<float, 2> hole = Hole(p.maskType, k, parity);
              float dx = subX - hole[0], dy = (subY - hole[1]) * aspectY;
              float coverage = std::clamp((radius - std::sqrt(dx * dx + dy * dy)) / 0.16f + 0.5f, 0.0f, 1.0f);
              // Coverage has a soft edge 0.16 wide. Full coverage keeps the channel, while no
              // coverage at intensity 1 scales it to 0.35.
              rgb[k] *= 1 + (0.35f + 0.65f * coverage - 1) * p.maskIntensity;
            }
          }
          if (p.scanlineIntensity > 0)
          {
            // A scanline count below 1 means 384.
            float count = p.scanlines < 1 ? 384.0f : static_cast<float>(p.scanlines);
            float f = ScanlineFactor(v, count, h, p.scanlineIntensity);
            for (float& k : rgb)
              k *= f;
          }
        }
        // Glow is added after the mask and scanlines, so they do not darken it, and the sum then
        // goes through the gain.
        for (int k = 0; k < 3; k++)
          rgb[k] = GainCompress(rgb[k] + glow[k] * p.glowStrength, p.gain);
        out.At(x, y) = { rgb[0], rgb[1], rgb[2], 1 };
      }
    }
    return out;
  }

  std::vector<Rect> BezelBars(const Rect& clip, uint32_t windowWidth, uint32_t windowHeight)
  {
    int w = static_cast<int>(windowWidth), h = static_cast<int>(windowHeight);
    std::vector<Rect> bars;
    // Bars are pushed top, bottom, left, right. The side bars cover only the clip's rows and are
    // left out when the clip has no rows.
    if (clip.y > 0)
      bars.push_back({ 0, 0, w, clip.y });
    if (clip.y + clip.height < h)
      bars.push_back({ 0, clip.y + clip.height, w, h - clip.y - clip.height });
    if (clip.x > 0 && clip.height > 0)
      bars.push_back({ 0, clip.y, clip.x, clip.height });
    if (clip.x + clip.width < w && clip.height > 0)
      bars.push_back({ clip.x + clip.width, clip.y, w - clip.x - clip.width, clip.height });
    return bars;
  }

  void DrawBezel(Image& picture, const Image& bezel, const std::vector<Rect>& bars, float brightness)
  {
    for (uint32_t y = 0; y < picture.height; y++)
    {
      for (uint32_t x = 0; x < picture.width; x++)
      {
        bool inside = false;
        for (const Rect& bar : bars)
          inside = inside || bar.Contains(static_cast<int>(x), static_cast<int>(y));
        if (!inside)
          continue;
        // The bezel is stretched over the whole picture, but only pixels inside a bar draw it.
        // Brightness scales colour, not alpha, before the bezel is blended over.
        Colour c = SampleBilinear(bezel, (x + 0.5f) / picture.width, (y + 0.5f) / picture.height);
        c.r *= brightness;
        c.g *= brightness;
        c.b *= brightness;
        BlendOver(picture.At(x, y), c);
      }
    }
  }

  void DrawBorder(Image& picture, int width, float brightness)
  {
    int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    // Thickness is capped at half the smaller side, and t 0 or less draws nothing. Border pixels
    // are overwritten with opaque grey rather than blended: a 10 x 6 picture with width 5 gets t 3
    // and is filled entirely.
    int t = std::min(width, std::min(w, h) / 2);
    if (t <= 0)
      return;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (x < t || y < t || x >= w - t || y >= h - t)
          picture.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = { brightness, brightness, brightness, 1 };
  }

  void DrawCrosshair(Image& picture, int player, float cx, float cy, float scale)
  {
    // Player 0 is red and every other player green. Each arm is one triangle from kArms, scaled
    // about the centre and tested at every pixel centre.
    Colour colour = player == 0 ? Colour{ 1, 0, 0, 1 } : Colour{ 0, 1, 0, 1 };
    for (int arm = 0; arm < 4; arm++)
    {
      float v[3][2];
      for (int i = 0; i < 3; i++)
      {
        v[i][0] = cx + kArms[arm * 3 + i][0] * scale;
        v[i][1] = cy + kArms[arm * 3 + i][1] * scale;
      }
      for (uint32_t y = 0; y < picture.height; y++)
        for (uint32_t x = 0; x < picture.width; x++)
          if (InsideTriangle(x + 0.5f, y + 0.5f, v[0], v[1], v[2]))
            BlendOver(picture.At(x, y), colour);
    }
  }

  // True when the pixel centre lies closer than distance to any side of the four arm triangles.
  bool NearCrosshairEdge(int px, int py, float cx, float cy, float scale, float distance)
  {
    for (int arm = 0; arm < 4; arm++)
    {
      float v[3][2];
      for (int i = 0; i < 3; i++)
      {
        v[i][0] = cx + kArms[arm * 3 + i][0] * scale;
        v[i][1] = cy + kArms[arm * 3 + i][1] * scale;
      }
      for (int i = 0; i < 3; i++)
        if (SegmentDistance(px + 0.5f, py + 0.5f, v[i], v[(i + 1) % 3]) < distance)
          return true;
    }
    return false;
  }

  Image Frost(const Image& source, bool lightMode)
  {
    // Levels are half and quarter size, never below 1 x 1, and the result is half size.
    uint32_t hw = std::max(source.width / 2, 1u), hh = std::max(source.height / 2, 1u);
    uint32_t qw = std::max(source.width / 4, 1u), qh = std::max(source.height / 4, 1u);
    Image levelA(hw, hh);
    for (uint32_t y = 0; y < hh; y++)
      for (uint32_t x = 0; x < hw; x++)
        levelA.At(x, y) = SampleBilinear(source, (x + 0.5f) / hw, (y + 0.5f) / hh);
    // Four axis taps weigh 1 and four diagonal taps weigh 2, so dividing by 12 keeps a flat colour
    // unchanged.
    auto twelveTap = [](const Image& src, float u, float v, float tx, float ty) {
      Colour sum;
      const float axis[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
      const float diag[4][2] = { { 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 } };
      for (auto& o : axis)
        sum = Add(sum, SampleBilinear(src, u + o[0] * tx, v + o[1] * ty));
      for (auto& o : diag)
        sum = Add(sum, Scale(SampleBilinear(src, u + o[0] * tx, v + o[1] * ty), 2));
      return Scale(sum, 1.0f / 12);
    };
    Image levelB(qw, qh);
    for (uint32_t y = 0; y < qh; y++)
    {
      for (uint32_t x = 0; x < qw; x++)
      {
        // Offsets of half a levelA texel around the centre. The centre weighs 4 and each diagonal
        // 1, for 8 in all.
        float u = (x + 0.5f) / qw, v = (y + 0.5f) / qh, tx = 0.5f / hw, ty = 0.5f / hh;
        Colour sum = Scale(SampleBilinear(levelA, u, v), 4);
        const float d[4][2] = { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
        for (auto& o : d)
          sum = Add(sum, SampleBilinear(levelA, u + o[0] * tx, v + o[1] * ty));
        levelB.At(x, y) = Scale(sum, 1.0f / 8);
      }
    }
    Image mixed(hw, hh);
    for (uint32_t y = 0; y < hh; y++)
    {
      for (uint32_t x = 0; x < hw; x++)
      {
        Colour up = twelveTap(levelB, (x + 0.5f) / hw, (y + 0.5f) / hh, 1.0f / qw, 1.0f / qh);
        Colour base = levelA.At(x, y);
        // Averages the upsampled quarter level with the half level. Alpha becomes 0.5 + base.a *
        // 0.5, so an opaque source stays at 1.
        mixed.At(x, y) = { up.r * 0.5f + base.r * 0.5f, up.g * 0.5f + base.g * 0.5f, up.b * 0.5f + base.b * 0.5f,
                           0.5f + base.a * 0.5f };
      }
    }
    Image frost(hw, hh);
    for (uint32_t y = 0; y < hh; y++)
    {
      for (uint32_t x = 0; x < hw; x++)
      {
        Colour c = twelveTap(mixed, (x + 0.5f) / hw, (y + 0.5f) / hh, 1.0f / hw, 1.0f / hh);
        float rgb[3] = { c.r, c.g, c.b };
        auto luma = [](const float* k) { return k[0] * 0.2126f + k[1] * 0.7152f + k[2] * 0.0722f; };
        float l = luma(rgb);
        for (float& k : rgb)
          k = l + (k - l) * 1.16f;
        if (lightMode)
        {
          const float warm[3] = { 0.96f, 0.94f, 0.91f };
          for (int k = 0; k < 3; k++)
            rgb[k] = rgb[k] + (warm[k] - rgb[k]) * 0.55f;
          float l2 = luma(rgb);
          for (float& k : rgb)
            k = l2 + (k - l2) * 1.3f;
        }
        else
        {
          float peak = std::max(rgb[0], std::max(rgb[1], rgb[2]));
          if (peak > 0.72f && peak > 0.00001f)
          {
            // Dark mode scales all three channels alike, keeping the hue, so the peak maps to 0.72
            // + excess / (1 + 2.2 * excess). A peak of 1 becomes about 0.893.
            float scale = (0.72f + (peak - 0.72f) / (1 + 2.2f * (peak - 0.72f))) / peak;
            for (float& k : rgb)
              k *= scale;
          }
        }
        // A position-derived value n in 0 to 1 shifts each clamped channel by at most ±1/170 as
        // dither, and the result is clamped to 0 to 1 again.
        float n = 52.982918f * (x * 0.06711056f + y * 0.0058371499f - std::floor(x * 0.06711056f + y * 0.0058371499f));
        n = n - std::floor(n);
        for (float& k : rgb)
          k = std::clamp(std::clamp(k, 0.0f, 1.0f) + (n - 0.5f) * 2 / 170.0f, 0.0f, 1.0f);
        frost.At(x, y) = { rgb[0], rgb[1], rgb[2], 1 };
      }
    }
    return frost;
  }
}
