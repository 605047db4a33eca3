// The HUD debug lines of the scene walk (TSLR_HUD_DEBUG): what each viewport holds, every
// mesh of the small viewports that draw the HUD and the special meshes of the others, and
// the header of each polygon that starts a mesh in a HUD viewport. Each distinct line is
// logged once per renderer, so a steady scene logs nothing after its first frame.

#include "Render/Scene/SceneWalker.h"

#include "Core/Logger.h"

#include <cinttypes>
#include <cstdio>

namespace Vulkan3D
{
  void CSceneWalker::LogViewportSummary(const SceneViewport& vp)
  {
    const bool hud = IsHudViewport(vp);
    size_t meshes = 0, textured = 0;
    for (const SceneModel& model : vp.models)
      if (model.meshes)
        for (const Div3O::Mesh& mesh : *model.meshes)
        {
          meshes++;
          textured += mesh.textured ? 1 : 0;
        }
    char line[512];
    std::snprintf(line, sizeof(line), "vp %s %s: %zu model(s), %zu mesh(es), %zu textured, %zu untextured", m_viewportName.c_str(),
                  hud ? "[HUD]" : "[full-screen]", vp.models.size(), meshes, textured, meshes - textured);
    if (m_hudSummaries.insert(line).second)
      LogInfo("HUDDBG: %s", line);

    for (const SceneModel& model : vp.models)
    {
      if (!model.meshes)
        continue;
      for (const Div3O::Mesh& m : *model.meshes)
      {
        if (!hud && !(m.highPriority || m.stipple || m.microTexture || m.textureAlpha || m.polygonAlpha || m.alphaTest))
          continue;
        std::snprintf(line, sizeof(line),
                      "  fmt=%d page=%d^%d aT=%d tA=%d pA=%d stipple=%d micro=%d/%d lit=%d hi=%d lay=%d tMap=%d inv=%d "
                      "tex=%dx%d@(%d,%d) eff=(%d,%d)%s",
                      m.texFormat, m.texturePage, (m.texturePage ^ model.texturePage) & 1, m.alphaTest, m.textureAlpha,
                      m.polygonAlpha, m.stipple, m.microTexture, m.microTextureID, m.lighting, m.highPriority, m.layered, m.tMap,
                      m.inverted, m.texWidth, m.texHeight, m.texX, m.texY, m.texX + model.texOffsetX, m.texY + model.texOffsetY,
                      m.textured ? "" : " UNTEXTURED");
        if (m_hudLines.insert(line).second)
          LogInfo("HUDDBG: %s", line);
      }
    }
  }

  void CSceneWalker::LogHudPolygon(uint64_t key, const uint32_t* h, const Div3O::Mesh& m, uint32_t r, uint32_t g, uint32_t b,
                                   uint32_t alpha)
  {
    char line[260];
    std::snprintf(line, sizeof(line),
                  "vp=%s hash=%016" PRIX64 " pc=%d col=%02X%02X%02X trans=%02X fmt=%d page=%d aT=%d tA=%d pA=%d stipple=%d "
                  "micro=%d/%d tex=%dx%d@(%d,%d) off=(%d,%d)%s",
                  m_viewportName.c_str(), key, (h[1] >> 1) & 1, r, g, b, alpha, m.texFormat, m.texturePage, m.alphaTest,
                  m.textureAlpha, m.polygonAlpha, m.stipple, m.microTexture, m.microTextureID, m.texWidth, m.texHeight, m.texX,
                  m.texY, m_attributes.texOffsetX, m_attributes.texOffsetY, m.textured ? "" : " UNTEXTURED");
    if (m_hudLines.insert(line).second)
      LogInfo("HUDDBG poly %s", line);
  }
}
