// kscene: plays a scene file into the Real3D memories frame by frame, draws it through the
// 3D renderer and the compositor in a 496 x 384 window as the game session does, and
// writes the last frame as a PNG. A test harness.
//
// Several runs can share one process, window and Vulkan device: the command lines of the
// runs are separated by "--next", and each run builds its own renderers and Real3D from its
// own settings (the first run's settings start the window and the device). Starting the
// device costs more than most scenes, so the tests batch their scenes this way.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Render/Vulkan2D.h"
#include "Render/Vulkan3D.h"
#include "Render/VulkanPresenter.h"
#include "SceneFile.h"
#include "Vozar3/Real3D/Real3D.h"
#include "Vozar3/TileGen/TileGenBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
  struct Options
  {
    std::string scene, out, game = "kscene";
    long repeat = 0;
    double alpha = 1.0;
    std::vector<std::string> settings;
  };

  int Usage()
  {
    fprintf(stderr, "Usage: kscene SCENE.bin OUT.png [--repeat N] [--alpha A] [--game NAME] [--set KEY=VALUE]... "
                    "[--next SCENE.bin OUT.png [options]]...\n");
    return 2;
  }

  bool ParseArgs(const std::vector<std::string>& args, Options& o)
  {
    std::vector<std::string> positional;
    const size_t argc = args.size();
    for (size_t i = 0; i < argc; i++)
    {
      const std::string& arg = args[i];
      auto value = [&](std::string& out) {
        if (i + 1 >= argc)
          return false;
        out = args[++i];
        return true;
      };
      std::string v;
      char* end = nullptr;
      if (arg == "--repeat")
      {
        if (!value(v))
          return false;
        o.repeat = strtol(v.c_str(), &end, 10);
        if (*end || v.empty() || o.repeat < 0)
          return false;
      }
      else if (arg == "--alpha")
      {
        if (!value(v))
          return false;
        o.alpha = strtod(v.c_str(), &end);
        if (*end || v.empty() || o.alpha < 0.0 || o.alpha > 1.0)
          return false;
      }
      else if (arg == "--game")
      {
        if (!value(o.game))
          return false;
      }
      else if (arg == "--set")
      {
        if (!value(v) || v.find('=') == std::string::npos || v.find('=') == 0)
          return false;
        o.settings.push_back(v);
      }
      else if (arg.size() > 1 && arg[0] == '-')
        return false;
      else
        positional.push_back(arg);
    }
    if (positional.size() != 2)
      return false;
    o.scene = positional[0];
    o.out = positional[1];
    return true;
  }

  uint32_t Bits(float f)
  {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }

  void Apply(const SceneFile::Record& r, CReal3D& real3D, Vulkan3D::CVulkan3D& render3D, bool& blockCulling)
  {
    switch (r.type)
    {
    case SceneFile::kCullingRam:
      for (size_t i = 0; i < r.words.size(); i++)
      {
        const uint32_t a = r.address + static_cast<uint32_t>(i);
        if (a >= 0x800000)
          real3D.WriteHighCullingRAM((a & 0x3FFFF) * 4, r.words[i]);
        else
          real3D.WriteLowCullingRAM(a * 4, r.words[i]);
      }
      break;
    case SceneFile::kPolygonRam:
      for (size_t i = 0; i < r.words.size(); i++)
        real3D.WritePolygonRAM((r.address + static_cast<uint32_t>(i)) * 4, r.words[i]);
      break;
    case SceneFile::kTextureUpload:
      real3D.UploadTexture(r.address, r.words.data(), r.words.size());
      break;
    case SceneFile::kStep:
      real3D.SetStepping(r.words[0]);
      break;
    case SceneFile::kBlockCulling:
      blockCulling = r.words[0] != 0;
      break;
    case SceneFile::kNodeFlag:
      render3D.SetNodeFlag(r.words[0] != 0);
      break;
    default:
      break;
    }
  }
}

namespace
{
  Util::Config::Node BuildConfig(const Options& o)
  {
    Util::Config::Node config = BuildDefaultSettings();
    config.StoreAt<std::string>("LogOutput", "stdout");
    config.StoreAt<std::string>("LogLevel", "info");
    for (const std::string& s : o.settings)
    {
      const size_t eq = s.find('=');
      config.StoreAt<std::string>(s.substr(0, eq), s.substr(eq + 1));
    }
    return config;
  }

  // One run: the scene played through renderers and a Real3D of its own on the shared
  // presenter. Returns the exit status; the summary line is left in summary.
  int PlayScene(const Options& o, const std::vector<SceneFile::Frame>& frames, CVulkanPresenter& presenter, std::string& summary)
  {
    Util::Config::Node config = BuildConfig(o);

    // The VROM as on the board: 64 MB, filled by the scene's VROM records before the first
    // frame. Zeroed pages come from the system, so the untouched rest costs nothing.
    const size_t vromWords = 0x1000000;
    std::unique_ptr<uint32_t, decltype(&std::free)> vrom(static_cast<uint32_t*>(std::calloc(vromWords, 4)), &std::free);
    if (!vrom)
    {
      fprintf(stdout, "kscene: no memory for the VROM\n");
      return 1;
    }
    for (const SceneFile::Frame& frame : frames)
      for (const SceneFile::Record& r : frame)
        if (r.type == SceneFile::kVrom)
          std::copy(r.words.begin(), r.words.end(), vrom.get() + r.address);

    int status = 0;
    const VkExtent2D extent = presenter.GetExtent();
    const int w = static_cast<int>(extent.width), h = static_cast<int>(extent.height);
    auto render2D = std::make_unique<Vulkan3D::CVulkan2D>(config, &presenter);
    auto render3D = std::make_unique<Vulkan3D::CVulkan3D>(config, o.game, &presenter, render2D.get());
    CReal3D real3D(config);
    if (render2D->Init(0, 0, w, h, w, h, 0, config["UpscaleMode"].ReadAsOr<int>(2)) != 0 ||
        render3D->Init(0, 0, w, h, w, h, 0) != 0 || real3D.Init(vrom.get(), vromWords, nullptr, nullptr, 0) != 0)
    {
      fprintf(stdout, "kscene: the renderers could not start\n");
      status = 1;
    }
    else
    {
      real3D.Reset();
      real3D.AttachRenderer(render3D.get());
      auto bottom = std::make_shared<TileGenBuffer>();
      auto top = std::make_shared<TileGenBuffer>();
      render2D->AttachLayers(bottom, top);
      bool blockCulling = false;
      auto present = [&](double alpha, bool newFrame) {
        if (newFrame)
        {
          // The board's frame hand-over: with GPUMultiThreaded the renderer reads snapshots.
          real3D.SyncSnapshots();
          // The bit the board latches at the frame's flush.
          render3D->SetBlockCulling(blockCulling);
          real3D.PrepareFrame();
        }
        if (!presenter.BeginFrame())
          return;
        render2D->BeginFrame();
        real3D.UpdateReadback();
        if (newFrame)
          render2D->UploadLayers();
        render2D->DrawBottomLayer();
        real3D.RenderFrame(alpha, newFrame);
        render2D->DrawTopLayer();
        real3D.PublishFrame();
        render2D->EndFrame();
        presenter.EndFrame();
      };
      std::error_code ignored;
      std::filesystem::remove(o.out, ignored);
      long emulated = 0;
      const long total = static_cast<long>(frames.size()) + o.repeat;
      for (long i = 0; i < total; i++)
      {
        if (i < static_cast<long>(frames.size()))
          for (const SceneFile::Record& r : frames[static_cast<size_t>(i)])
            Apply(r, real3D, *render3D, blockCulling);
        const bool last = i + 1 == total;
        if (last)
          presenter.RequestScreenshot(o.out);
        present(last ? o.alpha : 1.0, true);
        emulated++;
      }
      // Later presents of the same frame let the capture finish and the line of sight arrive.
      for (int i = 0; i < 600 && (i < 3 || !std::filesystem::exists(o.out, ignored) || presenter.IsCaptureInFlight()); i++)
      {
        if (presenter.IsCaptureInFlight())
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        present(o.alpha, false);
      }
      vkDeviceWaitIdle(presenter.GetDevice());
      size_t models = 0;
      for (const Vulkan3D::SceneViewport& vp : render3D->Walker().currentViewports)
        models += vp.models.size();
      char line[200];
      snprintf(line, sizeof(line), "kscene: frames=%ld viewports=%zu models=%zu draws=%u los=%08X,%08X,%08X,%08X\n", emulated,
               render3D->Walker().currentViewports.size(), models, render3D->DrawCount(), Bits(render3D->GetLineOfSight(0)),
               Bits(render3D->GetLineOfSight(1)), Bits(render3D->GetLineOfSight(2)), Bits(render3D->GetLineOfSight(3)));
      summary = line;
      if (!std::filesystem::exists(o.out, ignored))
      {
        fprintf(stdout, "kscene: the screenshot was not written\n");
        status = 1;
      }
    }
    render3D.reset();
    render2D.reset();
    return status;
  }
}

int main(int argc, char** argv)
{
  std::vector<Options> runs(1);
  std::vector<std::string> args;
  for (int i = 1; i <= argc; i++)
  {
    if (i == argc || std::strcmp(argv[i], "--next") == 0)
    {
      if (!ParseArgs(args, runs.back()))
        return Usage();
      if (i < argc)
        runs.emplace_back();
      args.clear();
    }
    else
      args.push_back(argv[i]);
  }
  Util::Config::Node config = BuildConfig(runs.front());
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);
  setvbuf(stdout, nullptr, _IOLBF, 0);

  // Scene files are read first, so that a malformed one is reported without starting Vulkan.
  int status = 0;
  std::vector<std::vector<SceneFile::Frame>> scenes(runs.size());
  std::vector<bool> loaded(runs.size());
  for (size_t i = 0; i < runs.size(); i++)
  {
    std::string error;
    loaded[i] = SceneFile::Load(runs[i].scene, scenes[i], error);
    if (!loaded[i])
    {
      fprintf(stdout, "kscene: %s\n", error.c_str());
      status = 1;
    }
  }
  if (std::find(loaded.begin(), loaded.end(), true) == loaded.end())
    return status;

  if (!PlatformInit(PlatformInitVideo))
  {
    fprintf(stdout, "kscene: the video subsystem could not start\n");
    return 1;
  }
  PlatformWindowDesc desc;
  desc.title = "kscene";
  desc.width = 496;
  desc.height = 384;
  desc.flags = PlatformWindowVulkan;
  PlatformWindow* window = PlatformWindow::Create(desc);
  if (!window)
  {
    fprintf(stdout, "kscene: the window could not be created\n");
    PlatformShutdown();
    return 1;
  }
  std::string summary;
  auto presenter = std::make_unique<CVulkanPresenter>();
  if (presenter->Init(window, config["VkValidation"].ReadAsOr<bool>(false), false,
                      config["VulkanDevice"].ReadAsOr<std::string>(""), false, "game") != 0)
  {
    fprintf(stdout, "kscene: the Vulkan presenter could not start\n");
    status = 1;
  }
  else
  {
    for (size_t i = 0; i < runs.size(); i++)
    {
      if (!loaded[i])
        continue;
      // Each run's summary follows its own lines; the last one waits for the shutdown's.
      if (!summary.empty())
        fprintf(stdout, "%s", summary.c_str());
      summary.clear();
      status = std::max(status, PlayScene(runs[i], scenes[i], *presenter, summary));
    }
    presenter->Shutdown();
  }
  PlatformWindow::Destroy(window);
  PlatformShutdown();
  // The summary comes last, after the teardown's own lines.
  if (!summary.empty())
    fprintf(stdout, "%s", summary.c_str());
  return status;
}
