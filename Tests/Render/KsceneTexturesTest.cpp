// Textures through the whole path: scenes of our own upload texels through the Real3D
// device, kscene draws them with the 3D renderer from a copy of the program whose Data/
// folder holds the HD packs and receives the dumps, and ImageMagick probes the picture.
// The content hashes are worked out independently, in Python, from the uploaded texels.

#include "SceneImage.h"
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  using SceneImage::CImage;
  constexpr uint32_t kViewport = 0x800000, kMatrices = 0x800100, kLod = 0x800200, kRoot = 0x1000, kModel = 0x100;
  constexpr uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F;

  // A scene file of one textured quad covering the middle of the screen; frames upload
  // texels before they end.
  class CTexturedScene
  {
  public:
    explicit CTexturedScene(uint32_t page, uint32_t texY)
    {
      image->step = 0x21;
      Record(5, 0, {0x21u});
      image->IdentityMatrix(kMatrices, 0);
      image->LodEntry(kLod, 0);
      SceneImage::ViewportDesc d;
      d.root = kRoot;
      d.matrixBase = kMatrices;
      d.lodBase = kLod;
      image->Viewport(kViewport, d);
      SceneImage::NodeDesc n;
      n.child = kModel | 0x1000000;
      image->Node(kRoot, n);
      SceneImage::QuadDesc q = CImage::FacingQuad(10, -5, 5, -5, 5, 0xFFFFFF);
      q.last = true;
      q.textured = true;
      q.page = page;
      q.texY = texY;
      image->Quad(kModel, q);
    }
    // A 32-wide block of 16-bit texels of one value at (x, y) of texture memory, 32 << heightCode
    // rows; type 0 uploads the level and its mip levels, 1 the level alone, 2 the mip levels alone.
    void Upload(uint32_t x, uint32_t y, uint32_t heightCode, uint16_t texel, uint32_t type = 0)
    {
      const uint32_t page = y / 1024;
      const uint32_t header = (type << 24) | (1u << 23) | (page << 20) | (heightCode << 17) | (((y % 1024) / 32) << 7) | (x / 32);
      std::vector<uint32_t> words(32u * (32u << heightCode), (static_cast<uint32_t>(texel) << 16) | texel);
      Record(4, header, words);
    }
    void EndFrame()
    {
      Range(1, 0x800000, 0x800400);
      Range(1, kRoot, kRoot + 0x10);
      Range(2, kModel, kModel + 0x20);
      Record(0, 0, {});
    }
    std::string Save(const std::string& path)
    {
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
      return path;
    }

  private:
    void Record(uint32_t type, uint32_t address, const std::vector<uint32_t>& words)
    {
      for (uint32_t v : {type, address, static_cast<uint32_t>(words.size())})
        Put(v);
      for (uint32_t w : words)
        Put(w);
    }
    void Put(uint32_t v)
    {
      for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Range(uint32_t type, uint32_t from, uint32_t to)
    {
      std::vector<uint32_t> words;
      for (uint32_t a = from; a < to; a++)
        words.push_back(type == 1 ? *image->At(a) : *image->Model(a));
      Record(type, from, words);
    }

    std::unique_ptr<CImage> image = std::make_unique<CImage>();
    std::vector<uint8_t> bytes;
  };

  class KsceneTexturesTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // A copy of the program, so that its Data/ folder is this test's own.
      for (const char* file : {"kscene", "libKestrelHostCore.so"})
        fs::copy_file(fs::path(KESTREL_BIN_DIR) / file, temp.Path() / file);
    }

    CommandResult Run(const std::string& scene, const std::string& options)
    {
      return RunCommand("cd '" + temp.Path().string() + "' && ./kscene '" + scene + "' out.png --game texgame " + options + " 2>&1");
    }
    std::string Path(const std::string& name) const { return (temp.Path() / name).string(); }
    std::string Pack() const { return Path("Data/Assets/HDTextures/texgame"); }

    // The picture's colour at the middle of the quad.
    std::string Centre()
    {
      CommandResult r = RunCommand("convert '" + Path("out.png") +
                                   "' -format '%[fx:int(255*p{248,192}.r+0.5)],%[fx:int(255*p{248,192}.g+0.5)],%[fx:int(255*p{248,192}.b+0.5)]' info:");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      return r.output;
    }

    // The content hash of a 32 x 32 format-0 texture of one texel value, by Python.
    static std::string PythonHash(uint16_t texel)
    {
      const std::string script = "h=0x14650FB0739D0383\n"
                                 "data=(0).to_bytes(4,'little')+(32).to_bytes(4,'little')+(32).to_bytes(4,'little')+(" +
                                 std::to_string(texel) + ").to_bytes(2,'little')*1024\n"
                                 "for b in data:\n  h=((h^b)*0x100000001B3)%(1<<64)\nprint('%016x'%h)\n";
      CommandResult r = RunCommand("python3 -c \"" + script + "\"");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      return r.output.substr(0, 16);
    }

    void Shell(const std::string& command)
    {
      CommandResult r = RunCommand(command);
      ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    }

    CTempDir temp;
  };
}

TEST_F(KsceneTexturesTest, TileUploadsShowTheirTexelsAndLaterUploadsReplaceThem)
{
  // Frame 1 red, frame 2 green over it: the picture shows the later texels.
  CTexturedScene again(0, 0);
  again.Upload(0, 0, 0, kRed);
  again.EndFrame();
  again.Upload(0, 0, 0, kGreen);
  again.EndFrame();
  CommandResult r = Run(again.Save(Path("again.bin")), "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Centre(), "0,255,0");

  // A texture on page 1.
  CTexturedScene page1(1, 320);
  page1.Upload(0, 1024 + 320, 0, kBlue);
  page1.EndFrame();
  r = Run(page1.Save(Path("page1.bin")), "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Centre(), "0,0,255");

  // Uploads of 1024 rows from row 992 of page 0 run into rows 0-991 of page 1, where the quad's
  // texture and every mip level it may be drawn from lie (level L at x = 2048 - 2048 / 2^L).
  CTexturedScene across(1, 0);
  for (uint32_t x : {0u, 1024u, 1536u, 1792u, 1920u})
    across.Upload(x, 992, 5, kRed, 1);
  across.EndFrame();
  r = Run(across.Save(Path("across.bin")), "");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Centre(), "255,0,0");
}

// The pack's choice of file by kind, the slot made sampleable and given to the draw, and a run
// with the validation layer that stays silent.
TEST_F(KsceneTexturesTest, PackFilesReplaceTheTextureByContentHash)
{
  CTexturedScene scene(0, 0);
  scene.Upload(0, 0, 0, kRed);
  scene.EndFrame();
  const std::string file = scene.Save(Path("scene.bin"));
  const std::string hash = PythonHash(kRed);
  fs::create_directories(Pack());
  Shell("convert -size 32x32 xc:'#0000FF' PNG32:'" + Pack() + "/my texture_" + hash + ".png'");
  Shell("touch '" + Pack() + "/unnamed.png'");

  CommandResult r = Run(file, "--repeat 20 --set LoadHDTextures=1 --set VkValidation=1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("HD textures: first match - hash " + hash + " -> '"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("/my texture_" + hash + ".png' (.png, slot 0)."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("files without a hash 1)."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("HD textures: first replacement is sampleable (32x32, 6 mip(s), RGBA8)."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("HD textures: first draw using replacement slot 0."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Validation"), std::string::npos) << r.output;
  EXPECT_EQ(Centre(), "0,0,255") << "the replacement is drawn in place of the red texels";

  // Loading off: no pack is read and the original texels are drawn.
  r = Run(file, "--repeat 20 --set LoadHDTextures=0");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Centre(), "255,0,0");
  EXPECT_EQ(r.output.find("HD textures: first match"), std::string::npos) << r.output;

  // A lossless WebP of the same hash wins over the PNG, a BC1 .dds.zst over both.
  Shell("convert -size 32x32 xc:'#00FF00' -define webp:lossless=true '" + Pack() + "/w_" + hash + ".webp'");
  r = Run(file, "--repeat 20 --set LoadHDTextures=1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("/w_" + hash + ".webp' (.webp, slot 0)."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(32x32, 6 mip(s), RGBA8)."), std::string::npos) << r.output;
  EXPECT_EQ(Centre(), "0,255,0");
  Shell("convert -size 32x32 xc:'#FF00FF' -define dds:compression=dxt1 -define dds:mipmaps=0 '" + Path("d.dds") + "' && zstd -q '" +
        Path("d.dds") + "' -o '" + Pack() + "/d_" + hash + ".dds.zst'");
  r = Run(file, "--repeat 20 --set LoadHDTextures=1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("/d_" + hash + ".dds.zst' (.dds.zst, slot 0)."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(32x32, 1 mip(s), BC1)."), std::string::npos) << r.output;
  EXPECT_EQ(Centre(), "255,0,255");
}

TEST_F(KsceneTexturesTest, EachDrawnTextureIsDumpedOnceUnderItsHash)
{
  CTexturedScene scene(0, 0);
  scene.Upload(0, 0, 0, kGreen);
  scene.EndFrame();
  CommandResult r = Run(scene.Save(Path("scene.bin")), "--repeat 3 --set DumpHDTextures=1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const fs::path folder = Path("Data/Assets/DumpTextures/texgame");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "tex_0_0_0_32x32_fmt0_" + PythonHash(kGreen) + ".png");
  CommandResult size = RunCommand("identify -format '%w %h' '" + (folder / files[0]).string() + "'");
  EXPECT_EQ(size.output, "32 32");
  CommandResult pixel = RunCommand("convert '" + (folder / files[0]).string() +
                                   "' -format '%[fx:int(255*p{5,7}.r)],%[fx:int(255*p{5,7}.g)],%[fx:int(255*p{5,7}.b)],%[fx:int(255*p{5,7}.a)]' info:");
  EXPECT_EQ(pixel.output, "0,255,0,255");
  // Usable as a replacement without renaming.
  fs::create_directories(Pack());
  fs::copy_file(folder / files[0], fs::path(Pack()) / files[0]);
  r = Run(Path("scene.bin"), "--repeat 20 --set LoadHDTextures=1");
  EXPECT_NE(r.output.find("HD textures: first match - hash " + PythonHash(kGreen)), std::string::npos) << r.output;
}
