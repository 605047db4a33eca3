// The scene walk, polygon decoding, draw lists and interpolation on small scenes written
// into memories shaped like the board's.

#include "Render/Scene/FrameInterpolation.h"
#include "Render/Scene/SceneDrawLists.h"
#include "Render/Scene/SceneWalker.h"
#include "ChainScenes.h"
#include "SceneImage.h"
#include "Support/LogCapture.h"

#include "Core/Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Vulkan3D;
using SceneImage::CImage;
using SceneImage::F;

namespace
{
  constexpr uint32_t kViewport = 0x800000;
  constexpr uint32_t kMatrices = 0x800100;
  constexpr uint32_t kLod = 0x800200;

  struct Scene
  {
    std::unique_ptr<CImage> image = std::make_unique<CImage>();
    CSceneWalker walker;

    explicit Scene(int step = 0x21)
    {
      image->step = step;
      walker.SetStep(step);
      walker.AttachMemory(image->low.data(), image->high.data(), image->poly.data(), image->vrom.data());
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
    void Frame()
    {
      walker.BeginFrame();
      walker.Refresh();
    }
  };

  // A node at address a drawing the model at m.
  void ModelNode(CImage& image, uint32_t a, uint32_t model, uint32_t sibling = 0x1000000)
  {
    SceneImage::NodeDesc n;
    n.child = model | 0x1000000;
    n.sibling = sibling;
    image.Node(a, n);
  }
}

TEST(SceneFormat, NodeFloat16)
{
  EXPECT_EQ(DecodeNodeFloat16(0x0000), 1.0f);
  EXPECT_EQ(DecodeNodeFloat16(0x7C00), std::ldexp(1.0f, 31));
  EXPECT_EQ(DecodeNodeFloat16(0x8000), std::ldexp(1.0f, -32));
  EXPECT_EQ(DecodeNodeFloat16(0x0200), 1.5f);
}

TEST(SceneFormat, HeaderFields)
{
  struct Case
  {
    uint32_t w6, w3;
    int format;
    bool alphaTest;
    int width;
  } cases[] = {
    {0x80000400u | (3 << 7), 0, 10, true, 32}, // alpha test with format 3 gives 10
    {0x80000400u | (7 << 7), 0, 7, false, 32}, // format 7 clears the alpha test
    {0x400 | (1 << 7), 6 << 3, 1, false, 32},  // width code 6 is 32 texels
    {0x400, 5 << 3, 0, false, 1024},
  };
  for (const Case& c : cases)
  {
    const uint32_t h[7] = {0x40, 0, 0, c.w3, 0, 0, c.w6};
    Div3O::Mesh m;
    DecodePolygonHeader(h, m);
    EXPECT_EQ(m.texFormat, c.format);
    EXPECT_EQ(m.alphaTest, c.alphaTest);
    EXPECT_EQ(m.texWidth, c.width);
  }
  const uint32_t tri[7] = {0x3, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(PolygonNewVertices(tri), 1u);
  const uint32_t shared[7] = {0x4F, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(PolygonNewVertices(shared), 0u);
}

TEST(SceneWalker, ViewportModelAndVertices)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  ModelNode(*s.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0x204080);
  q.last = true;
  s.image->Quad(0x100, q);
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  const SceneViewport& vp = s.walker.currentViewports[0];
  EXPECT_EQ(vp.pixelWidth, 496);
  EXPECT_EQ(vp.pixelHeight, 384);
  EXPECT_TRUE(vp.fullScreen);
  ASSERT_EQ(vp.models.size(), 1u);
  const SceneModel& m = vp.models[0];
  EXPECT_TRUE(m.dynamic);
  ASSERT_EQ(m.meshes->size(), 1u);
  EXPECT_EQ((*m.meshes)[0].vertexCount, 4u);
  ASSERT_EQ(s.walker.dynamicVertices.size(), 4u);
  const SceneVertex& v = s.walker.dynamicVertices[1];
  EXPECT_FLOAT_EQ(v.position[0], 10.0f);
  EXPECT_FLOAT_EQ(v.position[1], 2.0f);
  EXPECT_FLOAT_EQ(v.position[2], -1.0f);
  EXPECT_EQ(v.colour, 0xFF804020u);
  // The conversion puts the model 10 units ahead: view z = -10.
  const float vz = m.modelView[2] * 10 + m.modelView[14];
  EXPECT_FLOAT_EQ(vz, -10.0f);
}

TEST(SceneWalker, StepTenNodesAndTranslucency)
{
  Scene s(0x10);
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  ModelNode(*s.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  q.opaque = false;
  q.translucency = 31;
  q.last = true;
  s.image->Quad(0x100, q);
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  EXPECT_TRUE(s.walker.currentViewports[0].stepIs10);
  ASSERT_EQ(s.walker.dynamicVertices.size(), 4u);
  EXPECT_EQ(s.walker.dynamicVertices[0].colour >> 24, 247u);
  EXPECT_FLOAT_EQ(s.walker.dynamicVertices[2].position[1], 2.0f);
}

TEST(SceneWalker, MeshGroupingByKey)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  ModelNode(*s.image, 0x1000, 0x100);
  uint32_t a = 0x100;
  auto red = CImage::FacingQuad(10, -2, 0, -1, 1, 0xFF0000);
  auto blue = CImage::FacingQuad(10, 0, 2, -1, 1, 0x0000FF);
  blue.stipple = true; // another key
  a = s.image->Quad(a, red);
  a = s.image->Quad(a, blue);
  a = s.image->Quad(a, red);
  auto glass = red;
  glass.opaque = false;
  a = s.image->Quad(a, glass);
  a = s.image->Quad(a, blue);
  glass.last = true;
  s.image->Quad(a, glass);
  s.Frame();
  const auto& meshes = *s.walker.currentViewports[0].models[0].meshes;
  // red (x2), blue, glass, blue (translucent: its own), glass (its own)
  ASSERT_EQ(meshes.size(), 5u);
  EXPECT_EQ(meshes[0].vertexCount, 8u);
  EXPECT_EQ(meshes[1].vertexCount, 4u);
  EXPECT_TRUE(meshes[1].stipple);
  EXPECT_TRUE(meshes[2].polygonAlpha);
  EXPECT_EQ(meshes[3].vertexCount, 4u);
  EXPECT_TRUE(meshes[4].polygonAlpha);
}

TEST(SceneWalker, StaticVromModelsAreDecodedOnce)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  ModelNode(*s.image, 0x1000, 0x100000, 0x1010);
  ModelNode(*s.image, 0x1010, 0x100000, 0x1020);
  ModelNode(*s.image, 0x1020, 0x200000);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0x00FF00);
  q.last = true;
  s.image->Quad(0x100000, q);
  auto t = q;
  t.headerColour = false; // uses the colour table: rebuilt every frame
  t.colourIndex = 3;
  s.image->poly[1024 + 3] = 0x123456;
  s.image->Quad(0x200000, t);
  for (int frame = 0; frame < 3; frame++)
  {
    s.Frame();
    const auto& models = s.walker.currentViewports[0].models;
    ASSERT_EQ(models.size(), 3u);
    // Siblings are drawn before the nodes that name them: the last node's model comes first.
    EXPECT_EQ(models[1].meshes, models[2].meshes);
    EXPECT_FALSE(models[2].dynamic);
    EXPECT_TRUE(models[0].dynamic);
    EXPECT_EQ(s.walker.romVertices.size(), 4u);
    ASSERT_EQ(s.walker.dynamicVertices.size(), 4u);
    EXPECT_EQ(s.walker.dynamicVertices[0].colour & 0xFFFFFF, 0x563412u);
  }
}

TEST(SceneWalker, CyclicChainsFinish)
{
  Scene s;
  // Viewport chain A -> B -> A, sibling chain 0x1000 -> 0x1010 -> 0x1000.
  auto a = s.Viewport(0x1000);
  a.next = 0x800040;
  s.image->Viewport(kViewport, a);
  auto b = s.Viewport(0x1010);
  b.next = kViewport;
  s.image->Viewport(0x800040, b);
  ModelNode(*s.image, 0x1000, 0x100, 0x1010);
  ModelNode(*s.image, 0x1010, 0x100, 0x1000);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  q.last = true;
  s.image->Quad(0x100, q);
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 2u);
  EXPECT_EQ(s.walker.currentViewports[0].models.size(), 2u);
  EXPECT_EQ(s.walker.currentViewports[1].models.size(), 2u);
}

TEST(SceneWalker, SharedSubtreesAreCapped)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  // Each level's pointer list names the next level twice: 2^40 paths without a cap.
  for (uint32_t level = 0; level < 40; level++)
  {
    const uint32_t node = 0x1000 + level * 0x10, list = 0x8000 + level * 4;
    SceneImage::NodeDesc n;
    n.child = level == 39 ? (0x100 | 0x1000000) : (list | 0x4000000);
    s.image->Node(node, n);
    *s.image->At(list) = node + 0x10;
    *s.image->At(list + 1) = (node + 0x10) | 0x2000000;
  }
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  q.last = true;
  s.image->Quad(0x100, q);
  s.Frame();
  EXPECT_EQ(s.walker.NodesVisited(), CSceneWalker::kNodeLimit);
  EXPECT_FALSE(s.walker.currentViewports[0].models.empty());
}

// Corrupt scene memory: long chains cost their length, and the bounds on viewports,
// nodes and models are taken before the work they bound; what they leave out is counted.
TEST(SceneWalker, LongSiblingChainStopsAtTheModelBound)
{
  Scene s;
  ChainScenes::SiblingChain(*s.image);
  for (int frame = 0; frame < 2; frame++)
  {
    s.Frame();
    ASSERT_EQ(s.walker.currentViewports.size(), 1u);
    const auto& models = s.walker.currentViewports[0].models;
    ASSERT_EQ(models.size(), CSceneWalker::kModelLimit);
    EXPECT_EQ(s.walker.FrameDrops().models, ChainScenes::kSiblingChainLength - CSceneWalker::kModelLimit);
    EXPECT_EQ(s.walker.FrameDrops().viewports, 0u);
    EXPECT_EQ(s.walker.FrameDrops().cutWalks, 0u);
    // The viewport, every node once, and the step back to the first node that ends the chain.
    EXPECT_EQ(s.walker.NodesVisited(), ChainScenes::kSiblingChainLength + 2);
    // The one model is decoded once and its vertices shared by every instance.
    EXPECT_EQ(s.walker.dynamicVertices.size(), 4u);
    EXPECT_EQ(models.front().meshes, models.back().meshes);
  }
}

TEST(SceneWalker, LongViewportChainStopsAtTheViewportBound)
{
  Scene s;
  ChainScenes::ViewportChain(*s.image);
  CLogCapture log;
  for (int frame = 0; frame < 2; frame++)
  {
    s.Frame();
    ASSERT_EQ(s.walker.currentViewports.size(), CSceneWalker::kViewportLimit);
    // The first viewport and its quad come first and are kept.
    EXPECT_EQ(s.walker.currentViewports[0].models.size(), 1u);
    // The rest of the chain is followed to its loop only to count it.
    EXPECT_EQ(s.walker.FrameDrops().viewports, ChainScenes::kViewportChainLength + 1 - CSceneWalker::kViewportLimit);
    EXPECT_EQ(s.walker.NodesVisited(), CSceneWalker::kViewportLimit + 1);
    size_t reserved = 0;
    for (const SceneViewport& vp : s.walker.currentViewports)
      reserved += vp.models.capacity();
    EXPECT_LE(reserved, 64u) << "viewports that draw nothing hold no model storage";
  }
  EXPECT_LE(log->CountLogged("Vulkan: viewport "), static_cast<int>(CSceneWalker::kLoggedRectLimit));
}

TEST(SceneWalker, PointerListEntriesCountTowardTheCap)
{
  Scene s;
  // As many siblings as the high bank holds, each naming a pointer list that runs through
  // all of low culling RAM (its zero entries name no node and never end the list).
  constexpr uint32_t kNodes = 30000, kFirst = 0x800400, kStride = 10;
  s.image->Viewport(kViewport, s.Viewport(kFirst));
  for (uint32_t i = 0; i < kNodes && kFirst + (i + 1) * kStride < 0x840000; i++)
  {
    SceneImage::NodeDesc n;
    n.child = 0x10 | 0x4000000;
    n.sibling = kFirst + (i + 1) * kStride;
    s.image->Node(kFirst + i * kStride, n);
  }
  s.Frame();
  EXPECT_EQ(s.walker.NodesVisited(), CSceneWalker::kNodeLimit);
}

TEST(SceneWalker, ManyLargeModelsStopAtTheVertexLimit)
{
  Scene s;
  s.walker.SetRomVertexCapacity(1001);
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  constexpr uint32_t kModels = 300, kModelWords = 10 * 23;
  for (uint32_t i = 0; i < kModels; i++)
  {
    const uint32_t model = 0x100 + i * kModelWords;
    ModelNode(*s.image, 0x1000 + i * 10, model, i + 1 < kModels ? 0x1000 + (i + 1) * 10 : 0x1000000);
    uint32_t at = model;
    for (int quad = 0; quad < 10; quad++)
    {
      auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0x10000u * static_cast<uint32_t>(quad));
      q.last = quad == 9;
      at = s.image->Quad(at, q);
    }
  }
  CLogCapture log;
  s.Frame();
  EXPECT_LE(s.walker.dynamicVertices.size(), 1000u);
  EXPECT_GE(s.walker.dynamicVertices.size(), 960u);
  EXPECT_EQ(log->CountLogged("dynamic vertex limit"), 1);
}

// A dynamic model named again in the same frame shares the first decode, unless its
// colour-table base changed or its first polygon takes vertices from the polygon before it.
TEST(SceneWalker, DynamicModelsNamedAgainShareTheirDecode)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  // Nodes 0x1000.. name models A, A, B, A, B in sibling order; B's first polygon keeps
  // two vertices of the polygon decoded before it.
  const uint32_t a = 0x100, b = 0x200;
  const uint32_t order[5] = {a, a, b, a, b};
  for (uint32_t i = 0; i < 5; i++)
    ModelNode(*s.image, 0x1000 + i * 10, order[i], i + 1 < 5 ? 0x1000 + (i + 1) * 10 : 0x1000000);
  auto qa = CImage::FacingQuad(10, -2, 2, -1, 1, 0x204080);
  qa.last = true;
  s.image->Quad(a, qa);
  auto qb = CImage::FacingQuad(10, 3, 4, -1, 1, 0x804020);
  qb.last = true;
  s.image->Quad(b, qb);
  uint32_t* header = s.image->Model(b);
  header[0] |= 0x3; // vertices 0 and 1 from the polygon before; two new ones follow
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  const auto& models = s.walker.currentViewports[0].models;
  ASSERT_EQ(models.size(), 5u);
  // Siblings are drawn last first: B, A, B, A, A.
  EXPECT_EQ(models[1].meshes, models[3].meshes);
  EXPECT_EQ(models[1].meshes, models[4].meshes);
  EXPECT_NE(models[0].meshes, models[2].meshes);
  // A once (4 vertices) and B twice (4 each).
  EXPECT_EQ(s.walker.dynamicVertices.size(), 12u);
  // The second B took its first two vertices from A's quad, the first B from nothing before.
  const auto& second = (*models[2].meshes)[0];
  const auto& ofA = (*models[1].meshes)[0];
  for (int c = 0; c < 3; c++)
    EXPECT_EQ(s.walker.dynamicVertices[second.firstVertex].position[c], s.walker.dynamicVertices[ofA.firstVertex].position[c]);
}

TEST(SceneWalker, ReadsStayInsideTheirMemories)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  // A model whose last polygon would run past the end of polygon RAM, a node pointing
  // past culling RAM, and a matrix table at the very end of the high bank.
  ModelNode(*s.image, 0x1000, 0xFFFF0 - 23 + 9, 0x1010);
  SceneImage::NodeDesc far;
  far.child = 0x0FFFFE;
  s.image->Node(0x1010, far);
  // A first quad that fits, then a header 9 words before the end whose vertices do not.
  s.image->Quad(0xFFFF0 - 23 + 9, CImage::FacingQuad(10, -2, 2, -1, 1, 0xFF));
  const uint32_t header[7] = {0x40, 2, 0, 0, 0xFF00, 0, 0x810000};
  std::copy(header, header + 7, &s.image->poly[0xFFFF7]);
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  EXPECT_EQ(s.walker.dynamicVertices.size(), 4u);
}

TEST(SceneWalker, SwitchedOffViewportHasNoModels)
{
  Scene s;
  auto d = s.Viewport(0x1000);
  d.off = true;
  s.image->Viewport(kViewport, d);
  ModelNode(*s.image, 0x1000, 0x100);
  s.image->Quad(0x100, CImage::FacingQuad(10, -2, 2, -1, 1, 0xFF));
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  EXPECT_TRUE(s.walker.currentViewports[0].models.empty());
}

TEST(SceneDrawLists, LayersPrioritiesAndRomFirst)
{
  SceneViewport vp;
  vp.pixelWidth = vp.pixelHeight = 10;
  vp.priority = 7;
  auto meshes = std::make_shared<std::vector<Div3O::Mesh>>(1);
  (*meshes)[0].vertexCount = 4;
  (*meshes)[0].textureAlpha = true;
  SceneModel model;
  model.meshes = meshes;
  vp.models.push_back(model);
  std::vector<SceneViewport> vps{vp};
  CSceneDrawLists lists;
  uint64_t collapsed = 0;
  lists.Build(vps, nullptr, false, collapsed);
  EXPECT_EQ(lists.DrawCount(), 2u);
  EXPECT_EQ(lists.List(3, 0, 0).size(), 1u);
  EXPECT_EQ(lists.List(3, 0, 2).size(), 1u);

  std::vector<DrawRecord> order{{0, 0, 0, 0, 4, true}, {0, 1, 1, 0, 4, false}, {0, 2, 2, 0, 4, true}, {0, 3, 3, 0, 4, true}};
  OrderRomFirst(order);
  EXPECT_EQ(order[0].model, 0u);
  EXPECT_EQ(order[1].model, 2u);
  EXPECT_EQ(order[2].model, 3u);
  EXPECT_EQ(order[3].model, 1u);
  std::vector<DrawRecord> two{{0, 1, 1, 0, 4, false}, {0, 2, 2, 0, 4, true}};
  OrderRomFirst(two);
  EXPECT_EQ(two[0].model, 1u);

  vps[0].pixelWidth = 0;
  lists.Build(vps, nullptr, false, collapsed);
  EXPECT_EQ(collapsed, 1u);
  EXPECT_EQ(lists.DrawCount(), 0u);
}

TEST(SceneTransforms, TrsRoundTripAndAngles)
{
  const float c = std::cos(0.3f), sn = std::sin(0.3f);
  const Mat4 m{c * 2, sn * 2, 0, 0, -sn * 2, c * 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  const TransformTRS t = MatrixToTRS(m);
  ASSERT_TRUE(t.valid);
  const Mat4 back = TRSToMatrix(t);
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(back[i], m[i], 1e-5f) << i;
  const TransformTRS id = MatrixToTRS(IdentityMatrix());
  EXPECT_NEAR(RotationAngleDegrees(id, t), 0.3f * 57.29578f, 1e-3f);
  EXPECT_NEAR(ScaleChange(id, t), 1.0f, 1e-5f);
  EXPECT_NEAR(TranslationDistance(id, t), std::sqrt(14.0f), 1e-5f);
  const Mat4 half = InterpolateTRS(id, t, 0.5f);
  EXPECT_NEAR(half[12], 0.5f, 1e-5f);
  EXPECT_NEAR(std::atan2(half[1], half[0]), 0.15f, 1e-5f);
  Mat4 skew = IdentityMatrix();
  skew[4] = 0.5f;
  EXPECT_FALSE(MatrixToTRS(skew).valid);
}

namespace
{
  Mat4 Yaw(float degrees)
  {
    const float t = degrees / 57.29578f;
    Mat4 m = IdentityMatrix();
    m[0] = std::cos(t);
    m[8] = -std::sin(t);
    m[2] = std::sin(t);
    m[10] = std::cos(t);
    return m;
  }
}

TEST(ChaseStabilizer, PresetOneExample)
{
  ChaseStabilizerState state;
  state.preset = 1;
  const Mat4 start = Yaw(0);
  EXPECT_FALSE(StabilizeChaseCamera(state, &start, 15, 57.52416f).applied);
  const Mat4 one = Yaw(1);
  const ChaseStabilizerStep step = StabilizeChaseCamera(state, &one, 15, 57.52416f);
  ASSERT_TRUE(step.applied);
  EXPECT_NEAR(std::fabs(step.yawChange) * 57.29578f, 1.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(step.correction) * 57.29578f, 0.962f, 0.002f);
  // A 16-degree turn with a 15-degree cut angle resets the correction.
  const Mat4 sharp = Yaw(17);
  const ChaseStabilizerStep second = StabilizeChaseCamera(state, &sharp, 15, 57.52416f);
  EXPECT_TRUE(second.cut);
  EXPECT_EQ(state.correction, 0.0f);
  // Preset 3 never goes past 18 degrees.
  ChaseStabilizerState big;
  big.preset = 3;
  float angle = 0;
  Mat4 m = Yaw(angle);
  StabilizeChaseCamera(big, &m, 15, 57.52416f);
  for (int i = 0; i < 100; i++)
  {
    angle += 14.0f;
    m = Yaw(angle);
    StabilizeChaseCamera(big, &m, 15, 57.52416f);
    EXPECT_LE(std::fabs(big.correction), 18.0f * 0.017453292f + 1e-6f);
  }
}

TEST(FrameInterpolation, CameraBlendsHalfWay)
{
  Scene s;
  s.image->Viewport(kViewport, s.Viewport(0x1000));
  ModelNode(*s.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  q.last = true;
  s.image->Quad(0x100, q);
  Util::Config::Node config("Global");
  config.StoreAt("ChaseCameraStabilizer", 0);
  CFrameInterpolator interp;
  s.Frame();
  interp.InterpolateFrame(s.walker, config);
  EXPECT_TRUE(interp.Viewports()[0].cut); // first frame: nothing to blend from
  s.image->IdentityMatrix(kMatrices, 0, 0, 0.4f, 0); // the camera moves 0.4 sideways
  s.Frame();
  interp.InterpolateFrame(s.walker, config);
  ASSERT_FALSE(interp.Viewports()[0].cut);
  const auto mv = interp.InterpolatedModelView(s.walker, 0, 0, 0.5);
  ASSERT_TRUE(mv.has_value());
  const Mat4& now = s.walker.currentViewports[0].models[0].modelView;
  EXPECT_NEAR((*mv)[12], now[12] * 0.5f, 1e-5f);
  EXPECT_FALSE(interp.InterpolatedModelView(s.walker, 0, 5, 0.5).has_value());
  EXPECT_EQ(*interp.InterpolatedModelView(s.walker, 0, 0, 1.0), now);
}

namespace
{
  // A full-screen viewport at address vp whose root chain holds `models` sibling nodes, each
  // drawing the quad at 0x100.
  void ManyModels(Scene& s, uint32_t vp, uint32_t models, uint32_t nodes)
  {
    s.image->Viewport(vp, s.Viewport(nodes));
    for (uint32_t i = 0; i < models; i++)
      ModelNode(*s.image, nodes + 16 * i, 0x100, i + 1 < models ? nodes + 16 * (i + 1) : 0x1000000);
    auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
    q.last = true;
    s.image->Quad(0x100, q);
  }
  void TurnCamera(Scene& s, float degrees)
  {
    const float r = degrees * 3.14159265f / 180.0f;
    const float rows[3][3] = {{std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}};
    s.image->Matrix(kMatrices, 0, rows);
  }
}

// Cuts count the full-screen viewports of more than 15 models that are cut and not static:
// by the camera's turn, and by a viewport that has no counterpart in the previous frame.
TEST(FrameInterpolation, CutsOfTheLastFrame)
{
  struct Case
  {
    const char* what;
    uint32_t models;
    float turn;          // the camera's turn before the frame
    bool moveViewport;   // the viewport node moves to another address
    uint32_t cuts;
  };
  const Case cases[] = {
    {"still camera", 16, 0, false, 0},
    {"turn just below the cut angle", 16, 14.9f, false, 0},
    {"turn past the cut angle", 16, 16, false, 1},
    {"viewport new in this frame", 16, 0, true, 1},
    {"fifteen models only", 15, 16, false, 0},
    {"fifteen models, new viewport", 15, 0, true, 0},
  };
  Scene s;
  Util::Config::Node config("Global");
  config.StoreAt("ChaseCameraStabilizer", 0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ManyModels(s, kViewport, c.models, 0x1000);
    TurnCamera(s, 0);
    s.walker.ResetState();
    CFrameInterpolator interp;
    s.Frame();
    interp.InterpolateFrame(s.walker, config);
    EXPECT_EQ(interp.CutsInLastFrame(), 0u) << "the first frame after a reset blends nothing and counts nothing";
    ASSERT_TRUE(interp.Viewports()[0].cut);
    s.Frame();
    interp.InterpolateFrame(s.walker, config);
    EXPECT_EQ(interp.CutsInLastFrame(), 0u);
    TurnCamera(s, c.turn);
    if (c.moveViewport)
    {
      // The old viewport is switched off and chains to a new one with the same tree.
      s.image->Viewport(0x800040, s.Viewport(0x1000));
      s.image->At(kViewport)[1] = 0x800040;
      s.image->At(kViewport)[0] |= 0x20;
    }
    s.Frame();
    interp.InterpolateFrame(s.walker, config);
    EXPECT_EQ(interp.CutsInLastFrame(), c.cuts);
    EXPECT_EQ(interp.CutTotal(), c.cuts);
    EXPECT_EQ(interp.Counters().instances, c.models);
  }
}

// Every 300 prepared frames one line sums up the matching and the cuts since the last line.
TEST(FrameInterpolation, LogsItsCountersEvery300Frames)
{
  Scene s;
  Util::Config::Node config("Global");
  config.StoreAt("ChaseCameraStabilizer", 0);
  ManyModels(s, kViewport, 16, 0x1000);
  CFrameInterpolator interp;
  interp.SetInstanceInterpolation(true);
  CLogCapture capture;
  for (int frame = 1; frame <= 300; frame++)
  {
    TurnCamera(s, frame == 100 || frame == 200 ? 40.0f : 0.0f);
    s.Frame();
    interp.InterpolateFrame(s.walker, config);
  }
  EXPECT_EQ(interp.CutTotal(), 4u) << "frames 100, 101, 200 and 201 turn by 40 degrees";
  EXPECT_TRUE(capture->HasInfo(
    "Interp: viewports 1 (0 HUD), instances 16 (matched 16, static 16, snap 0 [angle 0 scale 0], far 0, rejected 0, ambiguous 0, "
    "decompose fail 0, max move 0.000, max turn 0.0, turn <1 0 <5 0 <15 0 <30 0 >=30 0 (>=90 0)); 4 cut(s) in 299 frames (4 "
    "frames with a cut)."))
    << (capture->infos.empty() ? std::string() : capture->infos.back());
}

// With TSLR_HUD_DEBUG the walk describes the small viewports (their polygons as meshes start,
// then every mesh) and only the special meshes of the full-screen ones; each distinct line once.
TEST(SceneWalker, HudDebugLinesNameEachMeshOnce)
{
  Scene s;
  SceneImage::ViewportDesc hud = s.Viewport(0x1000);
  hud.x = 10;
  hud.y = 20;
  hud.width = 100;
  hud.height = 50;
  hud.priority = 1;
  hud.next = kViewport + 0x40;
  s.image->Viewport(kViewport, hud);
  s.image->Viewport(kViewport + 0x40, s.Viewport(0x1100));
  ModelNode(*s.image, 0x1000, 0x100);
  ModelNode(*s.image, 0x1100, 0x200);
  auto a = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  a.textured = true;
  a.texX = 64;
  a.texY = 32;
  a.widthCode = 1;
  const uint32_t second = s.image->Quad(0x100, a);
  auto b = CImage::FacingQuad(10, -2, 2, -1, 1, 0);
  b.headerColour = false;
  b.colourIndex = 5;
  b.last = true;
  s.image->Quad(second, b);
  s.image->poly[1024 + 5] = 0x00123456; // colour-table entry 5
  auto plain = CImage::FacingQuad(10, -2, 2, -1, 1, 0x808080);
  auto stippled = plain;
  stippled.stipple = true;
  stippled.opaque = false;
  stippled.last = true;
  s.image->Quad(s.image->Quad(0x200, plain), stippled);

  ASSERT_EQ(setenv("TSLR_HUD_DEBUG", "1", 1), 0);
  CLogCapture capture;
  s.Frame();
  unsetenv("TSLR_HUD_DEBUG");
  char keyA[17], keyB[17];
  std::snprintf(keyA, sizeof(keyA), "%016llX", static_cast<unsigned long long>(MeshKey(s.image->Model(0x100))));
  std::snprintf(keyB, sizeof(keyB), "%016llX", static_cast<unsigned long long>(MeshKey(s.image->Model(second))));
  const std::vector<std::string> expected = {
    "HUDDBG: TSLR_HUD_DEBUG is set; logging HUD viewport polygon states.",
    std::string("HUDDBG poly vp=100.00x50.00@(10.00,20.00)p1 hash=") + keyA +
      " pc=1 col=FFFFFF trans=FF fmt=0 page=0 aT=0 tA=0 pA=0 stipple=0 micro=0/0 tex=64x32@(64,32) off=(0,0)",
    std::string("HUDDBG poly vp=100.00x50.00@(10.00,20.00)p1 hash=") + keyB +
      " pc=0 col=123456 trans=FF fmt=0 page=0 aT=0 tA=0 pA=0 stipple=0 micro=0/0 tex=0x0@(0,0) off=(0,0) UNTEXTURED",
    "HUDDBG: vp 100.00x50.00@(10.00,20.00)p1 [HUD]: 1 model(s), 2 mesh(es), 1 textured, 1 untextured",
    "HUDDBG:   fmt=0 page=0^0 aT=0 tA=0 pA=0 stipple=0 micro=0/0 lit=0 hi=0 lay=0 tMap=0 inv=0 tex=64x32@(64,32) eff=(64,32)",
    "HUDDBG:   fmt=0 page=0^0 aT=0 tA=0 pA=0 stipple=0 micro=0/0 lit=0 hi=0 lay=0 tMap=0 inv=0 tex=0x0@(0,0) eff=(0,0) UNTEXTURED",
    "HUDDBG: vp 496.00x384.00@(0.00,0.00)p0 [full-screen]: 1 model(s), 2 mesh(es), 0 textured, 2 untextured",
    "HUDDBG:   fmt=0 page=0^0 aT=0 tA=0 pA=1 stipple=1 micro=0/0 lit=0 hi=0 lay=0 tMap=0 inv=0 tex=0x0@(0,0) eff=(0,0) UNTEXTURED",
  };
  std::vector<std::string> hudLines;
  for (const std::string& line : capture->infos)
    if (line.rfind("HUDDBG", 0) == 0)
      hudLines.push_back(line);
  EXPECT_EQ(hudLines, expected);

  // The same scene again logs nothing new, even with the variable gone.
  capture->Clear();
  s.Frame();
  EXPECT_EQ(capture->CountLogged("HUDDBG"), 0);
}

TEST(SceneWalker, NoHudLinesWithoutTheVariable)
{
  unsetenv("TSLR_HUD_DEBUG");
  Scene s;
  SceneImage::ViewportDesc hud = s.Viewport(0x1000);
  hud.width = 100;
  hud.height = 50;
  s.image->Viewport(kViewport, hud);
  ModelNode(*s.image, 0x1000, 0x100);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0xFFFFFF);
  q.last = true;
  s.image->Quad(0x100, q);
  CLogCapture capture;
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.at(0).models.size(), 1u);
  EXPECT_EQ(capture->CountLogged("HUDDBG"), 0);
}
