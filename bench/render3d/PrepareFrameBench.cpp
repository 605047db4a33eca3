// Preparing one emulated frame of the 3D scene: the walk, the interpolation and the draw
// lists, without a window or device. The scene comes from KESTREL_BENCH_SCENE (a kscene
// file, in its state after the last record) or is one of ChainScenes': the normal scene
// (about 1,000 nodes reaching 1,024 instances of 32 static VROM models of 16 quads each,
// and a polygon-RAM model of 16,384 quads), the 27,000-viewport chain and the
// 100,000-node sibling chain.

#include "Render/Scene/FrameInterpolation.h"
#include "Render/Scene/SceneDrawLists.h"
#include "Render/Scene/SceneWalker.h"
#include "ChainScenes.h"
#include "SceneFile.h"
#include "SceneImage.h"

#include "Core/Config.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
  using SceneImage::CImage;

  bool LoadScene(const char* path, CImage& image)
  {
    std::vector<SceneFile::Frame> frames;
    std::string error;
    if (!SceneFile::Load(path, frames, error))
    {
      fprintf(stderr, "render3d_bench: %s\n", error.c_str());
      return false;
    }
    for (const SceneFile::Frame& frame : frames)
      for (const SceneFile::Record& r : frame)
      {
        switch (r.type)
        {
        case SceneFile::kCullingRam:
          std::copy(r.words.begin(), r.words.end(), image.At(r.address));
          break;
        case SceneFile::kPolygonRam:
          std::copy(r.words.begin(), r.words.end(), &image.poly[r.address]);
          break;
        case SceneFile::kVrom:
          std::copy(r.words.begin(), r.words.end(), &image.vrom[r.address]);
          break;
        case SceneFile::kStep:
          image.step = static_cast<int>(r.words[0]);
          break;
        default:
          break;
        }
      }
    return true;
  }

  void PrepareFrames(benchmark::State& state, void (*build)(CImage&))
  {
    auto image = std::make_unique<CImage>();
    if (const char* path = std::getenv("KESTREL_BENCH_SCENE"))
    {
      if (!LoadScene(path, *image))
      {
        state.SkipWithError("the scene file could not be read");
        return;
      }
    }
    else
      build(*image);
    Vulkan3D::CSceneWalker walker;
    walker.SetStep(image->step);
    walker.AttachMemory(image->low.data(), image->high.data(), image->poly.data(), image->vrom.data());
    Vulkan3D::CFrameInterpolator interpolator;
    Vulkan3D::CSceneDrawLists lists;
    Util::Config::Node config("Global");
    uint64_t collapsed = 0;
    for (auto _ : state)
    {
      walker.BeginFrame();
      walker.SetCulling(1.35f, 0.45f);
      walker.Refresh();
      interpolator.InterpolateFrame(walker, config);
      lists.Build(walker.currentViewports, nullptr, false, collapsed);
      benchmark::DoNotOptimize(lists.DrawCount());
    }
    state.counters["draws"] = lists.DrawCount();
    state.counters["models"] = static_cast<double>(walker.currentViewports.empty() ? 0 : walker.currentViewports[0].models.size());
    state.counters["viewports"] = static_cast<double>(walker.currentViewports.size());
  }
  void BM_PrepareFrame(benchmark::State& state) { PrepareFrames(state, ChainScenes::Normal); }
  void BM_PrepareViewportChain(benchmark::State& state) { PrepareFrames(state, ChainScenes::ViewportChain); }
  void BM_PrepareSiblingChain(benchmark::State& state) { PrepareFrames(state, ChainScenes::SiblingChain); }
  BENCHMARK(BM_PrepareFrame)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_PrepareViewportChain)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_PrepareSiblingChain)->Unit(benchmark::kMillisecond);
}
