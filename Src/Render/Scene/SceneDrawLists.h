#pragma once
// One emulated frame's draws: a material per draw for the scene shaders and 24 lists of
// draw records by viewport priority, draw group (high-priority meshes) and translucency.

#include "Render/Scene/SceneWalker.h"

#include <cstdint>
#include <vector>

namespace Vulkan3D
{
  struct R3DMaterial
  {
    uint32_t flags;
    int32_t texX, texY, texWidth, texHeight, texFormat, texturePage, wrapModeX, wrapModeY, microTextureID;
    float microMinLOD, shininess, specularValue, fogIntensity;
    int32_t hdTexIndex;
    float pad1;
  };
  static_assert(sizeof(R3DMaterial) == 64);

  struct DrawRecord
  {
    uint32_t viewport, model, material, firstVertex, vertexCount;
    bool isRom;
  };

  // What the lists ask of the texture cache for each textured draw.
  class IMaterialTextures
  {
  public:
    virtual ~IMaterialTextures() = default;
    // Replacement slot (or -1) for HD work; called only when HD work is on this frame.
    virtual int32_t HDSlot(const Div3O::Mesh& mesh, const R3DMaterial& material) = 0;
    // Counts the draw's upload coverage and reports a region never uploaded.
    virtual void NoteTexturedDraw(const R3DMaterial& material) = 0;
  };

  class CSceneDrawLists
  {
  public:
    static constexpr uint32_t kMaxMaterials = 16384;

    CSceneDrawLists();
    // Rebuilds the table and lists; collapsedViewports counts viewports with models but no pixels.
    void Build(const std::vector<SceneViewport>& viewports, IMaterialTextures* textures, bool hdWork, uint64_t& collapsedViewports);

    std::vector<DrawRecord>& List(int priority, int group, int layer) { return m_lists[(priority * 2 + group) * 3 + layer]; }
    const std::vector<DrawRecord>& List(int priority, int group, int layer) const
    {
      return m_lists[(priority * 2 + group) * 3 + layer];
    }
    const std::vector<R3DMaterial>& Materials() const { return m_materials; }
    uint32_t DrawCount() const { return m_draws; }
    // Draws of the last build left out because the material table was full.
    uint64_t DroppedDraws() const { return m_dropped; }

  private:
    std::vector<DrawRecord> m_lists[24];
    std::vector<R3DMaterial> m_materials;
    uint32_t m_draws = 0;
    uint64_t m_dropped = 0;
  };

  R3DMaterial MakeMaterial(const Div3O::Mesh& mesh, const SceneModel& model);
  // Within runs of three or more records of one viewport, ROM draws move before dynamic ones.
  void OrderRomFirst(std::vector<DrawRecord>& list);
}
