// Preparing one emulated frame of the 3D scene: the walk, the interpolation and the draw
// lists, without a window or device. The scene comes from KESTREL_BENCH_SCENE (a kscene
// file, in its state after the last record) or is built here: about 1,000 nodes reaching
// 1,024 instances of 32 static VROM models of 16 quads each, and a polygon-RAM model of
// 16,384 quads.

#include "Render/FrameInterpolation.h"
#include "Render/SceneDrawLists.h"
#include "Render/SceneWalker.h"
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

  void BuildOwnScene(CImage& image)
  {
    constexpr uint32_t kMatrices = 0x800100, kLod = 0x800200;
    image.IdentityMatrix(kMatrices, 0);
    image.LodEntry(kLod, 0);
    SceneImage::ViewportDesc vp;
    vp.root = 0x1000;
    vp.matrixBase = kMatrices;
    vp.lodBase = kLod;
    image.Viewport(0x800000, vp);

    // Root: a pointer list of 32 group nodes; its sibling draws the polygon-RAM model.
    SceneImage::NodeDesc root;
    root.child = 0x2000 | 0x4000000;
    root.sibling = 0x1010;
    image.Node(0x1000, root);
    SceneImage::NodeDesc big;
    big.child = 0x10000 | 0x1000000;
    image.Node(0x1010, big);
    for (uint32_t g = 0; g < 32; g++)
    {
      const uint32_t group = 0x3000 + g * 0x10, list = 0x8000 + g * 0x20;
      *image.At(0x2000 + g) = group | (g == 31 ? 0x2000000 : 0);
      SceneImage::NodeDesc n;
      n.translate = true;
      n.tx = 40.0f + static_cast<float>(g);
      n.child = list | 0x4000000;
      image.Node(group, n);
      for (uint32_t i = 0; i < 32; i++)
      {
        const uint32_t leaf = 0x10000 + (g * 32 + i) * 0x10;
        *image.At(list + i) = leaf | (i == 31 ? 0x2000000 : 0);
        SceneImage::NodeDesc l;
        l.translate = true;
        l.ty = static_cast<float>(i) - 16.0f;
        l.child = (0x100000 + i * 0x200) | 0x1000000;
        image.Node(leaf, l);
      }
    }
    for (uint32_t m = 0; m < 32; m++)
    {
      uint32_t a = 0x100000 + m * 0x200;
      for (uint32_t q = 0; q < 16; q++)
      {
        auto quad = CImage::FacingQuad(0, static_cast<float>(q) * 0.1f, static_cast<float>(q) * 0.1f + 0.1f, -0.5f, 0.5f,
                                       0x102030 * (m + 1));
        quad.last = q == 15;
        a = image.Quad(a, quad);
      }
    }
    uint32_t a = 0x10000;
    for (uint32_t q = 0; q < 16384; q++)
    {
      auto quad = CImage::FacingQuad(60, static_cast<float>(q % 128) * 0.1f - 6.4f, static_cast<float>(q % 128) * 0.1f - 6.3f,
                                     static_cast<float>(q / 128) * 0.05f - 3.2f, static_cast<float>(q / 128) * 0.05f - 3.15f,
                                     0x808080);
      quad.last = q == 16383;
      a = image.Quad(a, quad);
    }
  }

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

  void BM_PrepareFrame(benchmark::State& state)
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
      BuildOwnScene(*image);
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
  }
  BENCHMARK(BM_PrepareFrame)->Unit(benchmark::kMillisecond);
}
