#pragma once
// Scenes that corrupt or hostile scene memory can make, for the tests and the frame
// benchmark: a viewport chain of 27,000 viewports that draw nothing, and a sibling chain
// of 100,000 nodes that each draw the same small model. Both end in a loop back into
// themselves. A normal scene to compare them with sits beside them.

#include "SceneImage.h"

#include <cstdint>

namespace ChainScenes
{
  constexpr uint32_t kViewport = 0x800000, kMatrices = 0x800100, kLod = 0x800200;
  constexpr uint32_t kViewportChainLength = 27000, kSiblingChainLength = 100000;
  // The first viewport's quad: orange, ten units ahead, the middle half of the screen.
  constexpr uint32_t kQuadColour = 0xFF8020;

  inline SceneImage::ViewportDesc Viewport(uint32_t root)
  {
    SceneImage::ViewportDesc d;
    d.root = root;
    d.matrixBase = kMatrices;
    d.lodBase = kLod;
    return d;
  }

  inline void Start(SceneImage::CImage& image)
  {
    image.IdentityMatrix(kMatrices, 0);
    image.LodEntry(kLod, 0);
  }

  // One polygon-RAM quad at model address 0x100 facing the camera ten units ahead:
  // x = 248 + 24.8 y and y = 192 + 19.2 z on the 496 x 384 screen.
  inline void Quad(SceneImage::CImage& image, float y0, float y1, float z0, float z1)
  {
    auto q = SceneImage::CImage::FacingQuad(10, y0, y1, z0, z1, kQuadColour);
    q.last = true;
    image.Quad(0x100, q);
  }

  // The first viewport draws the quad over the middle half of the screen; the viewports
  // chained after it (in low culling RAM, their sizes all different) draw nothing, and
  // the last one names the first of them again.
  inline void ViewportChain(SceneImage::CImage& image)
  {
    constexpr uint32_t kFirst = 0x1000, kWords = 38, kRoot = 0x800400;
    Start(image);
    auto head = Viewport(kRoot);
    head.next = kFirst;
    image.Viewport(kViewport, head);
    SceneImage::NodeDesc n;
    n.child = 0x100 | 0x1000000;
    image.Node(kRoot, n);
    Quad(image, -5, 5, -5, 5);
    for (uint32_t i = 0; i < kViewportChainLength; i++)
    {
      auto d = Viewport(0);
      d.width = static_cast<float>(1 + i % 480);
      d.next = i + 1 < kViewportChainLength ? kFirst + (i + 1) * kWords : kFirst;
      image.Viewport(kFirst + i * kWords, d);
    }
  }

  // One viewport whose root starts a chain of siblings, each drawing the same small quad
  // (the middle of the screen, about 25 x 10 pixels); the last names the first again.
  inline void SiblingChain(SceneImage::CImage& image)
  {
    constexpr uint32_t kFirst = 0x1000, kStride = 10;
    Start(image);
    image.Viewport(kViewport, Viewport(kFirst));
    for (uint32_t i = 0; i < kSiblingChainLength; i++)
    {
      SceneImage::NodeDesc n;
      n.child = 0x100 | 0x1000000;
      n.sibling = i + 1 < kSiblingChainLength ? kFirst + (i + 1) * kStride : kFirst;
      image.Node(kFirst + i * kStride, n);
    }
    Quad(image, -0.5f, 0.5f, -0.25f, 0.25f);
  }

  // A normal scene: one viewport, a pointer list of 32 groups of 32 nodes reaching 1,024
  // instances of 32 static VROM models of 16 quads each, and a polygon-RAM model of
  // 16,384 quads beside them.
  inline void Normal(SceneImage::CImage& image)
  {
    Start(image);
    auto vp = Viewport(0x1000);
    image.Viewport(kViewport, vp);
    SceneImage::NodeDesc root;
    root.child = 0x2000 | 0x4000000;
    root.sibling = 0x1010;
    image.Node(0x1000, root);
    SceneImage::NodeDesc big;
    big.child = 0x10000 | 0x1000000;
    image.Node(0x1010, big);
    for (uint32_t g = 0; g < 32; g++)
    {
      const uint32_t group = 0x3000 + g * 0x10, list = 0x8000 + g * 0x20;
      *image.At(0x2000 + g) = group | (g == 31 ? 0x2000000 : 0);
      SceneImage::NodeDesc n;
      n.translate = true;
      n.tx = 40.0f + static_cast<float>(g);
      n.child = list | 0x4000000;
      image.Node(group, n);
      for (uint32_t i = 0; i < 32; i++)
      {
        const uint32_t leaf = 0x10000 + (g * 32 + i) * 0x10;
        *image.At(list + i) = leaf | (i == 31 ? 0x2000000 : 0);
        SceneImage::NodeDesc l;
        l.translate = true;
        l.ty = static_cast<float>(i) - 16.0f;
        l.child = (0x100000 + i * 0x200) | 0x1000000;
        image.Node(leaf, l);
      }
    }
    for (uint32_t m = 0; m < 32; m++)
    {
      uint32_t a = 0x100000 + m * 0x200;
      for (uint32_t q = 0; q < 16; q++)
      {
        auto quad = SceneImage::CImage::FacingQuad(0, static_cast<float>(q) * 0.1f, static_cast<float>(q) * 0.1f + 0.1f, -0.5f, 0.5f,
                                                   0x102030 * (m + 1));
        quad.last = q == 15;
        a = image.Quad(a, quad);
      }
    }
    uint32_t a = 0x10000;
    for (uint32_t q = 0; q < 16384; q++)
    {
      auto quad = SceneImage::CImage::FacingQuad(60, static_cast<float>(q % 128) * 0.1f - 6.4f, static_cast<float>(q % 128) * 0.1f - 6.3f,
                                                 static_cast<float>(q / 128) * 0.05f - 3.2f, static_cast<float>(q / 128) * 0.05f - 3.15f,
                                                 0x808080);
      quad.last = q == 16383;
      a = image.Quad(a, quad);
    }
  }
}
