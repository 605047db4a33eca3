// The scene walk, polygon decoding, draw lists and interpolation on small scenes written
// into memories shaped like the board's.

#include "Render/FrameInterpolation.h"
#include "Render/SceneDrawLists.h"
#include "Render/SceneWalker.h"
#include "SceneImage.h"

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
  // Addresses where the viewport record, its matrix table and its LOD table are written. Viewport
  // points each new viewport at the last two.
  constexpr uint32_t kViewport = 0x800000;
  constexpr uint32_t kMatrices = 0x800100;
  constexpr uint32_t kLod = 0x800200;

  struct Scene
  {
    // Held by pointer, so the arrays the walker reads would stay where AttachMemory saw them even
    // if a Scene were moved.
    std::unique_ptr<CImage> image = std::make_unique<CImage>();
    CSceneWalker walker;

    explicit Scene(int step = 0x21)
    {
      // The image and the walker are given the same step value.
      image->step = step;
      walker.SetStep(step);
      // The walker reads the four memories in place, so later writes through image show up at the
      // next Frame without attaching again.
      walker.AttachMemory(image->low.data(), image->high.data(), image->poly.data(), image->vrom.data());
      // Matrix 0 is the identity and LOD entry 0 is filled, so a viewport built by Viewport has
      // both at index 0.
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
    // BeginFrame comes before Refresh. Together they leave the walk of the current memory contents
    // in currentViewports.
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
    // Seven header words. Only word 3 (the width code) and word 6 (format and alpha test) change
    // between the cases.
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
  // Vertex 1 comes out at (10, 2, -1), so the arguments give x, then the y range, then the z
  // range, then the colour.
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0x204080);
  q.last = true;
  s.image->Quad(0x100, q);
  s.Frame();
  ASSERT_EQ(s.walker.currentViewports.size(), 1u);
  const SceneViewport& vp = s.walker.currentViewports[0];
  // 496 x 384 is the size reported for this full-screen viewport.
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
  // 0x204080 comes back as 0xFF804020: the outer two bytes swap places and the top byte is 0xFF.
  EXPECT_EQ(v.colour, 0xFF804020u);
  // The conversion puts the model 10 units ahead: view z = -10.
  const float vz = m.modelView[2] * 10 + m.modelView[14];
  EXPECT_FLOAT_EQ(vz, -10.0f);
}

TEST(SceneWalker, StepTenNodesAndTranslucency)
{
  // Step 0x10 is the one that sets stepIs10.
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
  // Translucency 31 gives vertex alpha 247.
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
  // The two opaque red quads merge into one mesh of 8 vertices, even though a blue quad lies
  // between them.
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
  // Three sibling nodes. 0x1000 and 0x1010 draw the same model at 0x100000, and 0x1020 draws the
  // model at 0x200000.
  ModelNode(*s.image, 0x1000, 0x100000, 0x1010);
  ModelNode(*s.image, 0x1010, 0x100000, 0x1020);
  ModelNode(*s.image, 0x1020, 0x200000);
  auto q = CImage::FacingQuad(10, -2, 2, -1, 1, 0x00FF00);
  q.last = true;
  s.image->Quad(0x100000, q);
  auto t = q;
  t.headerColour = false; // uses the colour table: rebuilt every frame
  t.colourIndex = 3;
  // Entry 3 of the colour table, which sits 1024 words into polygon memory, is what t's colour is
  // taken from.
  s.image->poly[1024 + 3] = 0x123456;
  s.image->Quad(0x200000, t);
  // Three frames show that the ROM model is not decoded again. romVertices stays at 4, and the
  // table-coloured model's 4 dynamic vertices are rebuilt each frame rather than added to.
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
    // 0x123456 in the table comes out as 0x563412 in the low three bytes, the same byte swap as
    // header colours.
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
  // Each viewport and each node is walked once before the cycles stop the walk, giving two
  // viewports with two models each.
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
    // The node for each level is at 0x1000 + 16 * level, with its two-entry pointer list at 0x8000
    // + 4 * level. The last level draws the quad instead of naming a list.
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
  // The walk stops at exactly kNodeLimit visits and keeps the models found up to then.
  EXPECT_EQ(s.walker.NodesVisited(), CSceneWalker::kNodeLimit);
  EXPECT_FALSE(s.walker.currentViewports[0].models.empty());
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
  // Only the first quad's four vertices are kept. The cut-off polygon and the far node add
  // nothing.
  EXPECT_EQ(s.walker.dynamicVertices.size(), 4u);
}

TEST(SceneWalker, SwitchedOffViewportHasNoModels)
{
  Scene s;
  auto d = s.Viewport(0x1000);
  // The viewport is still listed, but nothing under its root is walked.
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

  // Records whose last field is true move ahead of the one that is false and keep their order
  // among themselves: models 0, 2, 3, then 1.
  std::vector<DrawRecord> order{{0, 0, 0, 0, 4, true}, {0, 1, 1, 0, 4, false}, {0, 2, 2, 0, 4, true}, {0, 3, 3, 0, 4, true}};
  OrderRomFirst(order);
  EXPECT_EQ(order[0].model, 0u);
  EXPECT_EQ(order[1].model, 2u);
  EXPECT_EQ(order[2].model, 3u);
  EXPECT_EQ(order[3].model, 1u);
  // With just these two records the order stays as it is.
  std::vector<DrawRecord> two{{0, 1, 1, 0, 4, false}, {0, 2, 2, 0, 4, true}};
  OrderRomFirst(two);
  EXPECT_EQ(two[0].model, 1u);

  // A zero-width viewport is reported through collapsed and gets no draws.
  vps[0].pixelWidth = 0;
  lists.Build(vps, nullptr, false, collapsed);
  EXPECT_EQ(collapsed, 1u);
  EXPECT_EQ(lists.DrawCount(), 0u);
}

TEST(SceneTransforms, TrsRoundTripAndAngles)
{
  const float c = std::cos(0.3f), sn = std::sin(0.3f);
  // Column-major: a rotation of 0.3 radians about z with uniform scale 2, and translation (1, 2,
  // 3) in elements 12-14.
  const Mat4 m{c * 2, sn * 2, 0, 0, -sn * 2, c * 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  const TransformTRS t = MatrixToTRS(m);
  ASSERT_TRUE(t.valid);
  const Mat4 back = TRSToMatrix(t);
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(back[i], m[i], 1e-5f) << i;
  const TransformTRS id = MatrixToTRS(IdentityMatrix());
  // 57.29578 degrees per radian, so 0.3 rad is about 17.19 degrees.
  EXPECT_NEAR(RotationAngleDegrees(id, t), 0.3f * 57.29578f, 1e-3f);
  EXPECT_NEAR(ScaleChange(id, t), 1.0f, 1e-5f);
  // sqrt(1 + 4 + 9) is the distance from the origin to (1, 2, 3).
  EXPECT_NEAR(TranslationDistance(id, t), std::sqrt(14.0f), 1e-5f);
  // At t = 0.5 the translation and the angle are halved: x becomes 0.5 and the angle 0.15.
  const Mat4 half = InterpolateTRS(id, t, 0.5f);
  EXPECT_NEAR(half[12], 0.5f, 1e-5f);
  EXPECT_NEAR(std::atan2(half[1], half[0]), 0.15f, 1e-5f);
  Mat4 skew = IdentityMatrix();
  // A shear term means the matrix cannot be split into translation, rotation and scale, so valid
  // is false.
  skew[4] = 0.5f;
  EXPECT_FALSE(MatrixToTRS(skew).valid);
}

namespace
{
  // A rotation about the y axis by the given number of degrees, in a column-major matrix.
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
  // The first call only records the starting camera and applies nothing.
  EXPECT_FALSE(StabilizeChaseCamera(state, &start, 15, 57.52416f).applied);
  const Mat4 one = Yaw(1);
  const ChaseStabilizerStep step = StabilizeChaseCamera(state, &one, 15, 57.52416f);
  ASSERT_TRUE(step.applied);
  // A 1-degree turn under preset 1 gives a correction of about 0.962 degrees.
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
    // Each 14-degree step stays under the 15-degree cut, so no step resets the correction.
    // 0.017453292 converts the 18-degree cap to radians.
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
  // 0 turns the chase-camera stabilizer off, so only the blend is measured.
  config.StoreAt("ChaseCameraStabilizer", 0);
  CFrameInterpolator interp;
  s.Frame();
  interp.InterpolateFrame(s.walker, config);
  EXPECT_TRUE(interp.Viewports()[0].cut); // first frame: nothing to blend from
  s.image->IdentityMatrix(kMatrices, 0, 0, 0.4f, 0); // the camera moves 0.4 sideways
  s.Frame();
  interp.InterpolateFrame(s.walker, config);
  ASSERT_FALSE(interp.Viewports()[0].cut);
  // The arguments are viewport 0, model 0 and a blend factor of 0.5 between the previous frame and
  // the current one.
  const auto mv = interp.InterpolatedModelView(s.walker, 0, 0, 0.5);
  ASSERT_TRUE(mv.has_value());
  const Mat4& now = s.walker.currentViewports[0].models[0].modelView;
  // The previous frame's translation was 0, so half-way is half the current x translation.
  EXPECT_NEAR((*mv)[12], now[12] * 0.5f, 1e-5f);
  // Model 5 does not exist, so there is nothing to blend.
  EXPECT_FALSE(interp.InterpolatedModelView(s.walker, 0, 5, 0.5).has_value());
  // A factor of 1.0 returns the current matrix exactly.
  EXPECT_EQ(*interp.InterpolatedModelView(s.walker, 0, 0, 1.0), now);
}
