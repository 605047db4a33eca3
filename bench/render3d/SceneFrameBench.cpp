// One emulated and presented frame of a 3D scene in a 496 x 384 window, as the game
// session draws it: the prepare step (walk, interpolation, draw lists), the compositor's
// frame with the scene recorded into it, and the present, waited for by the next frame.
// The scenes are ChainScenes': the normal scene, the 27,000-viewport chain and the
// 100,000-node sibling chain. Needs a display: run it under Tests/Support/with-display.sh
// (lavapipe there; pin it to two cores with taskset for the figures the README quotes).

#include "ChainScenes.h"
#include "SteadyFrames.h"

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "OSD/PlatformWindow.h"
#include "Render/Vulkan2D.h"
#include "Render/Vulkan3D.h"
#include "Render/VulkanPresenter.h"
#include "Vozar3/TileGen/TileGenBuffer.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  using SceneImage::CImage;

  // Everything one presented frame needs; Open builds it, and SteadyFrames keeps it between calls
  // for the same scene.
  struct SceneContext
  {
    Util::Config::Node config = BuildDefaultSettings();
    PlatformWindow* window = nullptr;
    CVulkanPresenter presenter;
    std::unique_ptr<Vulkan3D::CVulkan2D> render2D;
    std::unique_ptr<Vulkan3D::CVulkan3D> render3D;
    std::unique_ptr<CImage> image = std::make_unique<CImage>();
    // Zeroed 2048 x 2048 words, attached to the 3D renderer as its texture memory.
    std::vector<uint16_t> textureRam = std::vector<uint16_t>(2048 * 2048);

    // Waits for the device to go idle before anything is torn down, so no submitted work still
    // uses the renderers' resources. The renderers go before the presenter they were given, and
    // the window goes last.
    ~SceneContext()
    {
      if (presenter.GetDevice())
        vkDeviceWaitIdle(presenter.GetDevice());
      render3D.reset();
      render2D.reset();
      presenter.Shutdown();
      if (window)
        PlatformWindow::Destroy(window);
    }

    bool Open(void (*build)(CImage&))
    {
      // Video is started only when it is not already up, because each scene's context calls Open
      // again after the previous one was released.
      if (!SDL_WasInit(SDL_INIT_VIDEO) && !PlatformInit(PlatformInitVideo))
        return false;
      PlatformWindowDesc desc;
      desc.title = "render3d_frame_bench";
      desc.width = 496;
      desc.height = 384;
      desc.flags = PlatformWindowVulkan;
      window = PlatformWindow::Create(desc);
      // On failure the half-built context is left to the destructor, which copes with a null
      // window and with renderers never made.
      if (!window || presenter.Init(window, false, false, "", false, "bench") != 0)
        return false;
      build(*image);
      const VkExtent2D extent = presenter.GetExtent();
      // The renderers are sized from the presenter's extent rather than the requested 496 x 384.
      const int w = static_cast<int>(extent.width), h = static_cast<int>(extent.height);
      render2D = std::make_unique<Vulkan3D::CVulkan2D>(config, &presenter);
      render3D = std::make_unique<Vulkan3D::CVulkan3D>(config, "bench", &presenter, render2D.get());
      // UpscaleMode falls back to 2 when the settings lack it.
      if (render2D->Init(0, 0, w, h, w, h, 0, config["UpscaleMode"].ReadAsOr<int>(2)) != 0 || render3D->Init(0, 0, w, h, w, h, 0) != 0)
        return false;
      render2D->AttachLayers(std::make_shared<TileGenBuffer>(), std::make_shared<TileGenBuffer>());
      render3D->AttachMemory(image->low.data(), image->high.data(), image->poly.data(), image->vrom.data(), textureRam.data());
      render3D->SetStepping(image->step);
      return true;
    }

    // PrepareFrame runs before the presenter's BeginFrame, so its cost is counted even when no
    // image is acquired; in that case the frame stops there. The rest draws the 2D bottom layer,
    // the 3D scene, the top layer, then publishes and presents.
    void Frame()
    {
      render3D->PrepareFrame();
      if (!presenter.BeginFrame())
        return;
      render2D->BeginFrame();
      render3D->CollectLineOfSight();
      render2D->DrawBottomLayer();
      render3D->RenderFrameInterpolated(1.0, true);
      render2D->DrawTopLayer();
      render3D->PublishImage();
      render2D->EndFrame();
      presenter.EndFrame();
    }
  };

  void Frames(benchmark::State& state, const char* name, void (*build)(CImage&))
  {
    // The name is the key: the first call for a scene builds and warms up a context, and later
    // calls for it reuse that context.
    SceneContext* context = SteadyFrames::Get<SceneContext>(
      name,
      [&]() -> std::unique_ptr<SceneContext> {
        auto made = std::make_unique<SceneContext>();
        // A failed Open yields null, so the context is destroyed at once and nothing is kept.
        return made->Open(build) ? std::move(made) : nullptr;
      },
      [](SceneContext& made) { made.Frame(); });
    if (!context)
    {
      state.SkipWithError("no display or the renderers could not start");
      return;
    }
    for (auto _ : state)
      context->Frame();
    // Read after the loop from the last frame drawn.
    state.counters["viewports"] = static_cast<double>(context->render3D->Walker().currentViewports.size());
    state.counters["draws"] = context->render3D->DrawCount();
  }

  void BM_NormalSceneFrame(benchmark::State& state) { Frames(state, "normal", ChainScenes::Normal); }
  void BM_ViewportChainFrame(benchmark::State& state) { Frames(state, "viewport chain", ChainScenes::ViewportChain); }
  void BM_SiblingChainFrame(benchmark::State& state) { Frames(state, "sibling chain", ChainScenes::SiblingChain); }
}

// Real time is measured because waiting for the present does not show up as CPU time.
BENCHMARK(BM_NormalSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ViewportChainFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SiblingChainFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The last kept context is destroyed here, while the device and the platform still exist, before
  // PlatformShutdown.
  SteadyFrames::Release();
  PlatformShutdown();
  return 0;
}
