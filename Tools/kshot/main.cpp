// kshot: draws tile layers through the compositor into a window of its own and writes a
// screenshot (and, when asked, a save thumbnail). The layers come from a file kboard
// wrote, or from a game run on the board as kboard runs it. A test harness.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Games/GameLoader.h"
#include "OSD/PlatformWindow.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "Vozar3/FrameHooks.h"
#include "Vozar3/Vozar3.h"
#include "RecordingRenderers.h"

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
  // Command-line settings. layers is used in layer-file mode, gamesXml and zip in game mode.
  // frames stays -1 until ParseArgs picks that mode's default.
  struct Options
  {
    std::string layers;
    std::string gamesXml, zip;
    std::string out;
    int width = 496, height = 384;
    // Without --rect the compositor area is the whole presenter extent.
    bool rectGiven = false;
    int rect[4] = { 0, 0, 0, 0 };
    std::vector<std::string> settings;
    // These choose which layers are drawn, in layer-file mode only.
    bool bottom = true, top = true;
    struct Crosshair
    {
      // 1 or 2, as ParseArgs checks; main indexes the crosshair arrays with player - 1.
      int player;
      float x, y;
    };
    std::vector<Crosshair> crosshairs;
    std::string thumbnail;
    bool backdrop = false;
    long frames = -1;
  };

  int Usage()
  {
    fprintf(stderr, "Usage: kshot LAYERS OUT.png [options]\n"
                    "       kshot --game GAMES_XML ZIP OUT.png [options]\n"
                    "Options: --size WxH, --rect X,Y,W,H, --set KEY=VALUE, --no-bottom, --no-top,\n"
                    "         --crosshair P,X,Y, --thumbnail PATH, --backdrop, --frames N\n");
    return 2;
  }

  // Reads count integers split by separator and needs the whole text consumed; "0,0,496,384"
  // passes with count 4, but "1,2," fails with count 2 because a comma is left after the 2.
  bool ParseInts(const std::string& text, char separator, int* out, int count)
  {
    const char* p = text.c_str();
    for (int i = 0; i < count; i++)
    {
      char* end = nullptr;
      long value = strtol(p, &end, 10);
      if (end == p)
        return false;
      out[i] = static_cast<int>(value);
      if (i + 1 < count)
      {
        if (*end != separator)
          return false;
        p = end + 1;
      }
      else if (*end)
        return false;
    }
    return true;
  }

  bool ParseArgs(int argc, char** argv, Options& o)
  {
    std::vector<std::string> positional;
    bool game = false;
    for (int i = 1; i < argc; i++)
    {
      std::string arg = argv[i];
      auto next = [&](std::string& out) {
        if (i + 1 >= argc)
          return false;
        out = argv[++i];
        return true;
      };
      std::string value;
      if (arg == "--game")
        game = true;
      else if (arg == "--size")
      {
        size_t x = 0;
        if (!next(value) || (x = value.find('x')) == std::string::npos)
          return false;
        int size[2];
        // "640x480" becomes "640,480" so ParseInts can read it; only the first x is split on.
        if (!ParseInts(value.substr(0, x) + "," + value.substr(x + 1), ',', size, 2) || size[0] <= 0 || size[1] <= 0)
          return false;
        o.width = size[0];
        o.height = size[1];
      }
      else if (arg == "--rect")
      {
        if (!next(value) || !ParseInts(value, ',', o.rect, 4))
          return false;
        o.rectGiven = true;
      }
      else if (arg == "--set")
      {
        // Stored unchecked here; main rejects a value without a key and exits with status 2.
        if (!next(value))
          return false;
        o.settings.push_back(value);
      }
      else if (arg == "--no-bottom")
        o.bottom = false;
      else if (arg == "--no-top")
        o.top = false;
      else if (arg == "--crosshair")
      {
        if (!next(value))
          return false;
        // Needs two commas, as in "1,0.5,-0.25"; the player must end exactly at the first and y
        // must use the rest.
        size_t first = value.find(',');
        size_t second = first == std::string::npos ? first : value.find(',', first + 1);
        if (second == std::string::npos)
          return false;
        char* end = nullptr;
        Options::Crosshair c{};
        c.player = static_cast<int>(strtol(value.c_str(), &end, 10));
        if (end != value.c_str() + first || (c.player != 1 && c.player != 2))
          return false;
        c.x = strtof(value.c_str() + first + 1, &end);
        if (end != value.c_str() + second)
          return false;
        c.y = strtof(value.c_str() + second + 1, &end);
        if (*end)
          return false;
        o.crosshairs.push_back(c);
      }
      else if (arg == "--thumbnail")
      {
        if (!next(o.thumbnail))
          return false;
      }
      else if (arg == "--backdrop")
        o.backdrop = true;
      else if (arg == "--frames")
      {
        char* end = nullptr;
        if (!next(value))
          return false;
        // An empty value leaves end at the terminator with frames 0, so it fails the at-least-one
        // check.
        o.frames = strtol(value.c_str(), &end, 10);
        if (*end || o.frames < 1)
          return false;
      }
      else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
        return false;
      else
        positional.push_back(arg);
    }
    // --game may appear anywhere. Game mode takes three positionals and defaults to 60 frames;
    // layer mode takes two and defaults to 3.
    if (game)
    {
      if (positional.size() != 3)
        return false;
      o.gamesXml = positional[0];
      o.zip = positional[1];
      o.out = positional[2];
      if (o.frames < 0)
        o.frames = 60;
    }
    else
    {
      if (positional.size() != 2)
        return false;
      o.layers = positional[0];
      o.out = positional[1];
      if (o.frames < 0)
        o.frames = 3;
    }
    return true;
  }

  // The file must hold exactly two layers of bottom.pixels.size() four-byte words, bottom first,
  // then top, with nothing after.
  bool ReadLayers(const std::string& path, TileGenBuffer& bottom, TileGenBuffer& top)
  {
    const size_t words = bottom.pixels.size();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
      fprintf(stderr, "kshot: cannot open '%s'\n", path.c_str());
      return false;
    }
    bool ok = fread(bottom.pixels.data(), 4, words, file) == words && fread(top.pixels.data(), 4, words, file) == words;
    uint8_t extra;
    // Reading one more byte catches a file that is too long.
    if (ok && fread(&extra, 1, 1, file) != 0)
      ok = false;
    fclose(file);
    if (!ok)
      fprintf(stderr, "kshot: '%s' is not a layer file (two layers of 512 x 384 RGBA words, %zu bytes)\n",
              path.c_str(), words * 8);
    // The words are little-endian in the file, as on this machine.
    return ok;
  }

  // Splits at the first '=', so "A=b=c" stores key A with value "b=c"; an empty key is refused, an
  // empty value is kept.
  bool ApplySetting(Util::Config::Node& root, const std::string& assignment)
  {
    size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      return false;
    root.StoreAt<std::string>(assignment.substr(0, equals), assignment.substr(equals + 1));
    return true;
  }

  // The error_code overload makes a filesystem error count as not existing instead of throwing.
  bool Exists(const std::string& path)
  {
    std::error_code error;
    return std::filesystem::exists(path, error);
  }

  // The frames after the request give the capture writer time: a busy machine may take
  // longer to write the file than the 600 frames take to present.
  void PaceWhileWriting(const CVulkanPresenter& presenter)
  {
    // Sleeps only while a capture is being written; otherwise frames run at presentation pace.
    if (presenter.IsCaptureInFlight())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The screen hooks are plain functions, so they reach the presenter through this global. main
  // sets it just before installing them and clears it after removing them.
  CVulkanPresenter* s_presenter = nullptr;
  bool BeginScreen() { return s_presenter->BeginFrame(); }
  void EndScreen() { s_presenter->EndFrame(); }
}

int main(int argc, char** argv)
{
  Options o;
  if (!ParseArgs(argc, argv, o))
    return Usage();

  // Errors raised before the configured logger exists still reach the console; a logger built from
  // the settings then takes over.
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  Util::Config::Node config = BuildDefaultSettings();
  // Stored before the --set values, so those can override it.
  config.StoreAt<std::string>("LogOutput", "stderr");
  for (const std::string& assignment : o.settings)
  {
    if (!ApplySetting(config, assignment))
    {
      fprintf(stderr, "kshot: bad setting '%s' (expected KEY=VALUE)\n", assignment.c_str());
      return 2;
    }
  }
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);

  auto bottom = std::make_shared<TileGenBuffer>();
  auto top = std::make_shared<TileGenBuffer>();
  // Layers and game are loaded before the video starts, so a bad input fails without opening a
  // window.
  if (!o.layers.empty() && !ReadLayers(o.layers, *bottom, *top))
    return 1;

  Game game;
  ROMSet romSet;
  if (!o.zip.empty())
  {
    GameLoader loader(o.gamesXml);
    if (loader.Load(game, romSet, o.zip))
    {
      fprintf(stderr, "kshot: the game in '%s' could not be loaded\n", o.zip.c_str());
      return 1;
    }
  }

  if (!PlatformInit(PlatformInitVideo))
  {
    fprintf(stderr, "kshot: the video subsystem could not start\n");
    return 1;
  }
  PlatformWindowDesc desc;
  desc.title = "kshot";
  desc.width = o.width;
  desc.height = o.height;
  desc.flags = PlatformWindowVulkan;
  PlatformWindow* window = PlatformWindow::Create(desc);
  if (!window)
  {
    fprintf(stderr, "kshot: the window could not be created\n");
    PlatformShutdown();
    return 1;
  }

  int status = 0;
  VkExtent2D extent{ 0, 0 };
  bool post = false, bezel = false;
  auto presenter = std::make_unique<CVulkanPresenter>();
  if (presenter->Init(window, true, false, config["VulkanDevice"].ReadAsOr<std::string>(""), false, "game") != 0)
  {
    fprintf(stderr, "kshot: the Vulkan presenter could not start\n");
    status = 1;
  }
  else
  {
    extent = presenter->GetExtent();
    // --rect replaces all four values of the default full-extent area.
    int rect[4] = { 0, 0, static_cast<int>(extent.width), static_cast<int>(extent.height) };
    if (o.rectGiven)
      std::memcpy(rect, o.rect, sizeof(rect));
    auto render2D = std::make_unique<Vulkan3D::CVulkan2D>(config, presenter.get());
    if (render2D->Init(rect[0], rect[1], rect[2], rect[3], static_cast<int>(extent.width),
                       static_cast<int>(extent.height), 0, config["UpscaleMode"].ReadAsOr<int>(2)) != 0)
    {
      fprintf(stderr, "kshot: the compositor could not start\n");
      status = 1;
    }
    else
    {
      if (o.backdrop)
      {
        // Always asks for the backdrop and draws no overlay.
        render2D->BackdropWantedHook = [] { return true; };
        render2D->OverlayDrawHook = [](VkCommandBuffer) {};
      }
      Vulkan3D::CrosshairState& crosshair = render2D->Crosshairs();
      // Each player sets its own bit: player 1 sets mask 1, player 2 sets mask 2, both give 3. A
      // later entry for the same player moves its crosshair.
      for (const Options::Crosshair& c : o.crosshairs)
      {
        crosshair.enabled = true;
        crosshair.playerMask |= 1u << (c.player - 1);
        crosshair.x[c.player - 1] = c.x;
        crosshair.y[c.player - 1] = c.y;
        crosshair.scale = 1.0f;
      }
      std::error_code ignored;
      // Old outputs are removed so done() only sees files this run writes.
      std::filesystem::remove(o.out, ignored);
      if (!o.thumbnail.empty())
        std::filesystem::remove(o.thumbnail, ignored);
      // Called just before the last frame so the capture takes that frame.
      auto request = [&] {
        presenter->RequestScreenshot(o.out);
        if (!o.thumbnail.empty())
          presenter->RequestSaveThumbnail(o.thumbnail, 480, 360);
      };
      auto done = [&] { return Exists(o.out) && (o.thumbnail.empty() || Exists(o.thumbnail)); };
      const int kMoreFrames = 600;

      if (o.zip.empty())
      {
        // With upload true the layers are attached and uploaded again; with false the uploaded
        // ones are redrawn. A failed BeginFrame skips the whole frame.
        auto frame = [&](bool upload) {
          if (!presenter->BeginFrame())
            return;
          render2D->BeginFrame();
          if (upload)
          {
            render2D->AttachLayers(bottom, top);
            render2D->UploadLayers();
          }
          if (o.bottom)
            render2D->DrawBottomLayer();
          if (o.top)
            render2D->DrawTopLayer();
          render2D->EndFrame();
          presenter->EndFrame();
        };
        // With 3 frames, frames 0 and 1 are plain and the request comes before frame 2.
        for (long i = 0; i < o.frames; i++)
        {
          if (i == o.frames - 1)
            request();
          frame(true);
        }
        // Stops as soon as every requested file exists, or after 600 frames.
        for (int i = 0; i < kMoreFrames && !done(); i++)
        {
          PaceWhileWriting(*presenter);
          frame(false);
        }
      }
      else
      {
        CRecordingRender3D render3D;
        CVozar3 board(config);
        if (board.Init() || board.LoadGame(game, romSet))
        {
          fprintf(stderr, "kshot: the board could not load '%s'\n", game.name.c_str());
          status = 1;
        }
        else
        {
          s_presenter = presenter.get();
          // The board's frames now begin and end presenter frames, so s_presenter must already be
          // set.
          SetGameScreenHooks(BeginScreen, EndScreen);
          board.AttachRenderers(render2D.get(), &render3D, nullptr);
          board.Reset();
          for (long i = 0; i < o.frames; i++)
          {
            if (i == o.frames - 1)
              request();
            board.RunFrame();
          }
          // The board's threads are paused before the extra presents, which redraw through
          // RenderFrameInterpolated instead of running more frames.
          board.PauseThreads();
          for (int i = 0; i < kMoreFrames && !done(); i++)
          {
            PaceWhileWriting(*presenter);
            board.RenderFrameInterpolated(1.0, false);
          }
          // The hooks are removed and the global cleared before the board leaves scope.
          SetGameScreenHooks(nullptr, nullptr);
          s_presenter = nullptr;
        }
      }
      // Checked only when nothing failed earlier, so the first failure's message stands.
      if (status == 0 && !done())
      {
        fprintf(stderr, "kshot: the screenshot was not written\n");
        status = 1;
      }
      // Read before the compositor is destroyed, for the report printed after teardown.
      post = render2D->PostProcessingOn();
      bezel = render2D->BezelLoaded();
    }
    // The compositor is destroyed before the presenter shuts down.
    render2D.reset();
  }
  presenter->Shutdown();
  presenter.reset();
  PlatformWindow::Destroy(window);
  PlatformShutdown();
  // The extent stays 0x0 when the presenter could not start.
  fprintf(stderr, "kshot: extent=%ux%u post=%d bezel=%d validation=%u\n", extent.width, extent.height, post ? 1 : 0,
          bezel ? 1 : 0, CVulkanPresenter::DebugMessageCount());
  return status;
}
