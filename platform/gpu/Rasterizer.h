#pragma once
// Triangle, line and point coverage of the CPU renderer.
//
// Method: primitives arrive in clip space. Triangles are clipped against
// 0 <= z <= w and a guard band around -w <= x, y <= w (so clipping almost
// never runs: with w = 1 the viewport rectangle scissors instead, which
// covers the same pixel centres), mapped to the window with
// x = ox + (x/w + 1) * vw/2 and y = oy + (1 - y/w) * vh/2, and snapped to
// 1/256 pixel. Coverage is decided with exact 64-bit edge functions at pixel
// centres (+0.5) under the top-left rule, so two triangles sharing an edge
// write every pixel on it exactly once. Each covered row goes to a span sink
// with the triangle's attribute planes; attributes are interpolated
// perspective-correctly, affinely when every w is 1 (then exactly).
// Invariant: a pixel is inside iff every edge function is > 0, or = 0 on a
// top or left edge.

#include <cstdint>

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/Library.h"

namespace platform::gpu {

struct PixelRect {
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // half-open
};

// Attribute indices of a setup: coordinate u, v; colour r, g, b, a; 1/w.
enum : int { AttrU, AttrV, AttrR, AttrG, AttrB, AttrA, AttrInvW, AttrCount };

struct TriangleSetup {
  float X0 = 0, Y0 = 0;  // window position the planes are measured from
  bool Perspective = false;
  float Base[AttrCount] = {}, DX[AttrCount] = {}, DY[AttrCount] = {};

  float Plane(int I, float CX, float CY) const { return Base[I] + DX[I] * (CX - X0) + DY[I] * (CY - Y0); }
  // The fragment's coordinate, colour and derivatives at pixel centre (CX, CY).
  void Interpolate(float CX, float CY, FragmentContext& F) const;
};

class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Pixels [X0, X1) of row Y are covered.
  virtual void Span(const TriangleSetup& T, int32_t Y, int32_t X0, int32_t X1) = 0;
};

struct RasterState {
  Viewport View;
  PixelRect Scissor;  // the viewport within the target
  CullMode Cull = CullModeNone;
};

// The pixels of the viewport inside a target of W x H.
PixelRect ViewportScissor(const Viewport& V, uint32_t W, uint32_t H);

void RasterizeTriangle(const VertexOut& A, const VertexOut& B, const VertexOut& C, const RasterState& S,
                       SpanSink& Sink);
// A line covers, along its major axis, the pixels whose centre column (row)
// lies in [start, end), taking the pixel its ideal line crosses there.
void RasterizeLine(const VertexOut& A, const VertexOut& B, const RasterState& S, SpanSink& Sink);
// A point covers the pixel holding its position.
void RasterizePoint(const VertexOut& A, const RasterState& S, SpanSink& Sink);

// The attribute planes RasterizeTriangle hands its sink for the triangle A,
// B, C when no plane clips it (every vertex inside the clip volume, as an
// axis-aligned rectangle's within the viewport are). False for a triangle
// of no area, which covers nothing.
bool UnclippedTriangleSetup(const VertexOut& A, const VertexOut& B, const VertexOut& C, const Viewport& V,
                            TriangleSetup& T);

// The window position of a clip-space vertex with w = 1, snapped to 1/256 pixel.
void SnapToWindow(const Float4& Position, const Viewport& V, int64_t& XF, int64_t& YF);

}  // namespace platform::gpu
