#pragma once
// What a drawing call from caller memory (DrawPrimitiveUP, DrawIndexedPrimitiveUP) may read,
// checked in one place for every device: the limits a device's caps state, the indices
// against the promised vertex range, and the vertex bytes exactly as Direct3D reads them.

#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8_types.h"

// Limits of one drawing call, as a device's caps state them; they keep a garbage count or
// stride from making a device read far past the caller's arrays.
constexpr UINT kMaxPrimitiveCount = 0xFFFFF;
constexpr UINT kMaxVertexIndex = 0xFFFFF;
// D3DCAPS8::MaxStreamStride: the largest stride OpenGL takes everywhere (its guaranteed
// minimum of GL_MAX_VERTEX_ATTRIB_STRIDE).
constexpr UINT kMaxStreamStride = 2048;

// Bytes of one vertex of a flexible vertex format; 0 for a code without a position or with
// more than eight texture coordinate sets.
UINT FvfVertexSize(DWORD fvf);

// The memory a checked call reads.
struct UserPointerDraw {
  // The first vertex the call may use (vertex MinVertexIndex of the caller's array, or vertex 0)
  // and the bytes from it to the end of the last one: (vertices - 1) x stride + one vertex,
  // never a whole stride past the last.
  const BYTE* vertices = nullptr;
  std::size_t vertexBytes = 0;
  UINT firstVertex = 0;
  UINT vertexCount = 0;  // vertices drawn, or NumVertices of an indexed call
  const BYTE* indices = nullptr;
  UINT indexCount = 0;
  UINT indexSize = 0;  // 2 or 4; 0 without indices
};

// D3D_OK with *draw filled, or D3DERR_INVALIDCALL having read nothing, for a null pointer, an
// unknown primitive type, no or more than kMaxPrimitiveCount primitives, a vertexSize of 0 (no
// vertex format), or a stride below vertexSize or above kMaxStreamStride.
HRESULT CheckPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride,
                         UINT vertexSize, UserPointerDraw* draw);

// As CheckPrimitiveUP, and D3DERR_INVALIDCALL also for an index format other than D3DFMT_INDEX16
// or D3DFMT_INDEX32, no vertices, a range past kMaxVertexIndex, or an index outside
// [minVertexIndex, minVertexIndex + numVertices); the indices are read, the vertices not.
HRESULT CheckIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                const void* vertexData, UINT stride, UINT vertexSize, UserPointerDraw* draw);
