/*
 * Turns level 0 of a Direct3D 8 texture into packed 0xAARRGGBB values, either at once while the
 * level is locked (ReadTextureArgb) or in two steps: a raw row copy under the lock
 * (CopyTextureBits), then a later conversion of that copy (TextureBits::ToArgb). Both paths end in
 * ConvertSurfaceToArgb, which walks rows by pitch and decodes each pixel with ReadPixel, so the
 * two give the same values. A format is accepted only where D3DFormatBytesPerPixel is non-zero.
 */
#include "platform/d3d8/texture_readback.h"

#include <cstring>

namespace {

// Scales a channel of the given bit width to 0..255 by repeating its top bits into the low ones,
// so the maximum maps to 255 and zero stays 0: 5-bit 31 gives 248 | 7 = 255, 5-bit 16 gives 128 |
// 4 = 132, and 4-bit 15 gives 15 × 17 = 255; any other width passes through unchanged.
std::uint32_t Widen(std::uint32_t value, int bits) {
  switch (bits) {
    case 1:
      return value ? 255u : 0u;
    case 4:
      return value * 17u;
    case 5:
      return (value << 3) | (value >> 2);
    case 6:
      return (value << 2) | (value >> 4);
    default:
      return value;
  }
}

std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// One pixel of format at p; the bytes are little-endian words as the formats define them.
std::uint32_t ReadPixel(D3DFORMAT format, const BYTE* p) {
  // Assembled for every format but used only by the 16-bit cases; the 24- and 32-bit cases read
  // their bytes directly.
  const std::uint32_t word16 = p[0] | (std::uint32_t{p[1]} << 8);
  switch (format) {
    case D3DFMT_A8R8G8B8:
      return Argb(p[3], p[2], p[1], p[0]);
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
      return Argb(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5:
      // Example: word 0xF800 gives red 31, which widens to 255, and green and blue 0, so the pixel
      // is 0xFFFF0000.
      return Argb(255, Widen(word16 >> 11, 5), Widen((word16 >> 5) & 0x3F, 6),
                  Widen(word16 & 0x1F, 5));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return Argb(format == D3DFMT_A1R5G5B5 ? Widen(word16 >> 15, 1) : 255,
                  Widen((word16 >> 10) & 0x1F, 5), Widen((word16 >> 5) & 0x1F, 5),
                  Widen(word16 & 0x1F, 5));
    case D3DFMT_A4R4G4B4:
      return Argb(Widen(word16 >> 12, 4), Widen((word16 >> 8) & 0xF, 4),
                  Widen((word16 >> 4) & 0xF, 4), Widen(word16 & 0xF, 4));
    default:
      return 0;
  }
}

}  // namespace

bool ConvertSurfaceToArgb(D3DFORMAT format, const BYTE* bits, INT pitch, UINT width, UINT height,
                          std::vector<std::uint32_t>* pixels) {
  const UINT pixelBytes = D3DFormatBytesPerPixel(format);
  if (pixelBytes == 0 || !bits || !pixels) return false;
  pixels->resize(std::size_t{width} * height);
  for (UINT y = 0; y < height; ++y) {
    // Rows start pitch bytes apart, so any padding after a row is skipped, while the output is
    // packed at width values per row.
    const BYTE* row = bits + std::ptrdiff_t{pitch} * y;
    for (UINT x = 0; x < width; ++x) (*pixels)[std::size_t{y} * width + x] = ReadPixel(format, row + x * pixelBytes);
  }
  return true;
}

HRESULT CopyTextureBits(IDirect3DTexture8* texture, TextureBits* copy) {
  if (!texture || !copy) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
  const UINT pixelBytes = D3DFormatBytesPerPixel(desc.Format);
  if (pixelBytes == 0) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
  // Only width × pixel bytes are copied per row, dropping the pitch padding, which is why ToArgb
  // can assume packed rows.
  const std::size_t rowBytes = std::size_t{desc.Width} * pixelBytes;
  copy->bytes.resize(rowBytes * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(copy->bytes.data() + rowBytes * y,
                static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t{locked.Pitch} * y, rowBytes);
  texture->UnlockRect(0);
  // Every D3DERR_INVALIDCALL return happens before anything is written, so a failed call leaves
  // *copy as it was.
  copy->format = desc.Format;
  copy->width = desc.Width;
  copy->height = desc.Height;
  return D3D_OK;
}

bool TextureBits::ToArgb(std::vector<std::uint32_t>* pixels) const {
  // The pitch is rebuilt from width because CopyTextureBits stored the rows without padding.
  const INT pitch = static_cast<INT>(width * D3DFormatBytesPerPixel(format));
  return ConvertSurfaceToArgb(format, bytes.data(), pitch, width, height, pixels);
}

HRESULT ReadTextureArgb(IDirect3DTexture8* texture, std::vector<std::uint32_t>* pixels, UINT* width,
                        UINT* height) {
  if (!texture || !pixels || !width || !height) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
  if (D3DFormatBytesPerPixel(desc.Format) == 0) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
  ConvertSurfaceToArgb(desc.Format, static_cast<const BYTE*>(locked.pBits), locked.Pitch, desc.Width, desc.Height,
                       pixels);
  // The unlock comes only after the conversion, since ConvertSurfaceToArgb reads locked.pBits
  // directly.
  texture->UnlockRect(0);
  *width = desc.Width;
  *height = desc.Height;
  return D3D_OK;
}
