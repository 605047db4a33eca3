// The kshot harness: layer files drawn through the compositor in a window of its own,
// its screenshot against the CPU model, its options and its failures.

#include "Render/CompositeModel.h"
#include "Render/WindowFixture.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{
  uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

  struct Layers
  {
    TileGenBuffer bottom, top;
  };

  Layers MakeLayers()
  {
    Layers l;
    for (uint32_t y = 0; y < TileGenBuffer::Height; y++)
      for (uint32_t x = 0; x < TileGenBuffer::Width; x++)
      {
        l.bottom.pixels[y * 512 + x] = Rgba((x * 3) & 0xFF, (y * 2) & 0xFF, ((x / 8 + y / 8) % 2) * 255, 255);
        bool clear = (x / 16 + y / 12) % 3 != 0;
        l.top.pixels[y * 512 + x] = clear ? 0 : Rgba(255, 255 - (x & 0xFF), y & 0xFF, 255);
      }
    return l;
  }

  void WriteLayers(const std::string& path, const Layers& l)
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(l.bottom.pixels.data(), 4, l.bottom.pixels.size(), f);
    fwrite(l.top.pixels.data(), 4, l.top.pixels.size(), f);
    fclose(f);
  }

  // Arguments are appended unquoted, so each caller wraps its own paths in single quotes.
  std::string Kshot(const std::string& arguments) { return ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kshot") + " " + arguments; }

  // Trailing newlines are skipped and the text after the newline before them is returned. For
  // example, "a\nb\n\n" gives end 2 and start 1, so the result is "b". Empty or all-newline output
  // gives "".
  std::string LastLine(const std::string& output)
  {
    size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos)
      return "";
    size_t start = output.rfind('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
}

class KshotTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Each test gets a fresh copy of the same layers, written to the fixture's temp folder as
    // layers.bin.
    layers = MakeLayers();
    WriteLayers(LayerFile(), layers);
  }
  std::string LayerFile() const { return temp.File("layers.bin"); }
  // The reference picture: both layers the test wrote, put through the CPU model with the case's
  // parameters.
  Model::Image Expected(const Model::CompositeParams& p) const
  {
    Model::Image b = Model::FromTileLayer(layers.bottom.pixels.data());
    Model::Image t = Model::FromTileLayer(layers.top.pixels.data());
    return Model::Composite(p, &b, &t);
  }

  CTempDir temp;
  Layers layers;
};

TEST_F(KshotTest, DrawsALayerFileAsTheModelDoes)
{
  // One run of kshot: the options it gets and the model parameters that must describe the same
  // frame. The tolerance is the largest channel-level difference allowed.
  struct Case
  {
    const char* name;
    std::string options;
    Model::CompositeParams params;
    int tolerance;
  };
  // Only upscaling is switched off; the window size is left at its default and is read back for
  // the extent check.
  Model::CompositeParams native;
  native.upscaleMode = 0;
  Model::CompositeParams centred;
  centred.windowWidth = 640;
  centred.windowHeight = 480;
  // The offsets centre a 496x384 rect in 640x480: (640 - 496) / 2 = 72 and (480 - 384) / 2 = 48,
  // matching the case's --rect.
  centred.xOffset = 72;
  centred.yOffset = 48;
  Model::CompositeParams noTop = native;
  noTop.drawTop = false;
  Model::CompositeParams scaled;
  scaled.windowWidth = 800;
  scaled.windowHeight = 600;
  scaled.xOffset = 12;
  scaled.yOffset = 0;
  // 775 wide from x = 12 leaves 13 columns on the right. Bilinear filtering gets a looser
  // tolerance (4) than the unscaled cases (1).
  scaled.xRes = 775;
  scaled.yRes = 600;
  scaled.upscaleMode = 2;
  Case cases[] = {
    { "native", "", native, 1 },
    { "centred", "--size 640x480 --rect 72,48,496,384", centred, 1 },
    { "no top layer", "--no-top", noTop, 1 },
    { "bilinear upscale", "--size 800x600 --rect 12,0,775,600 --set UpscaleMode=2", scaled, 4 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The pointer difference gives each case its own output name: out-0.png to out-3.png.
    std::string out = temp.File(std::string("out-") + std::to_string(&c - cases) + ".png");
    // BezelMode=0 is passed in every case, so the status line must report bezel=0.
    CommandResult r = RunCommand(Kshot("'" + LayerFile() + "' '" + out + "' --set BezelMode=0 " + c.options));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Model::CompositeParams p = c.params;
    std::string size = std::to_string(p.windowWidth) + "x" + std::to_string(p.windowHeight);
    // The extent in kshot's last line must equal the window size the model was given.
    EXPECT_EQ(LastLine(r.output), "kshot: extent=" + size + " post=0 bezel=0 validation=0") << r.output;
    // Compare reports the largest level difference and where it was found, which the failure
    // message prints.
    Difference d = Compare(ReadPng(out), Expected(p));
    EXPECT_LE(d.levels, c.tolerance) << "at " << d.x << "," << d.y;
  }
}

TEST_F(KshotTest, ThumbnailBackdropAndCrosshairsRunClean)
{
  std::string out = temp.File("out.png"), thumb = temp.File("thumb.png");
  // PostCRT=2 should turn post-processing on (post=1 below). The two crosshairs are placed at
  // (100,100) and (500,300), and the frame count is raised to 5.
  CommandResult r = RunCommand(Kshot("'" + LayerFile() + "' '" + out + "' --size 640x480 --rect 72,48,496,384 "
                                     "--set BezelMode=0 --set PostCRT=2 --backdrop --crosshair 1,100,100 "
                                     "--crosshair 2,500,300 --thumbnail '" + thumb + "' --frames 5"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(LastLine(r.output), "kshot: extent=640x480 post=1 bezel=0 validation=0") << r.output;
  Model::Image shot = ReadPng(out);
  Model::Image thumbnail = ReadPng(thumb);
  // For a 640x480 window the thumbnail must be 480x360, three quarters of each side.
  EXPECT_EQ(thumbnail.width, 480u);
  EXPECT_EQ(thumbnail.height, 360u);
  // The red crosshair's upper arm in the screenshot, not in the thumbnail.
  EXPECT_NEAR(shot.At(100, 92).r, 1.0f, 1.0f / 255);
  // The second crosshair shows in green at the same 8-pixel offset above its point as the red one.
  EXPECT_NEAR(shot.At(500, 292).g, 1.0f, 1.0f / 255);
  // The thumbnail point (75, 69) is (100, 92) scaled by 480/640, so the red arm must not appear
  // there.
  EXPECT_LT(thumbnail.At(75, 69).r, 0.9f);
  // The backdrop size reported is half of the window extent on each side.
  EXPECT_NE(r.output.find("Vulkan2D: frosted backdrop active (320x240, half of the 640x480 frame)."), std::string::npos)
      << r.output;
}

TEST_F(KshotTest, RefusesBadInput)
{
  std::string out = temp.File("out.png");
  // 1000 bytes is far below the size of two full layers, so kshot must refuse it as a layer file.
  WriteWholeFile(temp.File("short.bin"), std::string(1000, 'x'));
  // Exit code 1 marks an input kshot cannot read; 2 marks a usage or option error.
  struct Case
  {
    std::string arguments;
    int exitCode;
    std::string message;
  } cases[] = {
    { "'" + temp.File("short.bin") + "' '" + out + "'", 1, "is not a layer file" },
    { "'" + temp.File("missing.bin") + "' '" + out + "'", 1, "cannot open" },
    { "'" + LayerFile() + "' '" + out + "' --size 0x10", 2, "Usage" },
    { "'" + LayerFile() + "' '" + out + "' --crosshair 3,1,1", 2, "Usage" },
    { "'" + LayerFile() + "' '" + out + "' --set NoEquals", 2, "bad setting" },
    { "'" + LayerFile() + "'", 2, "Usage" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    CommandResult r = RunCommand(Kshot(c.arguments));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // No case may leave an output picture behind, even a partial one.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A PowerPC program of our own draws both layers on the board: kboard's layer file and
// kshot's own run of the game give the same picture, and both follow the model.
TEST_F(KshotTest, DrawsTheLayersOfAProgramOnTheBoard)
{
  // The path is empty or names no file when the PowerPC program was not built; the test is then
  // skipped.
  std::string program = KESTREL_TILES_BIN;
  if (program.empty() || !std::filesystem::exists(program))
    GTEST_SKIP() << "the PowerPC cross assembler is not installed";
  std::string bytes = ReadWholeFile(program);
  std::vector<uint8_t> crom(bytes.begin(), bytes.end());
  // 16 MiB of zeros fill the second ROM region.
  std::vector<uint8_t> banked(0x1000000, 0);
  std::string zip = temp.File("ktiles.zip"), xml = temp.File("Games.xml");
  ASSERT_TRUE(WriteZip(zip, { { "tiles.bin", crom }, { "banked.bin", banked } }));
  // The game manifest carries the CRC32 of each file in the zip, computed from the same bytes that
  // were zipped.
  WriteWholeFile(xml, "<?xml version=\"1.0\"?>\n<games>\n<game name=\"ktiles\"><identity><title>Kestrel tile layers</title>"
                      "<manufacturer>Kestrel</manufacturer><year>2026</year></identity><hardware><stepping>2.1</stepping>"
                      "</hardware><roms><region name=\"crom\" stride=\"4\" chunk_size=\"4\"><file name=\"tiles.bin\" "
                      "offset=\"0\" crc32=\"" + Hex32(Crc32Of(crom)) + "\"/></region><region name=\"banked_crom\" "
                      "stride=\"4\" chunk_size=\"4\"><file name=\"banked.bin\" offset=\"0\" crc32=\"" +
                          Hex32(Crc32Of(banked)) + "\"/></region></roms></game>\n</games>\n");

  // kboard runs from the temp folder and leaves its layer file there as layers.bin. That replaces
  // the fixture's file, and the pixel checks below tell the two apart.
  CommandResult board = RunCommand("cd '" + temp.Path().string() + "' && " + ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kboard") + " '" +
                                   xml + "' '" + zip + "' --frames 5");
  ASSERT_EQ(board.exitCode, 0) << board.output;
  std::string layerFile = temp.File("layers.bin");
  std::string raw = ReadWholeFile(layerFile);
  // Two layers of 512x384 pixels at 4 bytes each.
  ASSERT_EQ(raw.size(), 2u * 512 * 384 * 4);
  TileGenBuffer drawn[2];
  // The bottom layer is the first half of the file and the top layer the second, the same order
  // WriteLayers uses.
  memcpy(drawn[0].pixels.data(), raw.data(), raw.size() / 2);
  memcpy(drawn[1].pixels.data(), raw.data() + raw.size() / 2, raw.size() / 2);
  // Red and green rows below, blue in the left half of every tile above.
  EXPECT_EQ(drawn[0].pixels[0], 0xFF0000FFu);
  EXPECT_EQ(drawn[0].pixels[512], 0xFF00FF00u);
  // Pixel 3 is the last blue pixel of the first top tile and pixel 4 the first clear one.
  EXPECT_EQ(drawn[1].pixels[3], 0xFFFF0000u);
  EXPECT_EQ(drawn[1].pixels[4], 0u);

  Model::Image b = Model::FromTileLayer(drawn[0].pixels.data()), t = Model::FromTileLayer(drawn[1].pixels.data());
  Model::CompositeParams p;
  p.windowWidth = 640;
  p.windowHeight = 480;
  p.xOffset = 72;
  p.yOffset = 48;
  Model::Image expected = Model::Composite(p, &b, &t);
  const std::string options = " --size 640x480 --rect 72,48,496,384 --set BezelMode=0";
  std::string fromFile = temp.File("file.png"), fromGame = temp.File("game.png");
  CommandResult r = RunCommand(Kshot("'" + layerFile + "' '" + fromFile + "'" + options));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(LastLine(r.output), "kshot: extent=640x480 post=0 bezel=0 validation=0") << r.output;
  // --game makes kshot run the game itself for the same 5 frames as kboard, so both paths must
  // reach the same layers.
  r = RunCommand(Kshot("--game '" + xml + "' '" + zip + "' '" + fromGame + "' --frames 5" + options));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(LastLine(r.output), "kshot: extent=640x480 post=0 bezel=0 validation=0") << r.output;
  // Both screenshots are held to the single model picture built from kboard's layers.
  for (const std::string& path : { fromFile, fromGame })
  {
    SCOPED_TRACE(path);
    Difference d = Compare(ReadPng(path), expected);
    EXPECT_LE(d.levels, 1) << "at " << d.x << "," << d.y;
  }
}
