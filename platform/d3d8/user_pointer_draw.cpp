/*
 * Validates draw calls that read vertices and indices from caller memory before any device touches
 * that memory. Each check computes the exact byte span from the first usable vertex to the end of
 * the last one, and an indexed call also has every index scanned against its declared range.
 * FvfVertexSize supplies the vertexSize both checks take.
 */
#include "platform/d3d8/user_pointer_draw.h"

#include <cstring>

namespace {

// A vertexSize of 0 fails here, so a vertex format without a size rejects the call.
bool StrideFits(UINT stride, UINT vertexSize) {
  return vertexSize > 0 && stride >= vertexSize && stride <= kMaxStreamStride;
}

// memcpy lets indices be read from caller buffers of any alignment.
std::uint32_t IndexAt(const BYTE* indices, UINT size, std::size_t i) {
  if (size == 4) {
    std::uint32_t wide;
    std::memcpy(&wide, indices + 4 * i, 4);
    return wide;
  }
  std::uint16_t narrow;
  std::memcpy(&narrow, indices + 2 * i, 2);
  return narrow;
}

}  // namespace

UINT FvfVertexSize(DWORD fvf) {
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position == 0) return 0;
  // XYZ is 3 floats, XYZRHW 4, XYZB1 to XYZB5 3 and 1 to 5 blend weights.
  UINT size = position == D3DFVF_XYZ ? 12 : position == D3DFVF_XYZRHW ? 16 : 12 + 4 * ((position - 4) / 2);
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets > 8) return 0;
  static constexpr UINT kFloats[4] = {2, 3, 4, 1};
  // Each set's two format bits at 16 + 2 × set pick its float count. For example, XYZ | NORMAL |
  // TEX1 with set 0 at format 0 (2 floats) gives 12 + 12 + 8 = 32.
  for (DWORD set = 0; set < sets; ++set) size += 4 * kFloats[(fvf >> (16 + 2 * set)) & 3];
  return size;
}

HRESULT CheckPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride,
                         UINT vertexSize, UserPointerDraw* draw) {
  const std::size_t count = D3DPrimitiveVertexCount(type, primitiveCount);
  if (!vertexData || count == 0 || primitiveCount > kMaxPrimitiveCount || !StrideFits(stride, vertexSize))
    return D3DERR_INVALIDCALL;
  *draw = {};
  draw->vertices = static_cast<const BYTE*>(vertexData);
  draw->vertexCount = static_cast<UINT>(count);
  // For example, count 6, stride 32 and vertexSize 24 give 5 × 32 + 24 = 184 bytes, not 192.
  draw->vertexBytes = (count - 1) * stride + vertexSize;
  return D3D_OK;
}

HRESULT CheckIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                const void* vertexData, UINT stride, UINT vertexSize, UserPointerDraw* draw) {
  const std::size_t indexCount = D3DPrimitiveVertexCount(type, primitiveCount);
  const UINT indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : indexFormat == D3DFMT_INDEX32 ? 4 : 0;
  if (!indexData || !vertexData || indexCount == 0 || indexSize == 0 || numVertices == 0 ||
      primitiveCount > kMaxPrimitiveCount || std::uint64_t{minVertexIndex} + numVertices > kMaxVertexIndex + 1ull ||
      !StrideFits(stride, vertexSize))
    return D3DERR_INVALIDCALL;
  const auto* indices = static_cast<const BYTE*>(indexData);
  for (std::size_t i = 0; i < indexCount; ++i) {
    const std::uint32_t index = IndexAt(indices, indexSize, i);
    // The first test keeps the subtraction from wrapping; with minVertexIndex 10 and 4 vertices,
    // indices 10 to 13 pass, while 9 and 14 fail.
    if (index < minVertexIndex || index - minVertexIndex >= numVertices) return D3DERR_INVALIDCALL;
  }
  *draw = {};
  // vertices points at vertex minVertexIndex, so index i lies at vertices + (i − firstVertex) ×
  // stride.
  draw->vertices = static_cast<const BYTE*>(vertexData) + std::size_t{minVertexIndex} * stride;
  draw->firstVertex = minVertexIndex;
  draw->vertexCount = numVertices;
  draw->vertexBytes = std::size_t{numVertices - 1} * stride + vertexSize;
  draw->indices = indices;
  draw->indexCount = static_cast<UINT>(indexCount);
  draw->indexSize = indexSize;
  return D3D_OK;
}
