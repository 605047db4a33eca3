// Textures through the whole path: scenes of our own upload texels through the Real3D
// device, kscene draws them with the 3D renderer from a copy of the program whose Data/
// folder holds the HD packs and receives the dumps, and ImageMagick probes the picture.
// The content hashes are worked out independently, in Python, from the uploaded texels.

#include "SceneImage.h"
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    explicit CTexturedScene(uint32_t page, uint32_t texY) : CTexturedScene({TexturedQuad(page, texY)}, 0) {}

    // The quads in one model, drawn in a viewport whose level-of-detail scale is word3.
    CTexturedScene(std::vector<SceneImage::QuadDesc> quads, uint32_t word3)
    {
      image->step = 0x21;
      Record(5, 0, {0x21u});
      image->IdentityMatrix(kMatrices, 0);
      image->LodEntry(kLod, 0);
      SceneImage::ViewportDesc d;
      d.root = kRoot;
      d.matrixBase = kMatrices;
      d.lodBase = kLod;
      d.word3 = word3;
      image->Viewport(kViewport, d);
      SceneImage::NodeDesc n;
      n.child = kModel | 0x1000000;
      image->Node(kRoot, n);
      modelEnd = kModel;
      quads.back().last = true;
      for (const SceneImage::QuadDesc& q : quads)
        modelEnd = image->Quad(modelEnd, q);
    }
    // A white quad facing the camera with the 32 x 32 texture at (0, texY) of the page.
    static SceneImage::QuadDesc TexturedQuad(uint32_t page, uint32_t texY)
    {
      SceneImage::QuadDesc q = CImage::FacingQuad(10, -5, 5, -5, 5, 0xFFFFFF);
      q.textured = true;
      q.page = page;
      q.texY = texY;
      return q;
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
      Range(2, kModel, modelEnd);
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
    uint32_t modelEnd = kModel;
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

    // The picture's red, green and blue at each point, as "r,g,b" texts.
    std::vector<std::string> Pixels(const std::vector<std::pair<int, int>>& points, const std::string& picture = "out.png")
    {
      std::string format;
      for (const auto& [x, y] : points)
      {
        const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        format += "%[fx:int(255*" + p + ".r+0.5)],%[fx:int(255*" + p + ".g+0.5)],%[fx:int(255*" + p + ".b+0.5)];";
      }
      CommandResult r = RunCommand("convert '" + Path(picture) + "' -format '" + format + "' info:");
      EXPECT_EQ(r.exitCode, 0) << r.output;
      std::vector<std::string> out;
      for (size_t start = 0, end; (end = r.output.find(';', start)) != std::string::npos; start = end + 1)
        out.push_back(r.output.substr(start, end - start));
      return out;
    }

    // The content hash of a 32 x 32 format-0 texture of one texel value, by Python.
    static std::string PythonHash(uint16_t texel)
    {
      const std::string script = "h=0x14650FB0739D0383\n"
                                 "data=(0).to_bytes(4,'little')+(32).to_bytes(4,'little')+(32).to_bytes(4,'little')+(" +
                                 std::to_string(texel) + ").to_bytes(2,'little')*1024\n"
                                 "for b in data:\n  h=((h^b)*0x100000001B3)%(1<<64)\nprint('%016x'%h)\n";
      CommandResult r = RunCommand(std::string(KESTREL_PYTHON3) + " -c \"" + script + "\"");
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

namespace
{
  // Within 3 of each channel of "r,g,b".
  ::testing::AssertionResult Near(const std::string& actual, int r, int g, int b)
  {
    int got[3] = {-1000, -1000, -1000};
    if (std::sscanf(actual.c_str(), "%d,%d,%d", &got[0], &got[1], &got[2]) == 3 && std::abs(got[0] - r) <= 3 &&
        std::abs(got[1] - g) <= 3 && std::abs(got[2] - b) <= 3)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within 3 of " << r << "," << g << "," << b;
  }

  // A quad at distance 10 covering y0..y1 and z0..z1 (24.8 pixels a unit across, 19.2 down)
  // with the 32 x 32 format-0 texture at (texX, texY) of page 0 and a texture NP of np / 2^14.
  SceneImage::QuadDesc LodQuad(float yCentre, float zCentre, float width, float height, uint32_t texX, uint32_t texY, uint32_t np)
  {
    SceneImage::QuadDesc q = CImage::FacingQuad(10, yCentre - width / 2, yCentre + width / 2, zCentre - height / 2,
                                                 zCentre + height / 2, 0xFFFFFF);
    q.textured = true;
    q.texX = texX;
    q.texY = texY;
    q.textureNP = np;
    return q;
  }
  // The NP whose radial level of detail is lod at distance 10 with the viewport's scale 1.0:
  // lod = -log2(w^2 x distance x scale x NP) with w = 1 / 10.
  uint32_t NpForLod(double lod) { return static_cast<uint32_t>(std::lround(10.0 / std::exp2(lod) * 16384.0)); }
}

// The level of detail of each TexFilter on one scene: the radial one from the texture NP
// (levels of distinct colours: red, green, blue, white, grey), the footprint's and the
// anisotropic one's from the pixel's extent in texels, and a micro-texture up close.
TEST_F(KsceneTexturesTest, LevelsOfDetailFiltersAndMicroTextures)
{
  constexpr uint16_t kWhite = 0x7FFF, kGrey = 0x4210;
  SceneImage::QuadDesc micro = LodQuad(-7.75f, 3.5f, 3.5f, 5, 512, 256, NpForLod(-2));
  micro.micro = true;
  micro.microId = 1;
  micro.microMinLod = 2;
  SceneImage::QuadDesc microFar = LodQuad(-3.25f, 3.5f, 3.5f, 5, 512, 256, NpForLod(1));
  microFar.micro = true;
  microFar.microId = 1;
  const float pixel = 1.0f / 24.8f, row = 1.0f / 19.2f;
  CTexturedScene scene({LodQuad(-7.75f, -6.5f, 3.5f, 5, 0, 0, NpForLod(-3)), LodQuad(-3.25f, -6.5f, 3.5f, 5, 0, 0, NpForLod(1)),
                        LodQuad(3.25f, -6.5f, 3.5f, 5, 0, 0, NpForLod(2.5)), LodQuad(7.75f, -6.5f, 3.5f, 5, 0, 0, 0), micro, microFar,
                        LodQuad(3.25f, 3.5f, 8 * pixel, 8 * row, 0, 0, 0), LodQuad(7.75f, 3.5f, 32 * pixel, 8 * row, 0, 0, 0),
                        LodQuad(0.5f, 3.5f, 6 * pixel, 6 * row, 0, 0, NpForLod(-6))},
                       SceneImage::F(1.0f));
  // Each level of the texture at (0, 0) on its own, where the mip chain places it.
  scene.Upload(0, 0, 0, kRed, 1);
  scene.Upload(1024, 512, 0, kGreen, 1);
  scene.Upload(1536, 768, 0, kBlue, 1);
  scene.Upload(1792, 896, 0, kWhite, 1);
  scene.Upload(1920, 960, 0, kGrey, 1);
  // A red texture with red mips at (512, 256), and micro-texture 1 in blue: the 128 x 128 tile at
  // (0, 128) of the other page.
  scene.Upload(512, 256, 0, kRed, 0);
  for (uint32_t x = 0; x < 128; x += 32)
    scene.Upload(x, 1024 + 128, 2, kBlue, 1);
  scene.EndFrame();
  const std::string file = scene.Save(Path("lod.bin"));
  const std::vector<std::pair<int, int>> probes = {{56, 67}, {167, 67}, {329, 67}, {440, 67}, {56, 259}, {167, 259}, {328, 259}, {440, 259}, {260, 259}};

  // One process draws the scene with each filter; the validation layer stays silent.
  CommandResult r = Run(file, "--set TexFilter=0 --set VkValidation=1 --next '" + file + "' out1.png --game texgame --set TexFilter=1 --next '" +
                                file + "' out2.png --game texgame --set TexFilter=2");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Validation"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("VUID-"), std::string::npos) << r.output;
  std::vector<std::string> p = Pixels(probes);
  ASSERT_EQ(p.size(), probes.size());
  EXPECT_TRUE(Near(p[0], 255, 0, 0)) << "magnified: level 0";
  EXPECT_TRUE(Near(p[1], 0, 255, 0)) << "level 1";
  EXPECT_TRUE(Near(p[2], 128, 128, 255)) << "level 2.5: blue and white half and half";
  EXPECT_TRUE(Near(p[3], 132, 132, 132)) << "no NP: the smallest level, 2 x 2";
  EXPECT_TRUE(Near(p[4], 191, 0, 64)) << "micro-texture at level of detail -2, its minimum level 2: a quarter of it";
  EXPECT_TRUE(Near(p[5], 255, 0, 0)) << "no micro-texture on a minified texture";
  EXPECT_TRUE(Near(p[6], 132, 132, 132));
  EXPECT_TRUE(Near(p[7], 132, 132, 132));
  EXPECT_TRUE(Near(p[8], 255, 0, 0));

  // The footprint: 8 x 8 pixels for 32 x 32 texels is level 2, and so is 32 x 8 (its major axis).
  p = Pixels(probes, "out1.png");
  ASSERT_EQ(p.size(), probes.size());
  EXPECT_TRUE(Near(p[1], 255, 0, 0)) << "86 pixels for 32 texels is magnified whatever the NP";
  EXPECT_TRUE(Near(p[3], 255, 0, 0));
  EXPECT_TRUE(Near(p[6], 0, 0, 255));
  EXPECT_TRUE(Near(p[7], 0, 0, 255));
  EXPECT_TRUE(Near(p[8], 0, 0, 255)) << "6 x 6 pixels is level 2.4, held to 8 levels above the radial -6";

  // Anisotropic: 32 x 8 pixels take four taps along the long axis at level 0.
  p = Pixels(probes, "out2.png");
  ASSERT_EQ(p.size(), probes.size());
  EXPECT_TRUE(Near(p[1], 255, 0, 0));
  EXPECT_TRUE(Near(p[6], 0, 0, 255));
  EXPECT_TRUE(Near(p[7], 255, 0, 0));
  EXPECT_TRUE(Near(p[8], 0, 0, 255));
}

// A texture drawn first by a material that ignores its alpha and then by one that uses it is
// dumped again with its alpha, under the same name; drawn with alpha first, it is dumped once.
TEST_F(KsceneTexturesTest, TextureUsedWithAlphaLaterIsDumpedAgainWithIt)
{
  constexpr uint16_t kClearRed = 0xFC00, kClearGreen = 0x83E0; // bit 15: transparent in format 0
  auto quad = [](float y, uint32_t texX, uint32_t textureAlpha) {
    SceneImage::QuadDesc q = CImage::FacingQuad(10, y - 2, y + 2, -2, 2, 0xFFFFFF);
    q.textured = true;
    q.texX = texX;
    q.textureAlpha = textureAlpha;
    return q;
  };
  CTexturedScene scene({quad(-7, 0, 0), quad(-2, 0, 1), quad(2, 64, 1), quad(7, 64, 0)}, 0);
  scene.Upload(0, 0, 0, kClearRed);
  scene.Upload(64, 0, 0, kClearGreen);
  scene.EndFrame();
  CommandResult r = Run(scene.Save(Path("alpha.bin")), "--repeat 2 --set DumpHDTextures=1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string red = PythonHash(kClearRed), green = PythonHash(kClearGreen);
  EXPECT_NE(r.output.find("HD textures: '" + red + "' is also used with alpha; re-dumping it with the source alpha channel."),
            std::string::npos)
    << r.output;
  EXPECT_EQ(r.output.find("HD textures: '" + green + "' is also used with alpha"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the dump is written opaque"), std::string::npos) << r.output;
  // The quad that ignores alpha shows the texels' colour.
  EXPECT_TRUE(Near(Pixels({{74, 192}})[0], 255, 0, 0));

  const fs::path folder = Path("Data/Assets/DumpTextures/texgame");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  const std::vector<std::string> expected = {"tex_0_0_0_32x32_fmt0_" + red + ".png", "tex_0_64_0_32x32_fmt0_" + green + ".png"};
  EXPECT_EQ(files, expected);
  // Both written with the texels' alpha (0): the first one replaced by its second dump.
  for (const std::string& name : expected)
  {
    // txt: lists the stored colour of a transparent texel, which fx would read as black.
    CommandResult pixel = RunCommand("convert '" + (folder / name).string() + "' -crop 1x1+3+4 -depth 8 txt:- | tail -1");
    EXPECT_NE(pixel.output.find(name == expected[0] ? "(255,0,0,0)" : "(0,255,0,0)"), std::string::npos) << name << ": " << pixel.output;
  }
}
