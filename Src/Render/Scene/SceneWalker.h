#pragma once
// Turns the Real3D scene into viewports, model instances and mesh batches once per prepared
// frame: the viewport chain, each viewport's node tree with its matrix and attribute stacks,
// culling, levels of detail, and the model meshes (dynamic ones rebuilt every frame, static
// VROM ones decoded once into the ROM geometry cache).

#include "Render/Scene/SceneDropReport.h"
#include "Render/Scene/SceneFormat.h"
#include "Render/Scene/SceneMarks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vulkan3D
{
  using Mat4 = std::array<float, 16>; // column-major, column vectors
  Mat4 IdentityMatrix();
  Mat4 MultiplyMatrix4(const Mat4& a, const Mat4& b);

  class MatrixStack
  {
  public:
    Mat4 current = IdentityMatrix();
    void Push()
    {
      if (saved.size() <= 128)
        saved.push_back(current);
    }
    void Pop()
    {
      if (!saved.empty())
      {
        current = saved.back();
        saved.pop_back();
      }
    }
    void Reset() { saved.clear(); }
    void Load(const Mat4& m) { current = m; }
    void Identity() { current = IdentityMatrix(); }
    void Multiply(const Mat4& b) { current = MultiplyMatrix4(current, b); }
    void Translate(float x, float y, float z);

  private:
    std::vector<Mat4> saved;
  };

  struct SceneAttributes
  {
    int32_t texOffsetX = 0, texOffsetY = 0, texturePage = 0;
    float modelScale = 1.0f;
    float alpha = 1.0f;
    bool cullingOff = false;
  };

  struct SceneModel
  {
    std::shared_ptr<std::vector<Div3O::Mesh>> meshes;
    bool dynamic = true;
    int32_t texOffsetX = 0, texOffsetY = 0, texturePage = 0;
    Mat4 modelView{};
    Mat4 world{};
    uint32_t address = 0;
    uint32_t matrixId = 0;
    uint64_t instanceHash = 0;
    float scale = 1.0f;
    float alpha = 1.0f;
  };

  struct SceneViewport
  {
    float x = 0, y = 0, width = 0, height = 0;
    float frustumLeft = 0, frustumRight = 0, frustumTop = 0, frustumBottom = 0;
    uint32_t rawWord3 = 0;
    MatrixStack projection;
    float lightDirection[3] = {0, 0, 0};
    float lightIntensity = 0, ambient = 0, unusedZero = 0;
    bool nodeFlag = true, stepIs10 = false;
    float spotEllipse[4] = {0, 0, 0, 0};
    float spotRange[2] = {0, 0};
    float spotColour[3] = {0, 0, 0};
    float fogColour[3] = {0, 0, 0};
    float fogOffset = 0, fogDensity = 0, word36Byte2 = 0, word37Byte2 = 0, word32Byte0 = 0;
    int32_t losPoint[2] = {0, 0};
    int32_t pixelX = 0, pixelY = 0, pixelWidth = 0, pixelHeight = 0;
    int32_t priority = 0, word0Bits8to9 = 0;
    uint32_t word0High = 0;
    float spotFogColour[3] = {0, 0, 0};
    float word36Byte0 = 0;
    int32_t step = 0x10;
    uint32_t nodeAddress = 0, matrixBase = 0;
    Mat4 cameraMatrix{};
    Mat4 rootMatrix{};
    bool rootMatrixValid = false;
    bool fullScreen = false;
    int32_t area = 0;
    std::vector<SceneModel> models;
  };

  // Small viewports that are not full-screen: the game's HUD, its mirrors and its maps.
  inline bool IsHudViewport(const SceneViewport& vp) { return !vp.fullScreen && vp.area <= 47615; }

  class CSceneWalker
  {
  public:
    // Nodes (viewports, nodes and pointer-list entries) visited per frame before the walk
    // gives up (looping or exploding scene data). Each is counted before it is read.
    static constexpr uint32_t kNodeLimit = 1u << 18;
    // Viewports and models one frame holds: far beyond what a game's scene uses, and the
    // models as many as the material table can draw. Both are checked before the work.
    static constexpr uint32_t kViewportLimit = 1024;
    static constexpr uint32_t kModelLimit = 16384;
    // Distinct viewport rectangles described in the log; corrupt scenes can make many.
    static constexpr size_t kLoggedRectLimit = 256;

    CSceneWalker();

    void AttachMemory(const uint32_t* cullingRamLow, const uint32_t* cullingRamHigh, const uint32_t* polygonRam,
                      const uint32_t* vrom);
    void SetStep(int step);
    int Step() const { return m_constants.step; }
    void SetTarget(int xOffset, int yOffset, int width, int height, int fullWidth, int fullHeight, bool wideScreen);
    void SetCulling(float radiusScale, float distanceSlack)
    {
      m_cullRadiusScale = radiusScale;
      m_cullDistanceSlack = distanceSlack;
    }
    // The ROM vertex capacity of the GPU buffer; the cache never holds more than this less one.
    void SetRomVertexCapacity(size_t capacity) { m_romCapacity = capacity; }
    size_t RomVertexCapacity() const { return m_romCapacity; }

    void BeginFrame();
    void Refresh();
    void ResetState();

    std::vector<SceneViewport> currentViewports;
    std::vector<SceneViewport> previousViewports;
    bool walked = false;
    bool previousWalked = false;

    std::vector<SceneVertex> dynamicVertices;
    std::vector<SceneVertex> romVertices;
    bool romCacheFlushed = false;
    size_t RomModelCount() const { return m_romModels.size(); }
    uint32_t NodesVisited() const { return m_nodesVisited; }
    // What the last walk left out at the bounds above (draws are not the walker's).
    const SceneDrops& FrameDrops() const { return m_drops; }

  private:
    void WalkViewports(uint32_t address);
    void SetupViewport(SceneViewport& vp, const uint32_t* node);
    void WalkChild(uint32_t reference);
    void WalkNode(uint32_t address);
    void WalkNodeBody(uint32_t address, const uint32_t* node);
    void WalkPointerList(uint32_t address);
    void WalkLodEntry(uint32_t entry, bool asNode);
    bool ReadMatrix(uint32_t index, Mat4& m) const;
    void NormalizeRotation(MatrixStack& stack);
    bool CountNode();
    uint64_t CountViewportsAfter(uint32_t address);
    void DrawModel(uint32_t address);
    void BuildModelMeshes(uint32_t address, std::vector<Div3O::Mesh>& meshes, bool dynamic);
    std::shared_ptr<std::vector<Div3O::Mesh>> DynamicMeshes(uint32_t address);
    void ReportDynamicLimit();
    bool UsesColourTable(uint32_t address) const;
    bool PushAttributes();
    void PopAttributes();
    void LogViewportSummary(const SceneViewport& vp);
    void LogHudPolygon(uint64_t key, const uint32_t* header, const Div3O::Mesh& mesh, uint32_t r, uint32_t g, uint32_t b,
                       uint32_t alpha);

    SceneMemory m_memory;
    StepConstants m_constants;
    float m_xScale = 1.0f, m_yScale = 1.0f;
    int32_t m_xOffset = 0, m_yOffset = 0, m_targetWidth = 496, m_targetHeight = 384;
    int32_t m_fullWidth = 496, m_fullHeight = 384;
    bool m_wideScreen = false;
    float m_cullRadiusScale = 1.0f, m_cullDistanceSlack = 0.0f;

    const uint32_t* m_matrixTable = nullptr;
    uint32_t m_matrixBase = 0;
    uint32_t m_currentMatrixId = 0;
    uint64_t m_pathHash = 0;
    uint32_t m_colourTableBase = 1024;
    uint32_t m_lodAddress = 0;
    bool m_lodValid = false;
    SceneAttributes m_attributes;
    std::vector<SceneAttributes> m_savedAttributes;
    MatrixStack m_modelView, m_world, m_camera;
    uint32_t m_rootNode = 0;
    float m_planes[8] = {};
    float m_horizontalPlaneScale = 1.0f;
    SceneViewport* m_viewport = nullptr;

    // The previous polygon's decoded vertices and raw texture pairs.
    SceneVertex m_prevVertices[4];
    int32_t m_prevRaw[4][2] = {};

    std::unordered_map<uint32_t, std::shared_ptr<std::vector<Div3O::Mesh>>> m_romModels;
    // Dynamic models decoded this frame, by address and colour-table base, for a model
    // named again: its decode would give the same meshes and vertices. Only models whose
    // first polygon takes no vertex from the polygon before it are kept, with the
    // vertices their last polygon leaves for the next one.
    struct FrameModel
    {
      std::shared_ptr<std::vector<Div3O::Mesh>> meshes;
      SceneVertex prevVertices[4];
      int32_t prevRaw[4][2];
    };
    std::unordered_map<uint64_t, FrameModel> m_frameModels;
    bool m_decodeSelfContained = false;
    bool m_decodeComplete = false;
    std::unordered_set<uint32_t> m_dynamicRomModels;
    size_t m_romCapacity = 6000000;

    // Scratch kept between models and frames so that a rebuild allocates nothing once warm.
    struct BuildingMesh
    {
      Div3O::Mesh mesh;
      std::vector<SceneVertex> vertices;
    };
    std::vector<BuildingMesh> m_building;
    size_t m_buildingUsed = 0;
    std::unordered_map<uint64_t, uint32_t> m_keyMap;
    // The sibling chain being gathered (chains of enclosing nodes below it) and the marks
    // of the nodes gathered; the viewports of this frame and their own marks.
    std::vector<uint32_t> m_chain;
    CSceneMarks m_chainMarks;
    std::vector<uint32_t> m_viewportChain;
    CSceneMarks m_viewportMarks;
    // Model lists of finished frames, emptied, for the next frame's viewports to reuse.
    std::vector<std::vector<SceneModel>> m_modelLists;

    // TSLR_HUD_DEBUG: small viewports (the HUD) and the special meshes of the others are
    // described in the log, each distinct line once.
    bool m_hudDebug = false;
    bool m_hudViewport = false;
    std::string m_viewportName;
    std::unordered_set<std::string> m_hudSummaries, m_hudLines;

    uint32_t m_nodesVisited = 0;
    uint32_t m_modelCount = 0;
    SceneDrops m_drops;
    bool m_dynamicLimitReported = false;
    std::unordered_set<uint64_t> m_seenRects;
  };
}
