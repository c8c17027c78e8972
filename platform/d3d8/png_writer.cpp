/*
 * Writes pictures as PNG files through libpng's simplified png_image interface, either from BGRA
 * bytes as stored or from 0xAARRGGBB values, converting only where native byte order requires it.
 * SaveTextureToPng reads a texture's level 0 back and writes it.
 */
#include "platform/d3d8/png_writer.h"

#include <png.h>

#include <bit>
#include <cstring>
#include <vector>

#include "platform/d3d8/texture_readback.h"

namespace {

bool WritePng(const char* path, UINT width, UINT height, const void* pixels, png_uint_32 format) {
  png_image image;
  // The simplified API requires a zeroed structure apart from the fields set here.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // A row stride of 0 tells libpng rows are packed, width times four bytes.
  const bool written = png_image_write_to_file(&image, path, 0, pixels, 0, nullptr) != 0;
  // Releases libpng's internal state whether or not the write succeeded.
  png_image_free(&image);
  return written;
}

}  // namespace

bool WriteBgraPng(const char* path, UINT width, UINT height, const BYTE* pixels) {
  if (!path || !pixels || width == 0 || height == 0) return false;
  return WritePng(path, width, height, pixels, PNG_FORMAT_BGRA);
}

bool WriteArgbPng(const char* path, UINT width, UINT height, const std::uint32_t* pixels) {
  if (!path || !pixels || width == 0 || height == 0) return false;
  // In memory a little-endian 0xAARRGGBB is the bytes blue, green, red, alpha.
  if constexpr (std::endian::native == std::endian::little)
    return WriteBgraPng(path, width, height, reinterpret_cast<const BYTE*>(pixels));
  // On big-endian hosts the values are spread into RGBA bytes: 0x80FF4020 becomes FF, 40, 20, 80.
  std::vector<png_byte> rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint32_t p = pixels[i];
    rgba[4 * i + 0] = static_cast<png_byte>(p >> 16);
    rgba[4 * i + 1] = static_cast<png_byte>(p >> 8);
    rgba[4 * i + 2] = static_cast<png_byte>(p);
    rgba[4 * i + 3] = static_cast<png_byte>(p >> 24);
  }
  return WritePng(path, width, height, rgba.data(), PNG_FORMAT_RGBA);
}

HRESULT SaveTextureToPng(IDirect3DTexture8* texture, const char* path) {
  std::vector<std::uint32_t> pixels;
  UINT width = 0, height = 0;
  const HRESULT hr = ReadTextureArgb(texture, &pixels, &width, &height);
  if (FAILED(hr)) return hr;
  return WriteArgbPng(path, width, height, pixels.data()) ? S_OK : E_FAIL;
}
