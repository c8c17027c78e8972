#pragma once
// Reading a texture's picture back into plain memory, for tests and image output.

#include <cstdint>
#include <vector>

#include "platform/d3d8/d3d8.h"

// Level 0 of texture as 32-bit ARGB values (0xAARRGGBB), width x height of them, rows top
// first and packed without padding. Formats without alpha read as opaque; smaller channels
// are widened so that their full value becomes 255. D3DERR_INVALIDCALL for null arguments, a
// format that cannot be read or a level 0 that is locked.
HRESULT ReadTextureArgb(IDirect3DTexture8* texture, std::vector<std::uint32_t>* pixels, UINT* width,
                        UINT* height);

// Rows of a surface in format (pitch bytes apart) as ARGB values, as ReadTextureArgb reads
// them. False for a format that cannot be read or null arguments.
bool ConvertSurfaceToArgb(D3DFORMAT format, const BYTE* bits, INT pitch, UINT width, UINT height,
                          std::vector<std::uint32_t>* pixels);

// Level 0 of a texture copied as it is stored, rows packed: the cheapest read, for a thread
// that must not spend time converting (the conversion can run elsewhere, later).
struct TextureBits {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  UINT width = 0, height = 0;
  std::vector<BYTE> bytes;
  // As ReadTextureArgb would have read the texture; false for a format it cannot read.
  bool ToArgb(std::vector<std::uint32_t>* pixels) const;
};

// D3DERR_INVALIDCALL as ReadTextureArgb.
HRESULT CopyTextureBits(IDirect3DTexture8* texture, TextureBits* copy);
