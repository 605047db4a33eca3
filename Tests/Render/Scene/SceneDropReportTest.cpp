// What the scene's bounds leave out reaches the log at once the first time and then at
// most once a second, with everything left out in between; a full material table is
// counted rather than logged by the lists themselves.

#include "Render/Scene/SceneDrawLists.h"
#include "Render/Scene/SceneDropReport.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace Vulkan3D;
using namespace std::chrono_literals;

TEST(SceneDropReport, FirstDropAtOnceThenOnceASecondWithTheSum)
{
  CLogCapture log;
  CSceneDropReport report;
  const auto t0 = CSceneDropReport::Clock::time_point() + 100s;
  SceneDrops frame;
  frame.viewports = 25977;
  frame.models = 3;
  EXPECT_FALSE(report.Add(SceneDrops(), t0)) << "a frame without drops writes nothing";
  EXPECT_TRUE(report.Add(frame, t0));
  EXPECT_TRUE(log->HasError("Vulkan: scene past the per-frame bounds, not drawn: 25977 viewport(s) past the first 1024, 3 model(s) past "
                            "the first 16384, 0 draw(s) past the first 16384, 0 walk(s) stopped at 262144 nodes."))
    << log->lines.back();

  // Within the second: only counted.
  SceneDrops more;
  more.draws = 7;
  more.cutWalks = 1;
  EXPECT_FALSE(report.Add(frame, t0 + 400ms));
  EXPECT_FALSE(report.Add(more, t0 + 999ms));
  EXPECT_EQ(report.Pending().viewports, 25977u);
  EXPECT_EQ(report.Pending().draws, 7u);
  EXPECT_EQ(log->CountLogged("per-frame bounds"), 1);

  // A second after the last line: the sum since then.
  EXPECT_TRUE(report.Add(SceneDrops(), t0 + 1s));
  EXPECT_TRUE(log->HasError("Vulkan: scene past the per-frame bounds, not drawn: 25977 viewport(s) past the first 1024, 3 model(s) past "
                            "the first 16384, 7 draw(s) past the first 16384, 1 walk(s) stopped at 262144 nodes."))
    << log->lines.back();
  EXPECT_FALSE(report.Pending().Any());
  // Quiet seconds write nothing; the next drop after them is written at once.
  EXPECT_FALSE(report.Add(SceneDrops(), t0 + 5s));
  EXPECT_TRUE(report.Add(frame, t0 + 6s));
  EXPECT_EQ(log->CountLogged("per-frame bounds"), 3);
}

TEST(SceneDrawLists, AFullMaterialTableCountsTheDrawsLeftOut)
{
  SceneViewport vp;
  vp.pixelWidth = vp.pixelHeight = 10;
  auto meshes = std::make_shared<std::vector<Div3O::Mesh>>(1);
  (*meshes)[0].vertexCount = 4;
  SceneModel model;
  model.meshes = meshes;
  model.dynamic = false;
  vp.models.assign(CSceneDrawLists::kMaxMaterials + 10, model);
  model.dynamic = true;
  vp.models[0] = model;
  std::vector<SceneViewport> vps{vp};
  CSceneDrawLists lists;
  uint64_t collapsed = 0;
  CLogCapture log;
  lists.Build(vps, nullptr, false, collapsed);
  EXPECT_EQ(lists.DrawCount(), CSceneDrawLists::kMaxMaterials);
  EXPECT_EQ(lists.DroppedDraws(), 10u);
  EXPECT_TRUE(log->lines.empty()) << log->lines.front();
  // A full table leaves the order as listed (the dynamic draw stays first).
  EXPECT_FALSE(lists.List(0, 0, 0).front().isRom);

  vps[0].models.resize(100);
  lists.Build(vps, nullptr, false, collapsed);
  EXPECT_EQ(lists.DroppedDraws(), 0u);
  EXPECT_TRUE(lists.List(0, 0, 0).front().isRom);
}
