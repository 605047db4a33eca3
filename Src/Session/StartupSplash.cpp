/*
 * Builds and shows the start-up splash window. ComputeSplashGeometry sizes a square, or the whole
 * monitor, from the owner window's display. The artwork compiled into the program is decoded from
 * WebP, scaled to fit, and centred on a canvas filled with the mean of its four corners.
 * DrawSplashCaption then draws two text lines near the bottom with FreeType, and
 * PlatformShowSplashWindow shows the finished canvas. ShowStartupSplash, CloseStartupSplash and
 * StartupSplashShown share the one window handle in s_splash.
 */
#include "Session/StartupSplash.h"

#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <string>

// The artwork compiled into the program (SplashArtworkData.cpp, made by the build).
extern const unsigned char kSplashArtwork[];
extern const unsigned long kSplashArtworkSize;

namespace
{
  // The one splash window; null while none is shown.
  PlatformSplashWindow* s_splash = nullptr;
  constexpr const char* kCaptionFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  constexpr const char* kUpperLine = "Kestrel  -  an emulator of the Vozar 3 arcade board";
  constexpr const char* kLowerLine = "Kestrel project  |  for ROM sets you own; free software";

  // Pixels run row by row as 0xAARRGGBB, width*height entries once ComposeCanvas has filled them,
  // and empty before that.
  struct Canvas
  {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };

  // Mixes rgb over the pixel by coverage out of 255 and forces alpha opaque; a point outside the
  // canvas, or coverage 0, changes nothing. Example: under 0, over 200, coverage 128 gives
  // 200*128/255 = 100.
  void BlendPixel(Canvas& canvas, int x, int y, uint32_t rgb, unsigned coverage)
  {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || coverage == 0)
      return;
    uint32_t& p = canvas.pixels[size_t(y) * size_t(canvas.width) + size_t(x)];
    auto mix = [coverage](unsigned under, unsigned over) { return (over * coverage + under * (255 - coverage)) / 255; };
    const unsigned r = mix((p >> 16) & 0xFF, (rgb >> 16) & 0xFF), g = mix((p >> 8) & 0xFF, (rgb >> 8) & 0xFF),
                   b = mix(p & 0xFF, rgb & 0xFF);
    p = 0xFF000000u | (r << 16) | (g << 8) | b;
  }

  // One line, centred between left and right, its descent ending at bottom.
  void DrawLine(FT_Face face, Canvas& canvas, const std::string& text, int left, int right, int bottom, uint32_t rgb)
  {
    // The first pass only measures the line. Advances are 26.6 fixed point, so >>6 gives whole
    // pixels, and a character that fails to load adds nothing.
    int width = 0;
    for (unsigned char c : text)
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
        width += int(face->glyph->advance.x >> 6);
    // A line wider than the span gets a negative slack and starts left of left; BlendPixel drops
    // whatever falls off the canvas.
    int penX = left + (right - left - width) / 2;
    // The descender is negative, so the baseline sits above bottom by the font's descent.
    const int baseline = bottom + int(face->size->metrics.descender >> 6);
    for (unsigned char c : text)
    {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
        continue;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      // bitmap_top counts upward from the baseline while rows run downward, hence the subtraction.
      const int x0 = penX + face->glyph->bitmap_left, y0 = baseline - face->glyph->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned col = 0; col < bitmap.width; ++col)
          BlendPixel(canvas, x0 + int(col), y0 + int(row), rgb, bitmap.buffer[row * unsigned(bitmap.pitch) + col]);
      penX += int(face->glyph->advance.x >> 6);
    }
  }

  // No font, no caption: the canvas is used as it is.
  void DrawSplashCaption(Canvas& canvas, int sideLength)
  {
    // Same formulas as ComputeSplashGeometry's lineHeight and margin: a 1000-pixel side gives a
    // 20-pixel line and a 35-pixel margin.
    const int line = std::max(13, sideLength / 48), margin = std::max(16, sideLength / 28);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
      return;
    FT_Face face = nullptr;
    if (FT_New_Face(library, kCaptionFont, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, FT_UInt(line)) == 0)
    {
      const int w = canvas.width, h = canvas.height;
      DrawLine(face, canvas, kLowerLine, margin, w - margin, h - margin, 0xA4A6B2);
      // The upper line's bottom sits two line heights above the lower line's bottom.
      DrawLine(face, canvas, kUpperLine, margin, w - margin, h - 2 * line - margin, 0xD0D2DA);
    }
    // A failed FT_New_Face leaves face null; the library is released in every case.
    if (face)
      FT_Done_Face(face);
    FT_Done_FreeType(library);
  }

  bool ComposeCanvas(const std::vector<uint8_t>& artwork, Canvas& canvas)
  {
    int imageWidth = 0, imageHeight = 0;
    // WebPDecodeBGRA yields the bytes B, G, R, A, which on a little-endian host read as
    // 0xAARRGGBB, the layout BlendPixel and the canvas use.
    uint8_t* decoded = WebPDecodeBGRA(artwork.data(), artwork.size(), &imageWidth, &imageHeight);
    if (!decoded)
      return false;
    if (imageWidth < 1 || imageHeight < 1)
    {
      WebPFree(decoded);
      return false;
    }
    std::vector<uint32_t> image(size_t(imageWidth) * size_t(imageHeight));
    std::copy_n(reinterpret_cast<const uint32_t*>(decoded), image.size(), image.begin());
    WebPFree(decoded);

    // The single factor that fits the whole image in the canvas. Example: a 1024x1024 image on a
    // 700x700 canvas gives s = 0.684 and a 700x700 target.
    const double s = std::min(double(canvas.height) / imageHeight, double(canvas.width) / imageWidth);
    const int targetWidth = std::max(1, int(std::floor(imageWidth * s + 0.5)));
    const int targetHeight = std::max(1, int(std::floor(imageHeight * s + 0.5)));
    std::vector<uint32_t> scaled = image;
    int scaledWidth = imageWidth, scaledHeight = imageHeight;
    // If the platform scaler fails, the unscaled image is kept, and it is used only when it
    // already fits the canvas.
    if (targetWidth != imageWidth || targetHeight != imageHeight)
    {
      std::vector<uint32_t> resized(size_t(targetWidth) * size_t(targetHeight));
      if (PlatformScaleArgb(image.data(), imageWidth, imageHeight, resized.data(), targetWidth, targetHeight))
      {
        scaled = std::move(resized);
        scaledWidth = targetWidth;
        scaledHeight = targetHeight;
      }
    }
    if (scaledWidth > canvas.width || scaledHeight > canvas.height)
      return false;

    // The background is the channel-wise mean of the four corner pixels (the sum shifted right by
    // 2), so the margins beside an image of another aspect take on the colour of its corners.
    const uint32_t corners[] = { scaled.front(), scaled[size_t(scaledWidth - 1)], scaled[size_t(scaledHeight - 1) * size_t(scaledWidth)],
                                 scaled.back() };
    unsigned r = 0, g = 0, b = 0;
    for (uint32_t c : corners)
    {
      r += (c >> 16) & 0xFF;
      g += (c >> 8) & 0xFF;
      b += c & 0xFF;
    }
    const uint32_t background = 0xFF000000u | ((r >> 2) << 16) | ((g >> 2) << 8) | (b >> 2);
    canvas.pixels.assign(size_t(canvas.width) * size_t(canvas.height), background);
    // Centred on the canvas, with each pixel's alpha byte forced opaque.
    const int left = (canvas.width - scaledWidth) / 2, top = (canvas.height - scaledHeight) / 2;
    for (int y = 0; y < scaledHeight; ++y)
      for (int x = 0; x < scaledWidth; ++x)
        canvas.pixels[size_t(top + y) * size_t(canvas.width) + size_t(left + x)] =
          scaled[size_t(y) * size_t(scaledWidth) + size_t(x)] | 0xFF000000u;
    return true;
  }
}

// side is 62% of the work area's shorter edge, capped at 2048. Example: a 1920x1040 work area
// gives 1040*0.62 = 644. An empty work area or a side under 240 leaves ok false.
SplashGeometry ComputeSplashGeometry(int workX, int workY, int workWidth, int workHeight, int monitorX, int monitorY,
                                     int monitorWidth, int monitorHeight, bool coverMonitor)
{
  SplashGeometry g;
  if (workWidth <= 0 || workHeight <= 0)
    return g;
  g.side = std::min(int(std::min(workWidth, workHeight) * 0.62), 2048);
  if (g.side < 240)
    return g;
  // Covering the monitor takes the whole monitor rectangle, panels included; side still comes from
  // the work area and then sizes only the caption.
  if (coverMonitor)
  {
    if (monitorWidth <= 0 || monitorHeight <= 0)
      return g;
    g.x = monitorX;
    g.y = monitorY;
    g.width = monitorWidth;
    g.height = monitorHeight;
  }
  else
  {
    g.x = workX + (workWidth - g.side) / 2;
    g.y = workY + (workHeight - g.side) / 2;
    g.width = g.height = g.side;
  }
  g.lineHeight = std::max(13, g.side / 48);
  g.margin = std::max(16, g.side / 28);
  g.ok = true;
  return g;
}

// Copies the compiled-in artwork bytes into a vector; an empty resource yields an empty vector,
// with an error logged.
std::vector<uint8_t> LoadSplashArtwork()
{
  if (kSplashArtworkSize == 0)
  {
    LogError("Splash: the artwork resource is empty.");
    return {};
  }
  return std::vector<uint8_t>(kSplashArtwork, kSplashArtwork + kSplashArtworkSize);
}

bool ShowStartupSplash(PlatformWindow& owner, bool coverMonitor)
{
  // Only one splash exists at a time; a second call reports success without creating a window.
  if (s_splash)
    return true;
  if (!PlatformWindow::IsValid(&owner))
    return false;
  const uint32_t displayId = PlatformWindow::DisplayId(&owner);
  PlatformDisplay display;
  bool found = false;
  // Looks for the display the owner window is on, and falls back to display 0 when none matches.
  for (int i = 0, n = PlatformDisplayCount(); i < n && !found; ++i)
    found = PlatformGetDisplayInfo(i, display) && display.id == displayId;
  if (!found && !PlatformGetDisplayInfo(0, display))
    return false;
  const SplashGeometry g = ComputeSplashGeometry(display.usableX, display.usableY, display.usableWidth, display.usableHeight,
                                                 display.x, display.y, display.width, display.height, coverMonitor);
  if (!g.ok)
    return false;
  LogInfo("Splash: %dx%d at (%d,%d) in work area (%d,%d %dx%d)%s.", g.width, g.height, g.x, g.y, display.usableX,
          display.usableY, display.usableWidth, display.usableHeight, coverMonitor ? ", covering the monitor" : "");
  const std::vector<uint8_t> artwork = LoadSplashArtwork();
  if (artwork.empty())
    return false;
  Canvas canvas;
  canvas.width = g.width;
  canvas.height = g.height;
  if (!ComposeCanvas(artwork, canvas))
  {
    LogError("Splash: the artwork could not be decoded; the window will be shown empty instead.");
    return false;
  }
  DrawSplashCaption(canvas, g.side);
  s_splash = PlatformShowSplashWindow(g.x, g.y, g.width, g.height, canvas.pixels.data());
  if (!s_splash)
  {
    LogError("Splash: the splash window could not be created.");
    return false;
  }
  return true;
}

// s_splash is cleared whether or not a splash was shown; with none shown,
// PlatformCloseSplashWindow receives null.
void CloseStartupSplash()
{
  PlatformCloseSplashWindow(s_splash);
  s_splash = nullptr;
}

bool StartupSplashShown()
{
  return s_splash != nullptr;
}
