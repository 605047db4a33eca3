#pragma once
// The work handed to the capture writer thread: the mapped staging copy of a swapchain
// image turned into a PNG file. Each job belongs to its thread and ends by clearing the
// presenter's writer-busy flag.

#include <cstdint>
#include <string>

class CVulkanPresenter;

struct ScreenshotJob
{
  CVulkanPresenter* presenter = nullptr;
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string path;
  bool blueFirst = false;
  // Told the file's final name, whether it was written, and why not.
  void (*report)(const std::string& path, bool written, const std::string& reason) = nullptr;

  void Run();
};

struct SaveThumbnailJob
{
  CVulkanPresenter* presenter = nullptr;
  const uint8_t* pixels = nullptr;
  uint32_t sourceWidth = 0;
  uint32_t cropX = 0;
  uint32_t cropY = 0;
  uint32_t cropWidth = 0;
  uint32_t cropHeight = 0;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  std::string path;
  bool blueFirst = false;

  void Run();
};

// The largest centred 4:3 rectangle of a width x height frame.
struct ThumbnailCrop
{
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
ThumbnailCrop ComputeThumbnailCrop(uint32_t width, uint32_t height);

// Byte rows of width x 4 in the swapchain's order to RGB; the save thumbnail's nearest
// neighbour scaling of a crop (the whole image with the crop of the full frame).
void ScaleToRgb(const uint8_t* pixels, uint32_t sourceWidth, const ThumbnailCrop& crop, uint32_t outputWidth,
                uint32_t outputHeight, bool blueFirst, uint8_t* rgb);

// The screenshot's file: the path, or base_N.png for the first N from 2 whose file does
// not exist yet.
std::string ChooseScreenshotTarget(const std::string& path);
