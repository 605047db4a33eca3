/*
 * Walks the scene in culling RAM once per frame. WalkViewports follows the viewport chain from
 * 0x800000, fills each SceneViewport's rectangle, frustum, light, fog and projection, then walks
 * its root node. WalkNode gathers sibling chains, and WalkNodeBody applies each node's transform
 * to the model-view and world stacks, culls its sphere, picks and fades level-of-detail children,
 * and hands models to DrawModel. Attributes, path hash and matrix id are restored after each body,
 * and one node budget bounds the walk. AttachMemory, SetStep and SetTarget come first; each frame,
 * BeginFrame precedes Refresh.
 */
#include "Render/Scene/SceneWalker.h"

#include "Core/Logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Vulkan3D
{
  namespace
  {
    // A viewport node is read as 38 words, and words 0-37 are all used below.
    constexpr uint32_t kViewportWords = 38;
    // The largest finite float, used as the LOD distance of nodes with culling off.
    constexpr float kLargest = 3.4028235e38f;

    // Byte index 0 is the low byte: Byte(0x00FF8000, 1) = 0x80 / 255 ≈ 0.502.
    float Byte(uint32_t word, int index) { return static_cast<float>((word >> (8 * index)) & 0xFF) / 255.0f; }

    // Bit 2 of the mask is red, bit 1 green and bit 0 blue, so mask 5 gives (1, 0, 1).
    void MaskColour(uint32_t mask, float* out)
    {
      out[0] = (mask & 4) ? 1.0f : 0.0f;
      out[1] = (mask & 2) ? 1.0f : 0.0f;
      out[2] = (mask & 1) ? 1.0f : 0.0f;
    }

    // Determinant of the upper-left 3×3 of a column-major matrix; WalkNodeBody compares it with 1.
    float Determinant3(const Mat4& m)
    {
      return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
    }
  }

  Mat4 IdentityMatrix()
  {
    return Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  }

  // Column-major product a × b: column c of the result is a applied to column c of b, so b's
  // transform acts first.
  Mat4 MultiplyMatrix4(const Mat4& a, const Mat4& b)
  {
    Mat4 r{};
    for (int c = 0; c < 4; c++)
      for (int row = 0; row < 4; row++)
        r[c * 4 + row] = a[row] * b[c * 4] + a[4 + row] * b[c * 4 + 1] + a[8 + row] * b[c * 4 + 2] + a[12 + row] * b[c * 4 + 3];
    return r;
  }

  // Post-multiplies by a translation. x, y and z are in the current local frame and are added
  // through the first three columns into the fourth.
  void MatrixStack::Translate(float x, float y, float z)
  {
    for (int row = 0; row < 4; row++)
      current[12 + row] += current[row] * x + current[4 + row] * y + current[8 + row] * z;
  }

  CSceneWalker::CSceneWalker()
  {
    m_savedAttributes.reserve(128);
    m_chain.reserve(256);
    m_viewportChain.reserve(64);
  }

  // Only the pointers are stored, so the memories must stay valid while walks run.
  void CSceneWalker::AttachMemory(const uint32_t* low, const uint32_t* high, const uint32_t* polygonRam, const uint32_t* vrom)
  {
    m_memory.cullingLow = low;
    m_memory.cullingHigh = high;
    m_memory.polygonRam = polygonRam;
    m_memory.vrom = vrom;
  }

  void CSceneWalker::SetStep(int step) { m_constants = ConstantsForStep(step); }

  void CSceneWalker::SetTarget(int xOffset, int yOffset, int width, int height, int fullWidth, int fullHeight, bool wideScreen)
  {
    m_xOffset = xOffset;
    m_yOffset = yOffset;
    m_targetWidth = width;
    m_targetHeight = height;
    m_fullWidth = fullWidth;
    m_fullHeight = fullHeight;
    m_wideScreen = wideScreen;
    // Scales map the board's 496×384 screen onto the target; a width of 992 gives m_xScale = 2.
    m_xScale = static_cast<float>(width) * (1.0f / 496.0f);
    m_yScale = static_cast<float>(height) * (1.0f / 384.0f);
  }

  void CSceneWalker::BeginFrame()
  {
    // The environment is read each frame until the variable is seen once; after that, HUD
    // debugging stays on.
    if (!m_hudDebug && std::getenv("TSLR_HUD_DEBUG"))
    {
      m_hudDebug = true;
      LogInfo("HUDDBG: TSLR_HUD_DEBUG is set; logging HUD viewport polygon states.");
    }
    // After the swap, previousViewports holds the last frame's results, and the older viewports
    // left in currentViewports give up their model lists.
    std::swap(currentViewports, previousViewports);
    // Keep a few of the model lists for reuse, so that a warm walk allocates nothing;
    // their capacity is what earlier frames really held.
    constexpr size_t kKeptLists = 64;
    // At most 64 lists are pooled; WalkViewports takes one back per viewport.
    for (SceneViewport& vp : currentViewports)
    {
      if (m_modelLists.size() >= kKeptLists)
        break;
      vp.models.clear();
      m_modelLists.push_back(std::move(vp.models));
    }
    currentViewports.clear();
    previousWalked = walked;
    walked = false;
    // Dynamic vertices and the per-frame model cache start empty each frame, so a DynamicMeshes
    // hit never refers to another frame's vertices.
    dynamicVertices.clear();
    m_frameModels.clear();
    m_modelView.Reset();
    m_world.Reset();
    m_attributes = SceneAttributes();
    m_savedAttributes.clear();
    m_pathHash = 0;
    m_currentMatrixId = 0;
  }

  void CSceneWalker::Refresh()
  {
    // Node and model bounds and drop counts are per walk. The walk appends to currentViewports
    // without clearing it, so BeginFrame must run first each frame.
    m_pathHash = 0;
    m_nodesVisited = 0;
    m_modelCount = 0;
    m_drops = SceneDrops();
    WalkViewports(0x800000);
    walked = true;
  }

  void CSceneWalker::ResetState()
  {
    previousViewports.clear();
    walked = previousWalked = false;
  }

  bool CSceneWalker::CountNode()
  {
    // Viewports, nodes and pointer-list entries all draw from one budget of kNodeLimit per walk.
    // Once it is spent, the walk is marked cut and each caller stops.
    if (m_nodesVisited >= kNodeLimit)
    {
      m_drops.cutWalks = 1;
      return false;
    }
    m_nodesVisited++;
    return true;
  }

  void CSceneWalker::WalkViewports(uint32_t address)
  {
    m_chain.clear();
    m_viewportChain.clear();
    uint32_t next = address;
    // The chain ends at a zero address or at the exact word 0x1000000.
    while ((next & 0xFFFFFF) != 0 && next != 0x1000000)
    {
      const uint32_t a = next & 0xFFFFFF;
      // Past kViewportLimit, the rest of the chain is only counted for the drop report.
      if (currentViewports.size() >= kViewportLimit)
      {
        m_drops.viewports = CountViewportsAfter(a);
        break;
      }
      if (!CountNode())
        break;
      const uint32_t* node = m_memory.Culling(a, kViewportWords);
      if (!node)
        break;
      // A chain that comes back to a viewport it already drew ends there.
      if (!m_viewportMarks.Mark(a))
        break;
      // Each marked address is recorded, so the marks, including those CountViewportsAfter sets,
      // are all cleared at the end.
      m_viewportChain.push_back(a);
      next = node[1];

      currentViewports.emplace_back();
      SceneViewport& vp = currentViewports.back();
      // A recycled model list keeps its capacity, so refilling it allocates nothing in a steady
      // scene.
      if (!m_modelLists.empty())
      {
        vp.models = std::move(m_modelLists.back());
        m_modelLists.pop_back();
      }
      // One viewport is added per pass and m_viewport is cleared before the next. The pointer into
      // currentViewports therefore stays valid while this viewport's tree is walked.
      m_viewport = &vp;
      // Position is in sixteenths and size in quarters: node[20] = 0x060007C0 gives 1984 / 4 = 496
      // by 1536 / 4 = 384, the full screen.
      vp.x = static_cast<float>(node[26] & 0xFFFF) * 0.0625f;
      vp.y = static_cast<float>(node[26] >> 16) * 0.0625f;
      vp.width = static_cast<float>(node[20] & 0xFFFF) * 0.25f;
      vp.height = static_cast<float>(node[20] >> 16) * 0.25f;
      // Frustum edges come from a centre (words 11, 10) and a scale (words 8, 9): centre 0.5 with
      // scale 1 gives left -0.5 and right 0.5.
      vp.frustumLeft = -WordAsFloat(node[11]) / WordAsFloat(node[8]);
      vp.frustumRight = (1.0f - WordAsFloat(node[11])) / WordAsFloat(node[8]);
      vp.frustumTop = WordAsFloat(node[10]) / WordAsFloat(node[9]);
      vp.frustumBottom = -(1.0f - WordAsFloat(node[10])) / WordAsFloat(node[9]);
      vp.rawWord3 = node[3];
      // The light direction gets the same axis change as the conversion matrix below: (x, y, z)
      // from words 4-6 becomes (y, -z, -x).
      vp.lightDirection[0] = WordAsFloat(node[5]);
      vp.lightDirection[1] = -WordAsFloat(node[6]);
      vp.lightDirection[2] = -WordAsFloat(node[4]);
      vp.lightIntensity = std::clamp(WordAsFloat(node[7]), 0.0f, 1.0f);
      // std::clamp passes a NaN through, so it is tested separately.
      if (std::isnan(vp.lightIntensity))
        vp.lightIntensity = 0.0f;
      vp.ambient = Byte(node[36], 1);
      vp.nodeFlag = true;
      vp.stepIs10 = m_constants.step == 0x10;
      vp.step = m_constants.step;
      vp.nodeAddress = a;
      vp.matrixBase = node[22] & 0xFFFFFF;
      vp.priority = static_cast<int32_t>((node[0] >> 3) & 3);
      vp.word0Bits8to9 = static_cast<int32_t>((node[0] >> 8) & 3);
      vp.word0High = node[0] >> 10;
      vp.word32Byte0 = Byte(node[32], 0);
      MaskColour((node[32] >> 8) & 7, vp.spotFogColour);
      MaskColour((node[32] >> 11) & 7, vp.spotColour);
      vp.spotRange[0] = 1.0f / WordAsFloat(node[33]);
      vp.spotRange[1] = WordAsFloat(node[31]);
      vp.fogColour[0] = Byte(node[34], 2);
      vp.fogColour[1] = Byte(node[34], 1);
      vp.fogColour[2] = Byte(node[34], 0);
      const float density = std::fabs(WordAsFloat(node[35]));
      // A non-finite fog density becomes 0.
      vp.fogDensity = std::isfinite(density) ? density : 0.0f;
      vp.word36Byte0 = Byte(node[36], 0);
      vp.word36Byte2 = Byte(node[36], 2);
      vp.fogOffset = static_cast<float>(static_cast<int16_t>(node[37] & 0xFFFF)) / 255.0f;
      vp.word37Byte2 = Byte(node[37], 2);
      // Sixteenths are rounded to the nearest pixel, so 3976 / 16 = 248.5 gives 249.
      vp.losPoint[0] = static_cast<int32_t>(static_cast<float>(node[28] & 0xFFFF) / 16.0f + 0.5f);
      vp.losPoint[1] = static_cast<int32_t>(static_cast<float>(node[28] >> 16) / 16.0f + 0.5f);
      const float cx = static_cast<float>(static_cast<int16_t>(node[30] & 0xFFFF)) / 8.0f;
      const float cy = static_cast<float>(static_cast<int16_t>(node[29] & 0xFFFF)) / 8.0f;
      vp.spotEllipse[0] = cx * m_xScale + static_cast<float>(m_xOffset);
      // The spot centre is in signed eighths with y counted from the bottom, so y is flipped
      // against the 384 lines before scaling.
      vp.spotEllipse[1] = (384.0f - cy) * m_yScale + static_cast<float>(m_yOffset);
      // The radii are 2047 over the high halves, which are raised to at least 1 so that a zero
      // never divides.
      vp.spotEllipse[2] = std::round(2047.0f / static_cast<float>(std::max<uint32_t>(node[30] >> 16, 1))) * m_xScale;
      vp.spotEllipse[3] = std::round(2047.0f / static_cast<float>(std::max<uint32_t>(node[29] >> 16, 1))) * m_yScale;
      // The tolerance accepts 495×383 as full-screen.
      vp.fullScreen = vp.x == 0.0f && vp.y == 0.0f && vp.width >= 495.0f && vp.height >= 383.0f;
      vp.area = static_cast<int32_t>(vp.width * vp.height);

      m_lodAddress = node[23] & 0xFFFFFF;
      // The LOD table is usable only if its first eight words are readable; each node's entry is
      // checked again when it is read.
      m_lodValid = m_memory.Culling(m_lodAddress, 8) != nullptr;
      for (int i = 0; i < 8; i++)
        m_planes[i] = WordAsFloat(node[12 + i]);
      // Reset per viewport; SetupViewport changes it only for a widened viewport.
      m_horizontalPlaneScale = 1.0f;
      SetupViewport(vp, node);
      m_attributes = SceneAttributes();
      m_savedAttributes.clear();
      // The path hash starts from the viewport address, so model instances in different viewports
      // hash apart.
      m_pathHash = static_cast<uint64_t>(a) + 0x9E3779B97F4A7C15ull;
      m_hudViewport = m_hudDebug && IsHudViewport(vp);
      if (m_hudDebug)
      {
        char name[96];
        std::snprintf(name, sizeof(name), "%.2fx%.2f@(%.2f,%.2f)p%d", static_cast<double>(vp.width), static_cast<double>(vp.height),
                      static_cast<double>(vp.x), static_cast<double>(vp.y), vp.priority);
        m_viewportName = name;
      }

      // A column-major conversion that takes a board vector (x, y, z) to (y, -z, -x). It is loaded
      // under both the model-view and camera stacks.
      const Mat4 conversion{0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
      m_modelView.Load(conversion);
      m_camera.Load(conversion);
      m_world.Identity();
      m_matrixBase = node[22] & 0xFFFFFF;
      m_currentMatrixId = 0;
      // Entry 0 of the matrix table is the camera; without a readable table, no matrix is applied
      // anywhere in this viewport.
      m_matrixTable = m_memory.Culling(m_matrixBase, 12);
      Mat4 camera;
      if (ReadMatrix(0, camera))
      {
        m_modelView.Multiply(camera);
        m_camera.Multiply(camera);
      }

      const Mat4& mv = m_modelView.current;
      // The tree is skipped when bit 5 of word 0 is set, or when all three terms of the
      // model-view's first column are denormal.
      const bool off = (node[0] & 0x20) || (IsDenormal(mv[0]) && IsDenormal(mv[1]) && IsDenormal(mv[2]));
      m_rootNode = node[2] & 0xFFFFFF;
      vp.cameraMatrix = m_camera.current;
      // The root reference must name a plain node: bits 24 and 26 clear and a nonzero address.
      if (!off && (node[2] & 0x5000000) == 0 && m_rootNode != 0)
        WalkNode(m_rootNode);
      m_hudViewport = false;
      if (m_hudDebug)
        LogViewportSummary(vp);
      m_viewport = nullptr;
      // A spent node budget also ends the viewport chain.
      if (m_nodesVisited >= kNodeLimit)
        break;
    }
    for (uint32_t a : m_viewportChain)
      m_viewportMarks.Unmark(a);
  }

  // The rest of a chain cut at the viewport bound, for the log: its nodes are only
  // followed (one word each), as far as the walk's node bound and until it loops. The
  // marks of the viewports walked are still set, so a loop back to them ends it too.
  uint64_t CSceneWalker::CountViewportsAfter(uint32_t address)
  {
    uint64_t count = 0;
    uint32_t next = address;
    while ((next & 0xFFFFFF) != 0 && next != 0x1000000 && count < kNodeLimit)
    {
      const uint32_t a = next & 0xFFFFFF;
      const uint32_t* node = m_memory.Culling(a, kViewportWords);
      if (!node || !m_viewportMarks.Mark(a))
        break;
      m_viewportChain.push_back(a);
      count++;
      next = node[1];
    }
    return count;
  }

  void CSceneWalker::SetupViewport(SceneViewport& vp, const uint32_t*)
  {
    vp.projection.Identity();
    // The rectangle, truncated to 16-bit fields, keys the one-time log line; logging stops after
    // kLoggedRectLimit rectangles.
    const uint64_t rectKey = (static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int>(vp.x))) << 48) |
                             (static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int>(vp.y))) << 32) |
                             (static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int>(vp.width))) << 16) |
                             static_cast<uint16_t>(static_cast<int>(vp.height));
    const bool widen = m_wideScreen && vp.fullScreen;
    if (m_seenRects.size() < kLoggedRectLimit && m_seenRects.insert(rectKey).second)
      LogInfo("Vulkan: viewport %.2fx%.2f at (%.2f,%.2f) - widescreen %s (WideScreen=%d, full-screen viewport=%d).", vp.width,
              vp.height, vp.x, vp.y, widen ? "ACTIVE" : "NOT active", m_wideScreen ? 1 : 0, vp.fullScreen ? 1 : 0);
    float l = vp.frustumLeft, r = vp.frustumRight;
    if (widen)
    {
      // h is the viewport height in target pixels, falling back to the full height when the scale
      // or height is zero.
      const float h = (m_yScale > 0 && vp.height > 0) ? m_yScale * vp.height : static_cast<float>(m_fullHeight);
      // A is the full-width aspect over the target aspect. For example, width 1920 with a
      // 1440×1080 target and h = 1080 gives (1920/1080) / (1440/1080) ≈ 1.333. The frustum widens
      // by a third, and the horizontal culling terms scale by 0.75.
      const float A = (static_cast<float>(m_fullWidth) / h) / (static_cast<float>(m_targetWidth) / static_cast<float>(m_targetHeight));
      m_horizontalPlaneScale = 1.0f / A;
      vp.pixelX = 0;
      vp.pixelWidth = m_fullWidth;
      l *= A;
      r *= A;
    }
    else
    {
      vp.pixelX = static_cast<int32_t>(m_xScale * vp.x) + m_xOffset;
      vp.pixelWidth = static_cast<int32_t>(m_xScale * vp.width);
    }
    // The board counts y from the top and the target rectangle from the bottom, so y is flipped
    // against 384 lines.
    vp.pixelY = static_cast<int32_t>((384.0f - (vp.height + vp.y)) * m_yScale) + m_yOffset;
    vp.pixelHeight = static_cast<int32_t>(vp.height * m_yScale);
    const float t = vp.frustumTop, b = vp.frustumBottom;
    // An infinite-far perspective: with p[11] = -1, w is -z and depth is 0.001 / -z. Depth is 1 at
    // distance 0.001 and falls toward 0 far away.
    Mat4 p{};
    p[0] = 2.0f / (r - l);
    p[8] = (l + r) / (r - l);
    p[5] = 2.0f / (t - b);
    p[9] = (b + t) / (t - b);
    p[14] = 0.001f;
    p[11] = -1.0f;
    vp.projection.Load(p);
  }

  bool CSceneWalker::ReadMatrix(uint32_t index, Mat4& m) const
  {
    // Entry index is at m_matrixBase + 12 × index. Words 0-2 are the translation and words 3-11
    // the rows of the 3×3, stored into the column-major matrix. The result is false when the table
    // or entry cannot be read.
    const uint32_t* w = m_matrixTable ? m_memory.Culling(m_matrixBase + index * 12, 12) : nullptr;
    if (!w)
      return false;
    m = Mat4{};
    m[0] = WordAsFloat(w[3]);
    m[4] = WordAsFloat(w[4]);
    m[8] = WordAsFloat(w[5]);
    m[1] = WordAsFloat(w[6]);
    m[5] = WordAsFloat(w[7]);
    m[9] = WordAsFloat(w[8]);
    m[2] = WordAsFloat(w[9]);
    m[6] = WordAsFloat(w[10]);
    m[10] = WordAsFloat(w[11]);
    m[12] = WordAsFloat(w[0]);
    m[13] = WordAsFloat(w[1]);
    m[14] = WordAsFloat(w[2]);
    m[15] = 1.0f;
    return true;
  }

  void CSceneWalker::NormalizeRotation(MatrixStack& stack)
  {
    const Mat4& m = stack.current;
    Mat4 b{};
    // Each row of the upper-left 3×3 is scaled to unit length (a zero row is left as it is) and
    // written as a column of b. The bottom-row terms are copied, and b is then multiplied onto the
    // stack.
    for (int j = 0; j < 3; j++)
    {
      float row[3] = {m[j], m[4 + j], m[8 + j]};
      const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      if (len != 0.0f)
        for (float& v : row)
          v /= len;
      b[4 * j + 0] = row[0];
      b[4 * j + 1] = row[1];
      b[4 * j + 2] = row[2];
    }
    b[3] = m[3];
    b[7] = m[7];
    b[11] = m[11];
    b[15] = 1.0f;
    stack.Multiply(b);
  }

  void CSceneWalker::WalkChild(uint32_t reference)
  {
    const uint32_t a = reference & 0xFFFFFF;
    if (a == 0)
      return;
    // Bits 24 and 26 choose the kind. Neither set walks a node, bit 24 draws a model, bit 26 walks
    // a pointer list, and both set is ignored.
    switch (reference & 0x5000000)
    {
    case 0:
      WalkNode(a);
      break;
    case 0x1000000:
      DrawModel(a);
      break;
    case 0x4000000:
      WalkPointerList(a);
      break;
    default:
      break;
    }
  }

  void CSceneWalker::WalkPointerList(uint32_t address)
  {
    for (uint32_t i = 0;; i++)
    {
      // Each entry costs one node of the budget, even an entry that ends the list.
      if (!CountNode())
        return;
      const uint32_t* entry = m_memory.Culling(address + i, 1);
      // An entry with bit 24 set ends the list without being walked; bit 25 marks the last entry
      // that is walked.
      if (!entry || (*entry & 0x1000000))
        return;
      const uint64_t saved = m_pathHash;
      // The entry changes the path hash, so one node reached through two entries gives distinct
      // instances; the hash is restored afterwards.
      m_pathHash = HashCombine(m_pathHash, static_cast<uint64_t>(address ^ i));
      WalkNode(*entry & 0xFFFFFF);
      m_pathHash = saved;
      if ((*entry & 0x2000000) || m_nodesVisited >= kNodeLimit)
        return;
    }
  }

  void CSceneWalker::WalkNode(uint32_t address)
  {
    // The sibling chain is walked as a loop: siblings are drawn before the nodes that name
    // them (as a recursion through the sibling pointers would), and a chain that returns
    // to one of its own nodes ends there. Every node is counted before it is read, and
    // the marks make the loop test constant-time, so a chain costs its length at most.
    const size_t base = m_chain.size();
    const uint32_t o = static_cast<uint32_t>(m_constants.nodeOffset);
    // A node is read as 10 - nodeOffset words, with field k of the layout at node[k - o]; node[0]
    // holds the flags.
    const uint32_t nodeWords = 10 - o;
    uint32_t a = address & 0xFFFFFF;
    while (a != 0 && CountNode())
    {
      const uint32_t* node = m_memory.Culling(a, nodeWords);
      // A node whose first word has bits 0-1 clear, or bits 8-9 both set, ends the chain and is
      // not drawn.
      if (!node || (node[0] & 3) == 0 || (node[0] & 0x300) == 0x300)
        break;
      if (!m_chainMarks.Mark(a))
        break;
      m_chain.push_back(a);
      // A node whose low three bits read 6 is drawn, but its sibling word is not followed.
      if ((node[0] & 7) == 6)
        break;
      const uint32_t sibling = node[8 - o];
      // A sibling reference with bit 24 set or a zero address ends the chain.
      if ((sibling & 0x1000000) || (sibling & 0xFFFFFF) == 0)
        break;
      a = sibling & 0xFFFFFF;
    }
    // The marks belong to this gathering only: the bodies below gather chains of their own.
    for (size_t i = base; i < m_chain.size(); i++)
      m_chainMarks.Unmark(m_chain[i]);
    // The chain is drawn from its last node back to the first. m_chain is shared with the nested
    // walks, which push above base and cut back to it, so each address is copied out before its
    // body runs.
    for (size_t i = m_chain.size(); i > base; i--)
    {
      const uint32_t nodeAddress = m_chain[i - 1];
      WalkNodeBody(nodeAddress, m_memory.Culling(nodeAddress, nodeWords));
    }
    m_chain.resize(base);
  }

  bool CSceneWalker::PushAttributes()
  {
    // The bound of 128 saved sets limits nesting: a deeper node body returns without drawing
    // anything.
    if (m_savedAttributes.size() >= 128)
      return false;
    m_savedAttributes.push_back(m_attributes);
    return true;
  }

  void CSceneWalker::PopAttributes()
  {
    if (!m_savedAttributes.empty())
    {
      m_attributes = m_savedAttributes.back();
      m_savedAttributes.pop_back();
    }
  }

  void CSceneWalker::WalkNodeBody(uint32_t address, const uint32_t* node)
  {
    const uint32_t o = static_cast<uint32_t>(m_constants.nodeOffset);
    const uint32_t w3 = node[3 - o], w7 = node[7 - o], w8 = node[8 - o], w9 = node[9 - o];
    // The colour table base gathers bits 19-31 of field 3, 28-31 of field 7 and 25-27 of field 8
    // into 20 bits. It is set before the save and never restored, so it holds for every node
    // walked after this one.
    if (node[0] & 4)
      m_colourTableBase = ((w3 >> 19) & 0x1FFF) | (((w7 >> 28) & 0xF) << 13) | (((w8 >> 25) & 7) << 17);
    if (!PushAttributes())
      return;
    const uint64_t savedHash = m_pathHash;
    const uint32_t savedMatrixId = m_currentMatrixId;
    m_pathHash = HashCombine(m_pathHash, address);

    // Model scale, culling-off and texture offset come from the node's own words except at step
    // 0x10.
    if (m_constants.step != 0x10)
    {
      if (node[1] & 1)
        m_attributes.modelScale = WordAsFloat(node[1] & ~3u);
      if (node[1] & 2)
        m_attributes.cullingOff = true;
      if (node[2] & 0x8000)
      {
        // Offsets are in 32-texel units, x from bits 7-12 and y from bits 0-4. node[2] = 0x8000 |
        // 3 << 7 | 2 gives (96, 64) on page 0.
        m_attributes.texOffsetX = static_cast<int32_t>(((node[2] >> 7) & 0x3F) * 32);
        m_attributes.texOffsetY = static_cast<int32_t>((node[2] & 0x1F) * 32);
        m_attributes.texturePage = static_cast<int32_t>((node[2] >> 14) & 1);
      }
    }
    m_modelView.Push();
    m_world.Push();

    // Bit 4 of word 0 means a plain translation from fields 4-6 and no matrix id.
    if (node[0] & 0x10)
    {
      const float x = WordAsFloat(node[4 - o]), y = WordAsFloat(node[5 - o]), z = WordAsFloat(node[6 - o]);
      m_modelView.Translate(x, y, z);
      m_world.Translate(x, y, z);
      m_currentMatrixId = 0;
    }
    else
    {
      const uint32_t m = w3 & 0xFFF;
      // Table entry 0 is the camera, so index 0 means no matrix here.
      if (m == 0)
        m_currentMatrixId = 0;
      else
      {
        Mat4 mat;
        if (ReadMatrix(m, mat))
        {
          m_modelView.Multiply(mat);
          m_world.Multiply(mat);
        }
        // The matrix id is the entry's address; DrawModel stores it and mixes it into the instance
        // hash.
        m_currentMatrixId = m_matrixBase + m;
        // The viewport's root matrix is recorded once. It is taken from the first root node that
        // asks for no normalisation and whose model-view has a determinant within 0.05 of 1.
        if (address == m_rootNode && m_viewport && !m_viewport->rootMatrixValid && !(node[0] & 0x80) &&
            std::fabs(Determinant3(m_modelView.current) - 1.0f) < 0.05f)
        {
          m_viewport->rootMatrix = m_modelView.current;
          m_viewport->rootMatrixValid = true;
        }
      }
    }
    if (node[0] & 0x80)
    {
      NormalizeRotation(m_modelView);
      NormalizeRotation(m_world);
    }

    const Mat4& mv = m_modelView.current;
    const float x = mv[12], y = mv[13], z = mv[14];
    const float d = std::sqrt(x * x + y * y + z * z);
    // The radius is the node's 16-bit size times the model scale and m_cullRadiusScale, widened by
    // m_cullDistanceSlack for each unit of eye distance d.
    const float radius = DecodeNodeFloat16(w9 & 0xFFFF) * m_attributes.modelScale * m_cullRadiusScale + m_cullDistanceSlack * d;
    const float s = m_horizontalPlaneScale;
    // The node is culled when its sphere lies wholly outside any of the four side planes. The x
    // terms take the widescreen scale.
    const bool culled = radius < z * m_planes[0] - x * m_planes[1] * s || radius < z * m_planes[2] + y * m_planes[3] ||
                        radius < z * m_planes[4] - x * m_planes[5] * s || radius < z * m_planes[6] + y * m_planes[7];
    float D = kLargest;
    if (!m_attributes.cullingOff)
    {
      // D is size over distance, so it grows as the node comes nearer. Zero over zero gives NaN,
      // which becomes kLargest. The clamp caps infinity at kLargest and lifts negative values to
      // 0.
      D = DecodeNodeFloat16(w9 >> 16) * m_attributes.modelScale / d;
      if (std::isnan(D))
        D = kLargest;
      D = std::clamp(D, 0.0f, kLargest);
    }

    // Bits 12-18 of field 3 pick an eight-word LOD entry: four pairs of start value and fade
    // scale.
    const uint32_t* e = m_lodValid ? m_memory.Culling(m_lodAddress + ((w3 >> 12) & 0x7F) * 8, 8) : nullptr;
    if (e)
    {
      {
        float start[4], scale[4];
        for (int i = 0; i < 4; i++)
        {
          start[i] = WordAsFloat(e[2 * i]);
          scale[i] = WordAsFloat(e[2 * i + 1]);
        }
        // Children are walked when culling is off, or when the node is not culled and D reaches
        // the last level's start.
        if (m_attributes.cullingOff || (!culled && D >= start[3]))
        {
          const uint32_t* list = (node[0] & 8) ? m_memory.Culling(w7, 4) : nullptr;
          // With bit 3 of word 0 set, field 7 addresses a four-entry LOD list; otherwise it is the
          // child reference itself. An unreadable list jumps to the restore.
          if (node[0] & 8)
          {
            if (!list)
              goto done;
            // The first level whose start D reaches and whose entry has bit 24 set is chosen;
            // otherwise level 3 is used.
            int L = 3;
            if (D >= start[0] && (list[0] & 0x1000000))
              L = 0;
            else if (D >= start[1] && (list[1] & 0x1000000))
              L = 1;
            else if (D >= start[2] && (list[2] & 0x1000000))
              L = 2;
            // K fades level L in and level L + 1 out, and values within 1/32 of either end snap to
            // it. For example, D = 12, start 10 and scale 0.25 give K = 0.5, so both levels draw
            // at half the saved alpha. Level 3 has no next level.
            float K = std::clamp((D - start[L]) * scale[L], 0.0f, 1.0f);
            if (std::isnan(K))
              K = 0.0f;
            if (K > 0.96875f)
              K = 1.0f;
            else if (K < 0.03125f)
              K = 0.0f;
            const float savedAlpha = m_attributes.alpha;
            // Bit 29 of field 3 makes the list entries nodes instead of models.
            const bool asNode = (w3 & 0x20000000) != 0;
            m_attributes.alpha = savedAlpha * K;
            WalkLodEntry(list[L], asNode);
            if (K < 1.0f && L < 3)
            {
              m_attributes.alpha = (1.0f - K) * savedAlpha;
              WalkLodEntry(list[L + 1], asNode);
            }
          }
          else
          {
            // A single child fades in from the last start value in the same way.
            float K = std::clamp((D - start[3]) * scale[3], 0.0f, 1.0f);
            if (std::isnan(K))
              K = 0.0f;
            m_attributes.alpha *= K;
            WalkChild(w7);
          }
        }
      }
    }

  done:
    // Both exits, including the jump from an unreadable list, restore the stacks, attributes, path
    // hash and matrix id.
    m_modelView.Pop();
    m_world.Pop();
    PopAttributes();
    m_pathHash = savedHash;
    m_currentMatrixId = savedMatrixId;
  }

  void CSceneWalker::WalkLodEntry(uint32_t entry, bool asNode)
  {
    // Only the low 24 bits address the target, and a zero address draws nothing.
    const uint32_t a = entry & 0xFFFFFF;
    if (a == 0)
      return;
    if (asNode)
      WalkNode(a);
    else
      DrawModel(a);
  }
}
