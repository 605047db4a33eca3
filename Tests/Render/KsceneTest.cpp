// The 3D renderer through the kscene harness: scenes of our own written as scene files,
// the screenshots probed with ImageMagick against pixels worked out from the projection
// (a quad at distance d covering y0..y1 right and z0..z1 down lands on the 496 x 384
// screen at x = 248 + 248 y / d and y = 192 + 192 z / d), and the harness's last line.

#include "ChainScenes.h"
#include "KsceneRuns.h"
#include "SceneImage.h"
#include "Support/Command.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using SceneImage::CImage;
  constexpr uint32_t kViewport = 0x800000, kMatrices = 0x800100, kLod = 0x800200;

  // Scene files: records of the memory ranges the tests write.
  class CSceneWriter
  {
  public:
    std::unique_ptr<CImage> image = std::make_unique<CImage>();
    std::vector<uint8_t> bytes;

    explicit CSceneWriter(int step = 0x21)
    {
      image->step = step;
      Record(5, 0, {static_cast<uint32_t>(step)});
      image->IdentityMatrix(kMatrices, 0);
      image->LodEntry(kLod, 0);
    }
    SceneImage::ViewportDesc Viewport(uint32_t root)
    {
      SceneImage::ViewportDesc d;
      d.root = root;
      d.matrixBase = kMatrices;
      d.lodBase = kLod;
      return d;
    }
    void Record(uint32_t type, uint32_t address, const std::vector<uint32_t>& words)
    {
      for (uint32_t v : {type, address, static_cast<uint32_t>(words.size())})
        Put(v);
      for (uint32_t w : words)
        Put(w);
    }
    // Emits the memories the scenes use and ends the frame.
    void EndFrame()
    {
      Range(1, 0x800000, 0x800400);
      Range(1, 0x1000, 0x1200);
      Range(2, 0x100, 0x400);
      Range(3, 0x100000, 0x100100);
      Record(0, 0, {});
    }
    std::string Save(const std::string& path)
    {
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
      return path;
    }

    // One record of the words from..to of a memory (1 culling RAM, 2 polygon RAM, 3 VROM).
    void Range(uint32_t type, uint32_t from, uint32_t to)
    {
      std::vector<uint32_t> words;
      for (uint32_t a = from; a < to; a++)
        words.push_back(type == 1 ? *image->At(a) : *image->Model(a));
      Record(type, from, words);
    }

  private:
    void Put(uint32_t v)
    {
      for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };

  void ModelNode(CImage& image, uint32_t a, uint32_t model, uint32_t sibling = 0x1000000)
  {
    SceneImage::NodeDesc n;
    n.child = model | 0x1000000;
    n.sibling = sibling;
    image.Node(a, n);
  }

  using KsceneRuns::Probe;

  class KsceneTest : public ::testing::Test
  {
  protected:
    CTempDir temp;

    KsceneRuns::Result Run(const std::vector<KsceneRuns::Run>& runs, const std::string& env = "")
    {
      return KsceneRuns::RunAll(temp.Path().string(), std::string(KESTREL_BIN_DIR) + "/kscene", runs, env);
    }
    // Runs the scenes in one process; every run must succeed and end with its summary.
    KsceneRuns::Result RunOk(const std::vector<KsceneRuns::Run>& runs, const std::string& env = "")
    {
      KsceneRuns::Result r = Run(runs, env);
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(r.parts.size(), runs.size()) << r.output;
      r.parts.resize(runs.size());
      return r;
    }
    std::string Out(size_t run) const { return (temp.Path() / ("out" + std::to_string(run) + ".png")).string(); }
    std::string File(const char* name) const { return (temp.Path() / name).string(); }
    void ExpectPixels(size_t run, const std::vector<Probe>& probes) { KsceneRuns::ExpectPixels(Out(run), probes); }

    // One orange quad ten units ahead covering the middle half of the screen.
    std::string CentreQuad(int step, uint32_t rgb, const char* name = "scene.bin")
    {
      CSceneWriter w(step);
      w.image->Viewport(kViewport, [&] {
        auto d = w.Viewport(0x1000);
        d.losX16 = 248 * 16;
        d.losY16 = 192 * 16;
        return d;
      }());
      ModelNode(*w.image, 0x1000, 0x100);
      auto q = CImage::FacingQuad(10, -5, 5, -5, 5, rgb);
      q.last = true;
      w.image->Quad(0x100, q);
      w.EndFrame();
      return w.Save(File(name));
    }
  };
}

TEST_F(KsceneTest, StepsDrawFlatColoursWhereTheProjectionPutsThem)
{
  struct Case
  {
    int step;
    uint32_t rgb;
    int r, g, b;
  } cases[] = {
    {0x21, 0xFF8020, 255, 128, 32},
    {0x10, 0x406080, 64, 96, 128},
    {0x15, 0x604020, 144, 96, 48}, // unlit polygons are 1.5 times brighter on this step
  };
  std::vector<KsceneRuns::Run> runs;
  for (const Case& c : cases)
    runs.push_back({CentreQuad(c.step, c.rgb, ("step" + std::to_string(c.step) + ".bin").c_str()), ""});
  KsceneRuns::Result r = RunOk(runs);
  for (size_t i = 0; i < runs.size(); i++)
  {
    const Case& c = cases[i];
    // Edges at x 124 and 372, y 96 and 288.
    ExpectPixels(i, {{248, 192, c.r, c.g, c.b}, {126, 98, c.r, c.g, c.b}, {370, 286, c.r, c.g, c.b}, {121, 192, 0, 0, 0},
                     {248, 93, 0, 0, 0}, {375, 290, 0, 0, 0}});
    // Line of sight of priority 0 is 1 / distance; priorities without anything drawn read 0.0 marked with bit 0.
    EXPECT_EQ(KsceneRuns::Summary(r.parts[i]), "kscene: frames=1 viewports=1 models=1 draws=1 los=3DCCCCCC,00000001,00000001,00000001");
  }
  // The summary is the last line, after the shutdown's own.
  EXPECT_EQ(KsceneRuns::Summary(r.output.substr(0, r.output.find_last_not_of('\n') + 1)),
            "kscene: frames=1 viewports=1 models=1 draws=1 los=3DCCCCCC,00000001,00000001,00000001");
}

TEST_F(KsceneTest, LaterPriorityCoversANearerQuadAndStaticModelsComeFromVrom)
{
  CSceneWriter w;
  auto front = w.Viewport(0x1000);
  front.next = 0x800040;
  w.image->Viewport(kViewport, front);
  auto back = w.Viewport(0x1010);
  back.priority = 1;
  w.image->Viewport(0x800040, back);
  ModelNode(*w.image, 0x1000, 0x100);    // green, near, priority 0
  ModelNode(*w.image, 0x1010, 0x100000); // red, far, priority 1, in VROM
  auto nearQuad = CImage::FacingQuad(5, -5, 0, -5, 5, 0x00FF00);
  nearQuad.last = true;
  w.image->Quad(0x100, nearQuad);
  auto farQuad = CImage::FacingQuad(20, -10, 10, -5, 5, 0xFF0000);
  farQuad.last = true;
  w.image->Quad(0x100000, farQuad);
  w.EndFrame();
  KsceneRuns::Result r = RunOk({{w.Save(File("priority.bin")), "--repeat 2"}});
  // Near quad: x 0..248; far quad: x 124..372, y 144..240.
  ExpectPixels(0, {{200, 192, 255, 0, 0}, {100, 192, 0, 255, 0}, {300, 192, 255, 0, 0}, {300, 100, 0, 0, 0}});
  EXPECT_EQ(KsceneRuns::Summary(r.parts[0]).substr(0, 48), "kscene: frames=3 viewports=2 models=2 draws=2 lo");
}

TEST_F(KsceneTest, BlockCullingDrawsWhiteUnlessNoWhiteFlash)
{
  CSceneWriter w;
  w.image->Viewport(kViewport, w.Viewport(0x1000));
  ModelNode(*w.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -5, 5, -5, 5, 0x2040FF);
  q.last = true;
  w.image->Quad(0x100, q);
  w.Record(6, 0, {1});
  w.EndFrame();
  const std::string scene = w.Save(File("white.bin"));
  KsceneRuns::Result r = RunOk({{scene, ""}, {scene, "--set NoWhiteFlash=1"}});
  ExpectPixels(0, {{248, 192, 255, 255, 255}, {10, 10, 255, 255, 255}});
  EXPECT_NE(KsceneRuns::Summary(r.parts[0]).find("viewports=0 models=0 draws=0"), std::string::npos) << r.output;
  ExpectPixels(1, {{248, 192, 32, 64, 255}, {10, 10, 0, 0, 0}});
}

TEST_F(KsceneTest, MsaaAndTheTransparencyModesDrawTheSameOpaqueSceneAndLineOfSight)
{
  const std::string scene = CentreQuad(0x21, 0xFF8020);
  struct Case
  {
    const char* options;
    const char* log; // a line the run must write
  } cases[] = {
    // The line of sight comes from a compute pass over the samples under MSAA.
    {"--set MSAA=4", "Vulkan: line-of-sight readback via compute pass (4x MSAA)."},
    // The software device has no 2- or 8-sample targets.
    {"--set MSAA=2", "Vulkan: 2x MSAA requires a sampleable depth image and a compute queue for the line-of-sight readback; using 1x."},
    {"--set MSAA=8", "Vulkan: 8x MSAA requires a sampleable depth image and a compute queue for the line-of-sight readback; using 1x."},
    {"--set AlphaSortMode=1 --set MSAA=4", "Vulkan: transparency sorting 1 (per-pixel sorted A-buffer)."},
    {"--set AlphaSortMode=2", "Vulkan: transparency sorting 2 (arcade checkerboard, half resolution)."},
  };
  std::vector<KsceneRuns::Run> runs;
  for (const Case& c : cases)
    runs.push_back({scene, c.options});
  KsceneRuns::Result r = RunOk(runs);
  for (size_t i = 0; i < runs.size(); i++)
  {
    SCOPED_TRACE(cases[i].options);
    ExpectPixels(i, {{248, 192, 255, 128, 32}, {121, 192, 0, 0, 0}});
    EXPECT_NE(r.parts[i].find(cases[i].log), std::string::npos) << r.parts[i];
    EXPECT_EQ(KsceneRuns::Summary(r.parts[i]), "kscene: frames=1 viewports=1 models=1 draws=1 los=3DCCCCCC,00000001,00000001,00000001");
  }
}

// Two half-transparent quads over an opaque blue one: a far red quad with stipple (list
// layer 1, drawn into translucency layer 2) and a nearer green one without (layer 1).
TEST_F(KsceneTest, TranslucentLayersBlendAsEachTransparencyModeSays)
{
  CSceneWriter w;
  w.image->Viewport(kViewport, w.Viewport(0x1000));
  ModelNode(*w.image, 0x1000, 0x100);
  uint32_t a = w.image->Quad(0x100, CImage::FacingQuad(10, -5, 5, -5, 5, 0x0000FF));
  auto red = CImage::FacingQuad(8, -4, 1, -3, 3, 0xFF0000); // x 124..279, y 120..264
  red.opaque = false;
  red.translucency = 16; // alpha 127/255
  red.stipple = true;
  a = w.image->Quad(a, red);
  auto green = CImage::FacingQuad(6, -1, 2.5f, -2, 2, 0x00FF00); // x 207..351, y 128..256
  green.opaque = false;
  green.translucency = 16;
  green.last = true;
  w.image->Quad(a, green);
  w.EndFrame();
  const std::string scene = w.Save(File("layers.bin"));
  struct Case
  {
    const char* options;
    Probe redOnly, both, greenOnly;
    const char* log;
  } cases[] = {
    // Each layer over the colour below; where both cover, their mix replaces it.
    {"", {160, 192, 127, 0, 128}, {240, 192, 128, 128, 0}, {320, 192, 0, 127, 128}, "Vulkan3D: renderer ready (two-subpass scene composite)."},
    {"--set MSAA=4", {160, 192, 127, 0, 128}, {240, 192, 128, 128, 0}, {320, 192, 0, 127, 128}, "Vulkan3D: renderer ready (two-subpass scene composite)."},
    // Sorted: red then green blended back to front.
    {"--set AlphaSortMode=1", {160, 192, 127, 0, 128}, {240, 192, 64, 127, 64}, {320, 192, 0, 127, 128}, "per-pixel resolve."},
    {"--set AlphaSortMode=1 --set MSAA=4", {160, 192, 127, 0, 128}, {240, 192, 64, 127, 64}, {320, 192, 0, 127, 128}, "per-sample resolve."},
    // Checkerboard: each layer covers half the pixels of a 2 x 2 block.
    {"--set AlphaSortMode=2", {160, 192, 64, 0, 191}, {240, 192, 64, 64, 128}, {320, 192, 0, 64, 191}, "Vulkan3D: renderer ready."},
  };
  std::vector<KsceneRuns::Run> runs;
  for (const Case& c : cases)
    runs.push_back({scene, c.options});
  KsceneRuns::Result r = RunOk(runs);
  for (size_t i = 0; i < runs.size(); i++)
  {
    SCOPED_TRACE(cases[i].options);
    ExpectPixels(i, {cases[i].redOnly, cases[i].both, cases[i].greenOnly, {248, 100, 0, 0, 255}});
    EXPECT_NE(r.parts[i].find(cases[i].log), std::string::npos) << r.parts[i];
  }
  // The layers composited by the compositor instead of the render pass give the same picture.
  r = RunOk({runs[0], runs[1]}, "TSLR_NO_SUBPASS=1");
  for (size_t i = 0; i < 2; i++)
  {
    ExpectPixels(i, {cases[i].redOnly, cases[i].both, cases[i].greenOnly, {248, 100, 0, 0, 255}});
    EXPECT_NE(r.parts[i].find("Vulkan3D: TSLR_NO_SUBPASS is set; using dynamic rendering for the scene."), std::string::npos)
      << r.parts[i];
    EXPECT_NE(r.parts[i].find("Vulkan3D: renderer ready."), std::string::npos) << r.parts[i];
  }
}

// The same layers with a line-of-sight point, under the validation layer: new frames draw
// with dynamic rendering (the line of sight splits them), repeated ones through the render
// pass; the sorted path and the compute readback under MSAA.
TEST_F(KsceneTest, ValidationLayerStaysQuietOnEveryPath)
{
  CSceneWriter w;
  w.image->Viewport(kViewport, [&] {
    auto d = w.Viewport(0x1000);
    d.losX16 = 248 * 16;
    d.losY16 = 192 * 16;
    return d;
  }());
  ModelNode(*w.image, 0x1000, 0x100);
  uint32_t a = w.image->Quad(0x100, CImage::FacingQuad(10, -5, 5, -5, 5, 0x0000FF));
  auto red = CImage::FacingQuad(8, -4, 1, -3, 3, 0xFF0000);
  red.opaque = false;
  red.translucency = 16;
  red.stipple = true;
  a = w.image->Quad(a, red);
  auto green = CImage::FacingQuad(6, -1, 2.5f, -2, 2, 0x00FF00);
  green.opaque = false;
  green.translucency = 16;
  green.last = true;
  w.image->Quad(a, green);
  w.EndFrame();
  const std::string scene = w.Save(File("checked.bin"));
  KsceneRuns::Result r = RunOk({{scene, "--set VkValidation=1 --set MSAA=4 --repeat 1"},
                                {scene, "--repeat 1"},
                                {scene, "--set AlphaSortMode=1 --set MSAA=4"},
                                {scene, "--set AlphaSortMode=1"}});
  EXPECT_EQ(r.output.find("Validation"), std::string::npos) << r.output;
  for (size_t i = 0; i < r.parts.size(); i++)
  {
    // The opaque quad ten units ahead is what the line of sight meets.
    EXPECT_NE(KsceneRuns::Summary(r.parts[i]).find("los=3DCCCCCC,00000001,00000001,00000001"), std::string::npos) << r.parts[i];
    ExpectPixels(i, {{240, 192, i < 2 ? 128 : 64, 128, i < 2 ? 0 : 64}});
  }
}

TEST_F(KsceneTest, CameraIsInterpolatedHalfWay)
{
  CSceneWriter w;
  w.image->Viewport(kViewport, w.Viewport(0x1000));
  ModelNode(*w.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -5, 5, -5, 5, 0xFF8020);
  q.last = true;
  w.image->Quad(0x100, q);
  w.EndFrame();
  w.image->IdentityMatrix(kMatrices, 0, 0, 2, 0); // the world moves two units right
  w.EndFrame();
  const std::string scene = w.Save(File("move.bin"));
  RunOk({{scene, ""}, {scene, "--alpha 0.5"}});
  // Left edge at 248 - 248 * 3 / 10 = 173.6 now, 148.8 half-way.
  ExpectPixels(0, {{160, 192, 0, 0, 0}, {180, 192, 255, 128, 32}});
  ExpectPixels(1, {{152, 192, 255, 128, 32}, {145, 192, 0, 0, 0}});
}

TEST_F(KsceneTest, CyclicChainsFinishAndMalformedFilesAreRefused)
{
  CSceneWriter w;
  auto a = w.Viewport(0x1000);
  a.next = 0x800040;
  w.image->Viewport(kViewport, a);
  auto b = w.Viewport(0x1000);
  b.next = kViewport;
  w.image->Viewport(0x800040, b);
  ModelNode(*w.image, 0x1000, 0x100, 0x1010);
  ModelNode(*w.image, 0x1010, 0x100, 0x1000);
  auto q = CImage::FacingQuad(10, -5, 5, -5, 5, 0xFF8020);
  q.last = true;
  w.image->Quad(0x100, q);
  w.EndFrame();
  const std::string cycle = w.Save(File("cycle.bin"));
  CSceneWriter bad;
  bad.Record(2, 0x0FFFFF, {1, 2});
  const std::string malformed = bad.Save(File("bad.bin"));

  // A malformed scene among good ones: the others are drawn, the run fails.
  KsceneRuns::Result r = Run({{cycle, ""}, {malformed, ""}});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  ASSERT_EQ(r.parts.size(), 1u) << r.output;
  EXPECT_EQ(KsceneRuns::Summary(r.parts[0]).substr(0, 46), "kscene: frames=1 viewports=2 models=4 draws=4 ");
  EXPECT_NE(r.output.find("kscene: record at byte offset 16: polygon RAM words past 0x0FFFFF"), std::string::npos) << r.output;

  // Alone, it fails before any window opens.
  r = Run({{malformed, ""}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("kscene: record at byte offset 16: polygon RAM words past 0x0FFFFF"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Vulkan"), std::string::npos) << r.output;
  EXPECT_EQ(Run({{File("missing.bin"), ""}}).exitCode, 1);
  EXPECT_EQ(Run({{malformed, "--alpha 2"}}).exitCode, 2);
  EXPECT_EQ(Run({{malformed, ""}, {malformed, "--repeat"}}).exitCode, 2);
}

// Scene memory with chains far longer than a game's: the frame keeps to its bounds, draws
// what lies within them and says in the log what it left out.
TEST_F(KsceneTest, LongChainsAreDrawnWithinTheirBoundsAndTheRestIsCounted)
{
  CSceneWriter viewports;
  ChainScenes::ViewportChain(*viewports.image);
  viewports.Range(1, 0x800000, 0x800440);
  viewports.Range(1, 0x1000, 0x1000 + ChainScenes::kViewportChainLength * 38);
  viewports.Range(2, 0x100, 0x120);
  viewports.Record(0, 0, {});
  CSceneWriter siblings;
  ChainScenes::SiblingChain(*siblings.image);
  siblings.Range(1, 0x800000, 0x800400);
  siblings.Range(1, 0x1000, 0x1000 + ChainScenes::kSiblingChainLength * 10);
  siblings.Range(2, 0x100, 0x120);
  siblings.Record(0, 0, {});
  KsceneRuns::Result r =
    RunOk({{viewports.Save(File("viewports.bin")), "--repeat 2"}, {siblings.Save(File("siblings.bin")), "--repeat 2"}});
  EXPECT_EQ(KsceneRuns::Summary(r.parts[0]).substr(0, 50), "kscene: frames=3 viewports=1024 models=1 draws=1 l");
  EXPECT_EQ(KsceneRuns::Summary(r.parts[1]).substr(0, 55), "kscene: frames=3 viewports=1 models=16384 draws=16384 l");
  // Each run's first frame says what it left out; its next two fall within the same second.
  EXPECT_NE(r.parts[0].find("[Error] Vulkan: scene past the per-frame bounds, not drawn: 25977 viewport(s) past the first 1024, 0 "
                            "model(s) past the first 16384, 0 draw(s) past the first 16384, 0 walk(s) stopped at 262144 nodes."),
            std::string::npos)
    << r.parts[0];
  EXPECT_NE(r.parts[1].find("[Error] Vulkan: scene past the per-frame bounds, not drawn: 0 viewport(s) past the first 1024, 83616 "
                            "model(s) past the first 16384, 0 draw(s) past the first 16384, 0 walk(s) stopped at 262144 nodes."),
            std::string::npos)
    << r.parts[1];
  // The first viewport's quad over the middle half; the small quad of the siblings in the middle.
  ExpectPixels(0, {{248, 192, 255, 128, 32}, {130, 100, 255, 128, 32}, {60, 192, 0, 0, 0}, {248, 40, 0, 0, 0}});
  ExpectPixels(1, {{248, 192, 255, 128, 32}, {240, 190, 255, 128, 32}, {200, 192, 0, 0, 0}, {248, 180, 0, 0, 0}});
}
