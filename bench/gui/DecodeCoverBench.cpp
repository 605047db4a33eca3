// One cover decode per iteration: a 1000 x 1400 lossy WebP reduced to 384 wide.

#include "GUI/GuiImageDecode.h"

#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

static void BM_DecodeCover(benchmark::State& state)
{
  const int w = 1000;
  const int h = 1400;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 6);
      p[2] = static_cast<uint8_t>((x * y) >> 8);
    }
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeRGB(rgb.data(), w, h, w * 3, 80.0f, &encoded);
  const std::filesystem::path path =
    std::filesystem::temp_directory_path() / ("kestrel-bench-cover-" + std::to_string(getpid()) + ".webp");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(encoded), static_cast<std::streamsize>(size));
  }
  WebPFree(encoded);
  std::vector<uint8_t> image;
  int width = 0;
  int height = 0;
  for (auto _ : state)
  {
    if (!DecodeImageFile(path, 384, image, width, height))
      state.SkipWithError("the cover did not decode");
    benchmark::DoNotOptimize(image.data());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_DecodeCover)->Unit(benchmark::kMillisecond);
