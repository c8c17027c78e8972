#pragma once
// IDirect3DDevice8::CopyRects between system-memory surfaces, as both devices do it.

#include "platform/d3d8/d3d8.h"

// Copies rectangles between two unlocked system-memory surfaces of one format: no rects (or
// count 0) copies the whole of a source of the destination's size, by handing its pixels over
// (copy-on-write) where the layouts match; each rectangle lands at the same place or at
// points[i]. Everything is checked before a byte moves, so a failed call changes nothing.
HRESULT CopySurfaceRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                         const POINT* points);
