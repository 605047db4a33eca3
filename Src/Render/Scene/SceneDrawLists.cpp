/*
 * Turns the scene walker's viewports into one frame's draw lists: each mesh of each model becomes
 * up to two draws, each with its own material record appended to a shared table, and a record
 * pointing at that material is filed under the viewport's clamped priority, the mesh's draw group
 * and its layer. Build clears everything first, so the lists and counts always describe only the
 * last call. When the table fills, the remaining draws are only counted, and the opaque lists are
 * then left in walk order instead of being reordered ROM first.
 */
#include "Render/Scene/SceneDrawLists.h"

#include <algorithm>

namespace Vulkan3D
{
  R3DMaterial MakeMaterial(const Div3O::Mesh& m, const SceneModel& model)
  {
    R3DMaterial r{};
    // Each mesh switch becomes one bit of the flags word, from bit 0 for textured up to bit 11 for
    // layered.
    r.flags = (m.textured ? 1u : 0u) | (m.alphaTest ? 2u : 0u) | (m.textureAlpha ? 4u : 0u) | (m.lighting ? 8u : 0u) |
              (m.fixedShading ? 0x10u : 0u) | (m.unsignedShade ? 0x20u : 0u) | (m.tMap ? 0x40u : 0u) | (m.inverted ? 0x80u : 0u) |
              (m.smoothShading ? 0x100u : 0u) | (m.polygonAlpha ? 0x200u : 0u) | (m.microTexture ? 0x400u : 0u) |
              (m.layered ? 0x800u : 0u);
    // Texture coordinates wrap inside the sheet: an X of 2040 plus a model offset of 16 gives
    // 2056, masked to 8.
    r.texX = (m.texX + model.texOffsetX) & 0x7FF;
    r.texY = (m.texY + model.texOffsetY) & 0x3FF;
    r.texWidth = m.texWidth;
    r.texHeight = m.texHeight;
    r.texFormat = m.texFormat;
    // The model's page flips the mesh's page, and only the low bit is kept.
    r.texturePage = (m.texturePage ^ model.texturePage) & 1;
    r.wrapModeX = m.wrapModeX;
    r.wrapModeY = m.wrapModeY;
    r.microTextureID = m.microTextureID & 7;
    r.microMinLOD = m.microMinLOD;
    r.shininess = m.shininess;
    r.specularValue = m.specularValue;
    r.fogIntensity = m.fogIntensity;
    // No replacement texture unless Build asks the texture cache for one.
    r.hdTexIndex = -1;
    // The padding is zeroed so every field of the 64-byte record has a set value.
    r.pad1 = 0.0f;
    return r;
  }

  void OrderRomFirst(std::vector<DrawRecord>& list)
  {
    size_t start = 0;
    // Each pass takes one run of neighbouring records that share a viewport.
    while (start < list.size())
    {
      size_t end = start + 1;
      while (end < list.size() && list[end].viewport == list[start].viewport)
        end++;
      // Runs of one or two records keep their order; stable_partition keeps the order within the
      // ROM group and within the dynamic group.
      if (end - start >= 3)
        std::stable_partition(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end),
                              [](const DrawRecord& r) { return r.isRom; });
      start = end;
    }
  }

  CSceneDrawLists::CSceneDrawLists() { m_materials.reserve(1024); }

  void CSceneDrawLists::Build(const std::vector<SceneViewport>& viewports, IMaterialTextures* textures, bool hdWork,
                              uint64_t& collapsedViewports)
  {
    for (auto& list : m_lists)
      list.clear();
    m_materials.clear();
    m_draws = 0;
    m_dropped = 0;
    for (uint32_t v = 0; v < viewports.size(); v++)
    {
      const SceneViewport& vp = viewports[v];
      // A viewport with no pixels draws nothing, but is counted when it had models to draw.
      if (vp.pixelWidth < 1 || vp.pixelHeight < 1)
      {
        if (!vp.models.empty())
          collapsedViewports++;
        continue;
      }
      const int priority = std::clamp(vp.priority, 0, 3);
      for (uint32_t mi = 0; mi < vp.models.size(); mi++)
      {
        const SceneModel& model = vp.models[mi];
        if (!model.meshes)
          continue;
        for (const Div3O::Mesh& mesh : *model.meshes)
        {
          if (mesh.vertexCount == 0)
            continue;
          // Layer 0 takes draws that are fully opaque at model and polygon level. Layers 1
          // (stippled) and 2 (not stippled) take translucent ones. A mesh with texture alpha on an
          // opaque model passes both tests, so it is drawn in layer 0 and again in layer 1 or 2.
          const bool translucent = mesh.polygonAlpha || mesh.textureAlpha || model.alpha < 1.0f;
          for (int k = 0; k < 3; k++)
          {
            const bool take = k == 0 ? (model.alpha >= 1.0f && !mesh.polygonAlpha)
                                     : (translucent && (k == 1 ? mesh.stipple : !mesh.stipple));
            if (!take)
              continue;
            // A full table ends the frame's lists; the draws left out are only counted
            // (the caller reports them with the scene's other drops, at most once a second).
            if (m_materials.size() >= kMaxMaterials)
            {
              m_dropped++;
              continue;
            }
            R3DMaterial material = MakeMaterial(mesh, model);
            if (mesh.textured && textures)
            {
              if (hdWork)
                material.hdTexIndex = textures->HDSlot(mesh, material);
              textures->NoteTexturedDraw(material);
            }
            m_materials.push_back(material);
            // The record names the material by its index in the table just appended to.
            List(priority, mesh.highPriority ? 1 : 0, k)
              .push_back(DrawRecord{v, mi, static_cast<uint32_t>(m_materials.size() - 1), mesh.firstVertex, mesh.vertexCount,
                                    !model.dynamic});
            m_draws++;
          }
        }
      }
    }
    // With draws dropped, the lists keep walk order.
    if (m_dropped)
      return;
    // Only the opaque layer of each priority and group is reordered.
    for (int p = 0; p < 4; p++)
      for (int g = 0; g < 2; g++)
        OrderRomFirst(List(p, g, 0));
  }
}
