// Model meshes: polygons grouped into draw batches by their state, decoded into vertices,
// dynamic models rebuilt every frame and static VROM models kept in the ROM geometry cache.

#include "Render/Scene/SceneWalker.h"

#include "Core/Logger.h"

#include <algorithm>

namespace Vulkan3D
{
  namespace
  {
    // Walks a model's polygon headers up to its end marker, its zero word or the end of
    // its memory, whichever comes first.
    template <typename Visit>
    void ForEachPolygon(const uint32_t* words, size_t wordsLeft, Visit&& visit)
    {
      // at is the offset of the current header; each polygon is seven header words followed by
      // four words for each vertex it does not share with the polygon before it.
      size_t at = 0;
      while (at + 7 <= wordsLeft)
      {
        const uint32_t* h = words + at;
        // A zero seventh header word ends the model before that polygon is visited.
        if (h[6] == 0)
          return;
        // A triangle that shares nothing (bit 0x40 clear, low nibble 0) takes 7 + 4 × 3 = 19
        // words. A quad that shares two vertices (bit 0x40 set, nibble 0x3) takes 7 + 4 × 2 = 15.
        const size_t next = at + 7 + 4 * static_cast<size_t>(PolygonNewVertices(h));
        // A polygon whose vertex words would run past the memory's end is dropped along with the
        // rest of the model, so the visitor never reads beyond wordsLeft.
        if (next > wordsLeft)
          return;
        // A visitor that returns false stops the walk early; UsesColourTable uses this to stop at
        // its first match.
        if (!visit(h))
          return;
        // The end marker (bit 2 of header word 1) is tested after the visit, so the polygon that
        // carries it is still decoded.
        if (h[1] & 4)
          return;
        at = next;
      }
    }
  }

  // True when any polygon takes its colour from the colour table (bit 1 of header word 1 clear,
  // the same test BuildModelMeshes makes). Such colours follow the node's colour table base, so
  // the model cannot be cached once. An unreadable model gives false.
  bool CSceneWalker::UsesColourTable(uint32_t address) const
  {
    size_t left = 0;
    const uint32_t* words = m_memory.Model(address, left);
    bool uses = false;
    if (words)
      ForEachPolygon(words, left, [&](const uint32_t* h) {
        if (!(h[1] & 2))
          uses = true;
        return !uses;
      });
    return uses;
  }

  // Appends one model instance to the viewport being walked and chooses where its meshes come
  // from. Dynamic addresses are decoded for this frame. ROM models are shared through m_romModels.
  // ROM models that use the colour table are remembered in m_dynamicRomModels and then decoded per
  // frame like dynamic ones.
  void CSceneWalker::DrawModel(uint32_t address)
  {
    if (!m_viewport)
      return;
    // Past kModelLimit the model is counted as dropped and not added; Refresh resets both counts.
    if (m_modelCount >= kModelLimit)
    {
      m_drops.models++;
      return;
    }
    m_modelCount++;
    const uint32_t a = address & 0xFFFFFF;
    m_viewport->models.emplace_back();
    SceneModel& model = m_viewport->models.back();
    model.dynamic = true;

    // An address with bits 20-23 all clear is decoded every frame; any other address is a
    // candidate for the ROM geometry cache.
    if (!(a & 0xF00000))
      model.meshes = DynamicMeshes(a);
    else if (auto it = m_romModels.find(a); it != m_romModels.end())
    {
      model.meshes = it->second;
      model.dynamic = false;
    }
    else if (m_dynamicRomModels.count(a) || UsesColourTable(a))
    {
      // Remembering the address means later frames skip the polygon scan in UsesColourTable.
      m_dynamicRomModels.insert(a);
      model.meshes = DynamicMeshes(a);
    }
    else
    {
      // The cache entry is made before the decode and filled in place; with dynamic false, the
      // vertices go to romVertices.
      model.meshes = std::make_shared<std::vector<Div3O::Mesh>>();
      m_romModels.emplace(a, model.meshes);
      model.dynamic = false;
      BuildModelMeshes(a, *model.meshes, false);
    }

    model.texOffsetX = m_attributes.texOffsetX;
    model.texOffsetY = m_attributes.texOffsetY;
    model.texturePage = m_attributes.texturePage;
    model.modelView = m_modelView.current;
    model.world = m_world.current;
    model.address = a;
    model.matrixId = m_currentMatrixId;
    // Two draws of one model through different node paths or matrices get different instance
    // hashes.
    model.instanceHash = HashCombine(HashCombine(m_pathHash, a), m_currentMatrixId);
    model.scale = m_attributes.modelScale;
    model.alpha = m_attributes.alpha;
  }

  std::shared_ptr<std::vector<Div3O::Mesh>> CSceneWalker::DynamicMeshes(uint32_t address)
  {
    // The HUD description logs what each decode meets, so it decodes every model itself.
    const uint64_t key = (static_cast<uint64_t>(address) << 32) | m_colourTableBase;
    if (!m_hudDebug)
      if (auto it = m_frameModels.find(key); it != m_frameModels.end())
      {
        // A hit also restores the last four vertices the decode left behind. A following model
        // that shares vertices with this one then sees the same ones as after a real decode.
        std::copy(it->second.prevVertices, it->second.prevVertices + 4, m_prevVertices);
        std::copy(&it->second.prevRaw[0][0], &it->second.prevRaw[0][0] + 8, &m_prevRaw[0][0]);
        return it->second.meshes;
      }
    auto meshes = std::make_shared<std::vector<Div3O::Mesh>>();
    BuildModelMeshes(address, *meshes, true);
    // A decode is kept only if it borrowed no vertices from the previous model and placed all of
    // its batches. Otherwise its result depends on what was decoded before it, or it lacks
    // vertices.
    if (!m_hudDebug && m_decodeSelfContained && m_decodeComplete)
    {
      FrameModel& kept = m_frameModels[key];
      kept.meshes = meshes;
      std::copy(m_prevVertices, m_prevVertices + 4, kept.prevVertices);
      std::copy(&m_prevRaw[0][0], &m_prevRaw[0][0] + 8, &kept.prevRaw[0][0]);
    }
    return meshes;
  }

  void CSceneWalker::ReportDynamicLimit()
  {
    if (m_dynamicLimitReported)
      return;
    m_dynamicLimitReported = true;
    LogInfo("Vulkan: the models of one frame reached the %zu dynamic vertex limit; the models past it are not drawn.",
            m_romCapacity > 0 ? m_romCapacity - 1 : 0);
  }

  void CSceneWalker::BuildModelMeshes(uint32_t address, std::vector<Div3O::Mesh>& meshes, bool dynamic)
  {
    // The limit is one below m_romCapacity: a capacity of 65536 allows 65535 vertices in each of
    // dynamicVertices and romVertices.
    const size_t limit = m_romCapacity > 0 ? m_romCapacity - 1 : 0;
    m_decodeSelfContained = true;
    // Complete stays false on every early return, so DynamicMeshes never keeps an empty or cut
    // decode.
    m_decodeComplete = false;
    // The dynamic vertices of one frame stop at the size the renderer can hold, and once
    // they are full no more models are decoded: scene data that names one large model many
    // times costs no more than that.
    if (dynamic && dynamicVertices.size() >= limit)
    {
      ReportDynamicLimit();
      return;
    }
    size_t left = 0;
    const uint32_t* words = m_memory.Model(address, left);
    if (!words)
      return;
    // m_building is a pool of batches reused across models, and only its first m_buildingUsed
    // entries belong to this decode. m_keyMap maps a mesh key to the batch holding it. With
    // m_buildingUsed at 0, the first polygon always opens a batch.
    m_buildingUsed = 0;
    m_keyMap.clear();
    uint64_t previousKey = ~0ull;
    size_t current = 0;
    const float vertexScale = m_constants.vertexScale;
    const float npScale = m_constants.textureNPScale;

    bool first = true;
    ForEachPolygon(words, left, [&](const uint32_t* h) {
      // A first polygon that shares vertices (low nibble of header word 0) takes them from the
      // model decoded before, so the decode is not self-contained.
      if (first && (h[0] & 0xF))
        m_decodeSelfContained = false;
      first = false;
      const uint64_t key = MeshKey(h);
      // Some polygons never rejoin an earlier batch of their key: those with any of bits 0-2 of
      // header word 6 set, without the opaque bit 0x800000, or with bit 0x20000. For them, each
      // change of key opens a new batch, so their order is kept. Other polygons return to their
      // key's batch, so keys A, B, A yield two batches.
      const bool separate = (h[6] & 7) || !(h[6] & 0x800000) || (h[6] & 0x20000);
      bool fresh = false;
      if (key != previousKey || m_buildingUsed == 0)
      {
        fresh = true;
        if (!separate)
        {
          if (auto it = m_keyMap.find(key); it != m_keyMap.end())
          {
            current = it->second;
            fresh = false;
          }
        }
        if (fresh)
        {
          if (m_buildingUsed == m_building.size())
            m_building.emplace_back();
          current = m_buildingUsed++;
          BuildingMesh& b = m_building[current];
          b.vertices.clear();
          // Room for a few polygons only: a mesh grows with its own polygons, never with
          // the size of the whole model.
          b.vertices.reserve(128);
          DecodePolygonHeader(h, b.mesh);
          if (!separate)
            m_keyMap.emplace(key, static_cast<uint32_t>(current));
        }
      }
      BuildingMesh& target = m_building[current];
      const Div3O::Mesh& state = target.mesh;

      // Decode the polygon's four vertices.
      const float uvScale = (h[1] & 0x40) ? 1.0f : 0.125f;
      const bool textured = (h[6] & 0x400) != 0;
      const float tw = textured ? static_cast<float>(state.texWidth) : 0.0f;
      const float th = textured ? static_cast<float>(state.texHeight) : 0.0f;
      const uint32_t n = (h[0] & 0x40) ? 4 : 3;
      // The face normal is the signed top 24 bits of header words 1-3 divided by 2^22, so
      // 0x40000000 gives 1.0 and 0xC0000000 gives -1.0. The flag bits in the low byte are shifted
      // out.
      const float face[3] = {static_cast<float>(static_cast<int32_t>(h[1]) >> 8) * (1.0f / 4194304.0f),
                             static_cast<float>(static_cast<int32_t>(h[2]) >> 8) * (1.0f / 4194304.0f),
                             static_cast<float>(static_cast<int32_t>(h[3]) >> 8) * (1.0f / 4194304.0f)};
      uint8_t r, g, b;
      // With bit 1 set, the colour is bytes 3, 2, 1 of header word 4. Otherwise bits 8-19 of that
      // word index the table at m_colourTableBase in polygon RAM. That word holds red, green and
      // blue in bits 16-23, 8-15 and 0-7, and reads as black past the end.
      if (h[1] & 2)
      {
        r = static_cast<uint8_t>(h[4] >> 24);
        g = static_cast<uint8_t>(h[4] >> 16);
        b = static_cast<uint8_t>(h[4] >> 8);
      }
      else
      {
        const uint32_t c = m_memory.PolygonWord(m_colourTableBase + ((h[4] >> 8) & 0xFFF));
        r = static_cast<uint8_t>(c >> 16);
        g = static_cast<uint8_t>(c >> 8);
        b = static_cast<uint8_t>(c);
      }
      // Opaque polygons get 255. Others scale the five-bit field at bits 18-22: 16 gives 16 × 255
      // >> 5 = 127, and 31 gives 247. When bits 8-9 of header word 0 read 2, the alpha is halved.
      uint32_t alpha = (h[6] & 0x800000) ? 255u : ((((h[6] >> 18) & 0x1F) * 255u) >> 5);
      if ((h[0] & 0x300) == 0x200)
        alpha >>= 1;
      const uint32_t colour = r | (g << 8) | (b << 16) | (alpha << 24);
      if (fresh && m_hudViewport)
        LogHudPolygon(key, h, state, r, g, b, alpha);
      const float np = static_cast<float>(h[5] >> 8) * npScale;
      const bool smooth = (h[1] & 8) != 0;
      // Fixed shading applies only without smooth shading; both read the low bytes of the vertex
      // position words.
      const bool fixedShade = (h[1] & 0x20) && !smooth;

      SceneVertex v[4];
      int32_t raw[4][2] = {};
      uint32_t count = 0;
      // Bits 0-3 of header word 0 pick which of the previous polygon's four vertices are reused,
      // in slot order, ahead of the new ones. A quad with bits 0 and 2 set takes previous slots 0
      // and 2, then reads two vertices from the stream. A triangle stops at three.
      for (uint32_t i = 0; i < 4 && count < n; i++)
      {
        if (!(h[0] & (1u << i)))
          continue;
        v[count] = m_prevVertices[i];
        raw[count][0] = m_prevRaw[i][0];
        raw[count][1] = m_prevRaw[i][1];
        // When the key changes, the texture size may change too, so reused vertices get u and v
        // recomputed from their kept raw coordinates. Under the same key, the previous values
        // stand.
        if (key != previousKey && textured)
        {
          v[count].u = tw != 0 ? static_cast<float>(raw[count][0]) * uvScale / tw : 0.0f;
          v[count].v = th != 0 ? static_cast<float>(raw[count][1]) * uvScale / th : 0.0f;
        }
        count++;
      }
      const uint32_t* vw = h + 7;
      for (; count < n; count++, vw += 4)
      {
        SceneVertex& out = v[count];
        // Positions are the signed top 24 bits times vertexScale: 0x00010000 gives 256 / 128 = 2.0
        // with the default scale.
        out.position[0] = static_cast<float>(static_cast<int32_t>(vw[0]) >> 8) * vertexScale;
        out.position[1] = static_cast<float>(static_cast<int32_t>(vw[1]) >> 8) * vertexScale;
        out.position[2] = static_cast<float>(static_cast<int32_t>(vw[2]) >> 8) * vertexScale;
        out.position[3] = 1.0f;
        if (smooth)
          for (int c = 0; c < 3; c++)
            out.normal[c] = (static_cast<float>(static_cast<int8_t>(vw[c] & 0xFF)) * 2.0f + 1.0f) / 255.0f;
        out.shade = 0.0f;
        if (fixedShade)
          out.shade = (h[0] & 0x80) ? static_cast<float>(vw[0] & 0xFF) / 255.0f
                                    : (static_cast<float>(static_cast<int8_t>(vw[0] & 0xFF)) * 2.0f + 1.0f) / 255.0f;
        // Raw u is the signed high half of the fourth vertex word and raw v its low half. They are
        // kept so that a later polygon of another key can recompute them.
        raw[count][0] = static_cast<int16_t>(vw[3] >> 16);
        raw[count][1] = static_cast<int16_t>(vw[3] & 0xFFFF);
        out.u = (textured && tw != 0) ? static_cast<float>(raw[count][0]) * uvScale / tw : 0.0f;
        out.v = (textured && th != 0) ? static_cast<float>(raw[count][1]) * uvScale / th : 0.0f;
      }
      for (uint32_t i = 0; i < n; i++)
      {
        if (!smooth)
          for (int c = 0; c < 3; c++)
            v[i].normal[c] = face[c];
        for (int c = 0; c < 3; c++)
          v[i].face[c] = face[c];
        v[i].colour = colour;
        v[i].textureNP = np;
      }
      // A triangle repeats its third vertex so that every polygon fills four vertices. The kept
      // slot 3 then holds that same vertex for the next polygon.
      if (n == 3)
      {
        v[3] = v[2];
        raw[3][0] = raw[2][0];
        raw[3][1] = raw[2][1];
      }

      // Polygons with zero alpha, or with bits 8-9 of header word 0 both set, store nothing. They
      // still update the kept vertices below, so later polygons can share with them.
      if (alpha != 0)
      {
        const bool hidden = (h[0] & 0x300) == 0x300;
        // Two-sided polygons (bit 4 of header word 1) also store a back copy with face and normal
        // negated, placed before the front one.
        if ((h[1] & 0x10) && !hidden)
          for (int i = 0; i < 4; i++)
          {
            SceneVertex back = v[i];
            for (int c = 0; c < 3; c++)
            {
              back.face[c] = -back.face[c];
              back.normal[c] = -back.normal[c];
            }
            target.vertices.push_back(back);
          }
        if (!hidden)
          target.vertices.insert(target.vertices.end(), v, v + 4);
      }
      // The kept vertices are those of the last polygon read, whether it was drawn or not.
      for (int i = 0; i < 4; i++)
      {
        m_prevVertices[i] = v[i];
        m_prevRaw[i][0] = raw[i][0];
        m_prevRaw[i][1] = raw[i][1];
      }
      previousKey = key;
      return true;
    });

    meshes.reserve(m_buildingUsed);
    // The flag turns false again only if a batch does not fit.
    m_decodeComplete = true;
    for (size_t i = 0; i < m_buildingUsed; i++)
    {
      BuildingMesh& b = m_building[i];
      Div3O::Mesh mesh = b.mesh;
      const size_t n = b.vertices.size();
      if (dynamic)
      {
        // Batches placed before the limit stay in place; the batch that would pass it, and every
        // batch after it, are left out.
        if (dynamicVertices.size() + n > limit)
        {
          ReportDynamicLimit();
          m_decodeComplete = false;
          break;
        }
        // firstVertex is the batch's offset in dynamicVertices. vertexCount counts back copies
        // too, so it is a multiple of four.
        mesh.firstVertex = static_cast<uint32_t>(dynamicVertices.size());
        dynamicVertices.insert(dynamicVertices.end(), b.vertices.begin(), b.vertices.end());
      }
      else
      {
        const size_t V = romVertices.size();
        // When the ROM cache would overflow, it is emptied as a whole along with both ROM address
        // sets, the decode stops, and romCacheFlushed is set.
        if (V + n > limit)
        {
          LogInfo("Vulkan: ROM geometry cache reached its %u vertex limit and was flushed after %zu vertices; static models will "
                  "be missing for this frame.",
                  static_cast<unsigned>(m_romCapacity), V);
          romVertices.clear();
          m_romModels.clear();
          m_dynamicRomModels.clear();
          romCacheFlushed = true;
          break;
        }
        mesh.firstVertex = static_cast<uint32_t>(V);
        romVertices.insert(romVertices.end(), b.vertices.begin(), b.vertices.end());
      }
      mesh.vertexCount = static_cast<uint32_t>(n);
      meshes.push_back(mesh);
    }
  }
}
