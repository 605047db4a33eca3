/*
 * Turns a mapped swapchain copy of 4-byte pixels into RGB and writes it as a PNG, either whole as
 * a screenshot or as a cropped, scaled 4:3 thumbnail for a save. ComputeThumbnailCrop gives the
 * crop that ScaleToRgb samples. Each job's Run allocates the RGB buffer, converts into it, writes
 * the file through WritePngRgb8 and, as its last step, clears the presenter's writer-busy flag.
 * ChooseScreenshotTarget keeps a screenshot from writing over a file that already exists.
 */
#include "Render/CaptureJobs.h"

#include "Core/Logger.h"
#include "Render/Image/ImageCodecs.h"
#include "Render/VulkanPresenter.h"

#include <cstdio>
#include <vector>

ThumbnailCrop ComputeThumbnailCrop(uint32_t width, uint32_t height)
{
  // Starts as the whole frame; an exact 4:3 frame takes neither branch and keeps it.
  ThumbnailCrop crop {0, 0, width, height};
  const uint64_t w3 = 3ull * width;
  const uint64_t h4 = 4ull * height;
  // Compares 3w with 4h in 64 bits so the products cannot wrap. For 1920x1080, 5760 > 4320, so the
  // width becomes 1440 and x becomes 240. For 640x960 the height becomes 480 and y becomes 240.
  if (w3 > h4)
  {
    crop.width = static_cast<uint32_t>(h4 / 3);
    crop.x = (width - crop.width) / 2;
  }
  else if (w3 < h4)
  {
    crop.height = static_cast<uint32_t>((3ull * width) / 4);
    crop.y = (height - crop.height) / 2;
  }
  return crop;
}

void ScaleToRgb(const uint8_t* pixels, uint32_t sourceWidth, const ThumbnailCrop& crop, uint32_t outputWidth, uint32_t outputHeight,
                bool blueFirst, uint8_t* rgb)
{
  const int red = blueFirst ? 2 : 0;
  const int blue = blueFirst ? 0 : 2;
  for (uint32_t i = 0; i < outputHeight; ++i)
  {
    // Nearest neighbour, rounded down: row i reads source row crop.y + i*crop.height/outputHeight,
    // so a crop of 1080 rows scaled to 270 steps four source rows per output row.
    const uint32_t sourceRow = crop.y + (i * crop.height) / outputHeight;
    for (uint32_t j = 0; j < outputWidth; ++j)
    {
      const uint32_t sourceColumn = crop.x + (j * crop.width) / outputWidth;
      const uint8_t* source = pixels + (static_cast<size_t>(sourceRow) * sourceWidth + sourceColumn) * 4;
      uint8_t* target = rgb + (static_cast<size_t>(i) * outputWidth + j) * 3;
      target[0] = source[red];
      target[1] = source[1];
      target[2] = source[blue];
    }
  }
}

namespace
{
  bool Readable(const std::string& path)
  {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
      return false;
    std::fclose(file);
    return true;
  }
}

std::string ChooseScreenshotTarget(const std::string& path)
{
  if (!Readable(path))
    return path;
  // Drops the last four characters, the extension, so shot.png tries shot_2.png, then shot_3.png
  // and so on; a path under five characters keeps all of them.
  const std::string base = path.size() < 5 ? path : path.substr(0, path.size() - 4);
  for (int n = 2; n <= 9999; ++n)
  {
    std::string candidate = base + "_" + std::to_string(n) + ".png";
    if (!Readable(candidate))
      return candidate;
  }
  // When every name up to _9999 exists, the original path is written over.
  return path;
}

void SaveThumbnailJob::Run()
{
  std::vector<uint8_t> rgb(static_cast<size_t>(outputWidth) * outputHeight * 3);
  ScaleToRgb(pixels, sourceWidth, ThumbnailCrop {cropX, cropY, cropWidth, cropHeight}, outputWidth, outputHeight, blueFirst, rgb.data());
  // The file appears only whole, which is what the waiting save looks for. It is a staging
  // file of the save, not the user's: the save goes on without it and reports its own file.
  std::string reason;
  if (WritePngRgb8(path, rgb.data(), static_cast<int>(outputWidth), static_cast<int>(outputHeight), &reason))
    LogInfo("Vulkan: the save thumbnail could not be written (%s); the save goes on without it.", reason.c_str());
  // The flag is cleared last, after every read of the staging pixels and after the file write.
  presenter->m_writerBusy.exchange(false);
}

void ScreenshotJob::Run()
{
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // A crop of the full frame at the same size puts each sample on its own pixel, so this call only
  // reorders the channels.
  ScaleToRgb(pixels, width, ThumbnailCrop {0, 0, width, height}, width, height, blueFirst, rgb.data());
  const std::string target = ChooseScreenshotTarget(path);
  std::string reason;
  // A true result from WritePngRgb8 is treated as failure, as in the thumbnail job.
  const bool failed = WritePngRgb8(target, rgb.data(), static_cast<int>(width), static_cast<int>(height), &reason);
  if (!failed)
    LogInfo("Vulkan: screenshot written to %s.", target.c_str());
  // The report says what went wrong (once); without one, this is the only word of it.
  if (report)
    report(target, !failed, reason);
  else if (failed)
    LogError("Screenshot not created: %s: %s.", target.c_str(), reason.c_str());
  presenter->m_writerBusy.exchange(false);
}
