// One cover decode per iteration: a 1000 x 1400 lossy WebP reduced to 384 wide, measured
// against libwebp decoding the same bytes straight to 384 wide by itself. The two run in
// turns within every iteration, so a busy machine slows both alike: the counter
// "vs_libwebp" (the cover decode's time over libwebp's) is the figure that carries from
// one machine to another, where the times alone do not.

#include "GUI/GuiImageDecode.h"

#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
constexpr int kCoverWidth = 1000;
constexpr int kCoverHeight = 1400;
constexpr int kShownWidth = 384;

std::vector<uint8_t> CoverBytes()
{
  std::vector<uint8_t> rgb(static_cast<size_t>(kCoverWidth) * kCoverHeight * 3);
  for (int y = 0; y < kCoverHeight; ++y)
    for (int x = 0; x < kCoverWidth; ++x)
    {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kCoverWidth + x) * 3];
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 6);
      p[2] = static_cast<uint8_t>((x * y) >> 8);
    }
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeRGB(rgb.data(), kCoverWidth, kCoverHeight, kCoverWidth * 3, 80.0f, &encoded);
  std::vector<uint8_t> bytes(encoded, encoded + size);
  WebPFree(encoded);
  return bytes;
}

// libwebp on its own: the picture's bytes straight to the shown size, into its own buffer.
bool LibwebpScaledDecode(const std::vector<uint8_t>& bytes)
{
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return false;
  config.options.use_scaling = 1;
  config.options.scaled_width = kShownWidth;
  config.options.scaled_height = ScaledHeight(kCoverWidth, kCoverHeight, kShownWidth);
  config.output.colorspace = MODE_RGBA;
  const bool ok = WebPDecode(bytes.data(), bytes.size(), &config) == VP8_STATUS_OK;
  benchmark::DoNotOptimize(config.output.u.RGBA.rgba);
  WebPFreeDecBuffer(&config.output);
  return ok;
}

class CCoverFile
{
public:
  CCoverFile()
    : bytes(CoverBytes()),
      path(std::filesystem::temp_directory_path() / ("kestrel-bench-cover-" + std::to_string(getpid()) + ".webp"))
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~CCoverFile() { std::filesystem::remove(path); }
  CCoverFile(const CCoverFile&) = delete;
  CCoverFile& operator=(const CCoverFile&) = delete;

  const std::vector<uint8_t> bytes;
  const std::filesystem::path path;
};
} // namespace

static void BM_DecodeCover(benchmark::State& state)
{
  using Clock = std::chrono::steady_clock;
  const CCoverFile cover;
  std::vector<uint8_t> image;
  int width = 0;
  int height = 0;
  Clock::duration ours {};
  Clock::duration libwebps {};
  bool libwebpFirst = false;
  for (auto _ : state)
  {
    // Each goes first in every other iteration, so neither always meets the caches the
    // other warmed.
    libwebpFirst = !libwebpFirst;
    Clock::duration reference {};
    if (libwebpFirst)
    {
      const Clock::time_point start = Clock::now();
      if (!LibwebpScaledDecode(cover.bytes))
        state.SkipWithError("libwebp did not decode the cover");
      reference = Clock::now() - start;
    }
    const Clock::time_point start = Clock::now();
    if (!DecodeImageFile(cover.path, kShownWidth, image, width, height))
      state.SkipWithError("the cover did not decode");
    benchmark::DoNotOptimize(image.data());
    const Clock::duration decode = Clock::now() - start;
    if (!libwebpFirst)
    {
      const Clock::time_point referenceStart = Clock::now();
      if (!LibwebpScaledDecode(cover.bytes))
        state.SkipWithError("libwebp did not decode the cover");
      reference = Clock::now() - referenceStart;
    }
    state.SetIterationTime(std::chrono::duration<double>(decode).count());
    ours += decode;
    libwebps += reference;
  }
  if (state.iterations() > 0 && libwebps.count() > 0)
  {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["libwebp_ms"] = std::chrono::duration<double, std::milli>(libwebps).count() / iterations;
    state.counters["vs_libwebp"] =
      std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(libwebps).count();
  }
}
BENCHMARK(BM_DecodeCover)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference alone, for its own line in the table.
static void BM_DecodeCoverLibwebp(benchmark::State& state)
{
  const std::vector<uint8_t> bytes = CoverBytes();
  for (auto _ : state)
    if (!LibwebpScaledDecode(bytes))
      state.SkipWithError("libwebp did not decode the cover");
}
BENCHMARK(BM_DecodeCoverLibwebp)->Unit(benchmark::kMillisecond);
