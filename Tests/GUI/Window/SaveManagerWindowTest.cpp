// The cover in the preview pane and the save manager, in the program under a display of its
// own: covers and thumbnails of known colours found on screen, the WebP-only decoder's
// refusal, and TSLR_LOAD_SAVE loading a save through a session of the board boot program.

#include "Core/HostCoreClient.h"
#include "Render/Image/ImageCodecs.h"
#include "ProgramWindowTest.h"

#include <X11/Xlib.h>
#include <gmock/gmock.h>
#include <webp/encode.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace Bridge = OSD::HostCore::Bridge;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
  std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
  {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
      rgba[i] = r;
      rgba[i + 1] = g;
      rgba[i + 2] = b;
      rgba[i + 3] = 255;
    }
    return rgba;
  }

  void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  class SaveManagerWindowTest : public CProgramWindowTest
  {
  protected:
    void Prepare(const std::string& settings)
    {
      if (!PrepareProgramFolder(settings))
        GTEST_SKIP() << "the PowerPC cross assembler is not installed";
      fs::create_directories(Root() / "Data/Assets/Boxarts");
      fs::create_directories(Saves());
    }

    fs::path Saves() const { return Root() / "Data/Saves"; }

    // The share of the region's pixels within a few percent of the colour.
    static double Share(const std::string& png, const std::string& region, const std::string& colour)
    {
      const std::string out = RunCommand("convert '" + png + "' -crop " + region + " +repage -fuzz 6% -fill black +opaque '" +
                                         colour + "' -fill white -opaque '" + colour + "' -format '%[fx:mean]' info:")
                                .output;
      return std::atof(out.c_str());
    }

    static const Bridge::Result<Bridge::ApiPtr>& Api()
    {
      static Bridge::CModuleBinding binding(fs::path(KESTREL_BIN_DIR) / "libKestrelHostCore.so");
      static const Bridge::Result<Bridge::ApiPtr> api = binding.Get();
      return api;
    }

    // A container of the set written by the library beside the program.
    void Container(const std::string& name, const std::string& saved, const std::vector<uint8_t>& thumbnail)
    {
      const Bridge::Result<Bridge::ApiPtr>& api = Api();
      ASSERT_TRUE(api) << api.Error().Message;
      Bridge::HostSaveMeta meta{};
      meta.StructSize = sizeof(meta);
      std::strcpy(meta.game, "kboot");
      std::strncpy(meta.title, name.c_str(), sizeof(meta.title) - 1);
      std::strncpy(meta.saved, saved.c_str(), sizeof(meta.saved) - 1);
      std::strcpy(meta.version, "0.9.9.8");
      const std::vector<uint8_t> state(64, 1);
      ASSERT_TRUE(Bridge::SaveVkState(api.Value(), Saves() / name, meta, state, thumbnail));
    }
  };

  constexpr const char* kReady = "Splash: replaced by the first presented frame";
  // The window is captured once it has been drawn and stays as it is; then it is closed.
  constexpr WindowArea kWholeWindow {0, 0, 1280, 800};
}

TEST_F(SaveManagerWindowTest, TheSelectedGamesCoverFillsThePreviewPane)
{
  Prepare("GuiLastSelectedGame = kboot\nUITheme = 1\n");
  const std::vector<uint8_t> rgba = Solid(500, 700, 224, 32, 128);
  uint8_t* webp = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 500, 700, 500 * 4, &webp);
  WriteBytes(Root() / "Data/Assets/Boxarts/kboot.webp", std::vector<uint8_t>(webp, webp + size));
  WebPFree(webp);

  Start("-gui");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kWholeWindow)) << Log();
  const std::string shot = Capture("cover.png");
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();
  EXPECT_THAT(Log(), HasSubstr("Boxarts: 1 file(s) in '" + (Root() / "Data/Assets/Boxarts").string() + "'."));
  EXPECT_THAT(Log(), Not(HasSubstr("Boxart: 'kboot'")));
  // The pane sits in the upper left column; the cover covers much of it.
  const double share = Share(shot, "600x260+16+40", "#E02080");
  EXPECT_GT(share, 0.10) << share;
  EXPECT_EQ(Share(shot, "300x200+900+300", "#E02080"), 0.0);
}

TEST_F(SaveManagerWindowTest, TheWebpOnlyDecoderRefusesAPngCover)
{
  Prepare("GuiLastSelectedGame = kboot\n");
  const std::vector<uint8_t> rgba = Solid(300, 400, 224, 32, 128);
  WriteBytes(Root() / "Data/Assets/Boxarts/kboot.webp", EncodePng(rgba.data(), 300, 400, 4));
  Start("-gui", "TSLR_BOXART_DECODER=webp");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kWholeWindow)) << Log();
  const std::string shot = Capture("refused.png");
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();
  const std::string path = (Root() / "Data/Assets/Boxarts/kboot.webp").string();
  EXPECT_THAT(Log(), HasSubstr("[Error] Boxart: 'kboot' could not be decoded ('" + path +
                               "') by either the PNG decoder or the bundled libwebp decoder; the file is probably not a WebP picture."));
  EXPECT_LT(Share(shot, "600x260+16+40", "#E02080"), 0.001);
}

TEST_F(SaveManagerWindowTest, TheSaveManagerShowsTheSetsCardsWithTheirThumbnails)
{
  Prepare("UITheme = 0\n");
  Container("kboot.zst1", "2024-01-01T10:00:00Z", EncodePng(Solid(96, 72, 240, 20, 20).data(), 96, 72, 4));
  Container("kboot.zst2", "2024-03-01T10:00:00Z", EncodePng(Solid(96, 72, 20, 200, 20).data(), 96, 72, 4));
  Container("kboot.zst3", "2024-02-01T10:00:00Z", EncodePng(Solid(96, 72, 20, 20, 240).data(), 96, 72, 4));
  Container("vf3.zst1", "2024-02-01T10:00:00Z", {});
  WriteWholeFile((Saves() / "kboot.st4").string(), "plain");
  // A corrupt thumbnail gives a card without its picture.
  Container("kboot.zst5", "2023-01-01T10:00:00Z", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});

  // Asked for through a second archive of the same ROMs: the set they hold is listed.
  fs::copy_file(Root() / "kboot.zip", Root() / "kbootj.zip");

  Start("-gui", "TSLR_SAVE_MANAGER=kbootj");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kWholeWindow)) << Log();
  const std::string shot = Capture("manager.png");
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();
  EXPECT_THAT(Log(), HasSubstr("'kbootj' holds the ROMs of set 'kboot' (Kestrel boot check); listing that set's saves."));
  EXPECT_THAT(Log(), HasSubstr("Manage saves: 4 card(s) for 'kboot' in '" + Saves().string() + "/' (1 legacy .st, 1 other set(s))."));
  // The three thumbnails, each in its colour, inside the modal window.
  const std::string modal = "960x680+160+60";
  EXPECT_GT(Share(shot, modal, "#F01414"), 0.005);
  EXPECT_GT(Share(shot, modal, "#14C814"), 0.005);
  EXPECT_GT(Share(shot, modal, "#1414F0"), 0.005);
}

TEST_F(SaveManagerWindowTest, LoadSaveStartsTheGameLoadsTheStateAndReopensTheManager)
{
  Prepare("");
  // A real state of the boot program, saved by a session.
  const CommandResult made = RunCommand("cd '" + Root().string() +
                                        "' && TSLR_SAVE_STATE_FRAME=3 TSLR_SAVE_STATE_SLOT=3 timeout " + ProgramLimitSeconds() + " ./Kestrel kboot.zip "
                                        "-benchmark -benchmark-seconds=2 -no-sound </dev/null");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const fs::path save = Saves() / "kboot.zst3";
  ASSERT_TRUE(fs::exists(save));
  fs::remove(Root() / "Data/Kestrel.log");

  Start("-gui -no-sound", "TSLR_LOAD_SAVE='" + save.string() + "' TSLR_GUI_EXIT_AFTER=30");
  ASSERT_TRUE(WaitForLog("Loaded state from")) << Log();
  // The game window is the one on screen once it has presented its first frame.
  ASSERT_TRUE(WaitForLog("Window: shown once the first frame had been presented.")) << Log();
  CloseWindow(true);
  EXPECT_EQ(Finish(), 0) << Log();
  const std::string log = Log();
  const std::vector<std::string> order = {
    "Manage saves: 1 card(s) for 'kboot'",
    "GUI: TSLR_LOAD_SAVE queued set 'kboot' from '" + save.string() + "'.",
    "GUI: auto-load save card '" + save.string() + "' (row 0).",
    "Manage saves: deferring load of '" + save.string() + "' until the game is running.",
    "Loaded state from",
    "Session: returned with code 0",
    "GUI: returning from a session started in Manage Saves; reopening 'kboot'.",
    "Manage saves: 1 card(s) for 'kboot'",
    "Program terminated normally.",
  };
  size_t at = 0;
  for (const std::string& part : order)
  {
    const size_t found = log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << part << "\n" << log;
    at = found + part.size();
  }
}

// The header's and the cards' buttons clicked: the import, a retitle and a confirmed delete
// that takes the plain save of the same slot with it.
TEST_F(SaveManagerWindowTest, ImportRenameAndDeleteFromTheCards)
{
  Prepare("UITheme = 0\n");
  Container("kboot.zst2", "2099-01-02T10:00:00Z", EncodePng(Solid(96, 72, 20, 200, 20).data(), 96, 72, 4));
  Container("kboot.zst1", "2099-01-01T10:00:00Z", EncodePng(Solid(96, 72, 240, 20, 20).data(), 96, 72, 4));
  // An older plain save of slot 1 (its container is newer, so it is not imported again)
  // and a legacy one of slot 5 from the older build's folder.
  WriteWholeFile((Saves() / "kboot.st1").string(), "plain one");
  fs::last_write_time(Saves() / "kboot.st1", fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::create_directories(Root() / "Data/Saves_Legacy");
  WriteWholeFile((Root() / "Data/Saves_Legacy/kboot.st5").string(), "plain five");

  Start("-gui", "TSLR_SAVE_MANAGER=kboot");
  ASSERT_TRUE(WaitForLog(kReady)) << Log();
  ASSERT_TRUE(WaitForLog("Manage saves: 2 card(s) for 'kboot' in '" + Saves().string() + "/' (2 legacy .st, 0 other set(s)).")) << Log();
  ASSERT_TRUE(WaitUntilDrawn(kWholeWindow)) << Log();
  Click(328, 148);  // "Import legacy .st"
  ASSERT_TRUE(WaitForLog("Manage saves: 3 card(s) for 'kboot'")) << Log();
  EXPECT_TRUE(fs::exists(Saves() / "kboot.zst5"));

  // The title field takes the keyboard a frame or two after the click, and letters typed
  // before that are lost; on a busy machine (the sanitizer build) that can outlast the
  // pause, so a retitle that did not arrive whole is made again.
  const auto title = [&] {
    const Bridge::Result<Bridge::LoadedState> loaded = Bridge::LoadVkState(Api().Value(), Saves() / "kboot.zst2");
    return loaded ? std::string(loaded->Meta.title) : std::string();
  };
  for (int tries = 0; tries < 3 && title() != "Boss fight"; ++tries)
  {
    Click(312, 482);  // the first card's "Rename"
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Key("ctrl+a");
    Type("Boss fight");
    Key("Return");
    WaitUntil([&] { return title() == "Boss fight"; }, std::chrono::seconds(30), std::chrono::milliseconds(250));
  }
  // "Confirm delete" takes the place of the card's other buttons once the click is taken.
  const WindowArea confirm {540, 470, 80, 24};
  const std::vector<uint32_t> beforeDelete = SettledArea(confirm);
  Click(692, 482);  // the second card's "Delete"
  ASSERT_FALSE(WaitForAreaChange(confirm, beforeDelete).empty()) << Log();
  Capture("confirm.png");
  Click(579, 482);  // its "Confirm delete"
  ASSERT_TRUE(WaitForLog("Manage saves: deleted the legacy fallback 'kboot.st1'.")) << Log();
  CloseWindow();
  EXPECT_EQ(Finish(), 0) << Log();

  EXPECT_THAT(Log(), HasSubstr("Manage saves: deleted 'kboot.zst1'."));
  EXPECT_FALSE(fs::exists(Saves() / "kboot.zst1"));
  EXPECT_FALSE(fs::exists(Saves() / "kboot.st1"));
  EXPECT_TRUE(fs::exists(Root() / "Data/Saves_Legacy/kboot.st5"));
  const Bridge::Result<Bridge::LoadedState> renamed = Bridge::LoadVkState(Api().Value(), Saves() / "kboot.zst2");
  ASSERT_TRUE(renamed) << renamed.Error().Message;
  EXPECT_STREQ(renamed->Meta.title, "Boss fight");
  const Bridge::Result<Bridge::LoadedState> imported = Bridge::LoadVkState(Api().Value(), Saves() / "kboot.zst5");
  ASSERT_TRUE(imported) << imported.Error().Message;
  EXPECT_EQ(std::string(imported->State.begin(), imported->State.end()), "plain five");
  EXPECT_STREQ(imported->Meta.title, "kboot.zst5");
}
