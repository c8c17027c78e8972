/*
 * Checks a CopyRects request against both surfaces and turns it into moves for
 * SystemSurface::Copy. Every check comes before Copy, so a rejected call returns
 * D3DERR_INVALIDCALL with no pixel moved.
 */
#include "platform/d3d8/surface_copy.h"

#include <vector>

#include "platform/d3d8/system_surface.h"

HRESULT CopySurfaceRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                         const POINT* points) {
  auto* from = dynamic_cast<SystemSurface*>(source);
  auto* to = dynamic_cast<SystemSurface*>(destination);
  // Surfaces not made as system-memory surfaces, and a copy of a surface onto itself, are refused.
  if (!from || !to || from == to) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC &in = from->Desc(), &out = to->Desc();
  if (in.Format != out.Format || D3DFormatBytesPerPixel(in.Format) == 0) return D3DERR_INVALIDCALL;

  const bool whole = !rects || count == 0;
  if (whole) {
    if (in.Width != out.Width || in.Height != out.Height) return D3DERR_INVALIDCALL;
    // One move covering the whole surface, with whole set, lets Copy share the pixels instead of
    // copying them.
    const SurfaceMove all{{0, 0, static_cast<LONG>(in.Width), static_cast<LONG>(in.Height)}, {0, 0}};
    return SystemSurface::Copy(*from, *to, {&all, 1}, true) ? D3D_OK : D3DERR_INVALIDCALL;
  }
  std::vector<SurfaceMove> moves;
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    // Without points, each rectangle lands at its own top-left corner in the destination.
    const POINT at = points ? points[i] : POINT{r.left, r.top};
    // The end points are summed in 64 bits, so a point near the LONG limit plus a wide rectangle
    // fails the check instead of wrapping to a small value.
    if (!RectInside(r.left, r.top, r.right, r.bottom, in.Width, in.Height) ||
        !RectInside(at.x, at.y, std::int64_t{at.x} + r.right - r.left, std::int64_t{at.y} + r.bottom - r.top,
                    out.Width, out.Height))
      return D3DERR_INVALIDCALL;
    moves.push_back({r, at});
  }
  return SystemSurface::Copy(*from, *to, moves, false) ? D3D_OK : D3DERR_INVALIDCALL;
}
