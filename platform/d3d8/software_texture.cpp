/*
 * Builds the software device's textures: system-memory textures whose rows are padded by
 * SoftwareSurfacePitch, each counted in a live-texture counter that the creating device shares.
 * The counter rises in the constructor and falls in the destructor, so it reports how many
 * textures still exist even after the device is gone.
 */
#include "platform/d3d8/software_texture.h"

#include "platform/d3d8/system_texture.h"
#include "platform/win32/guid_text.h"

const IID IID_IDirect3DResource8 = MakeGuid("3C1A7F52-90B4-4D2E-8A61-5E0D7B9C2F13");
const IID IID_IDirect3DBaseTexture8 = MakeGuid("3C1A7F52-90B4-4D2E-8A61-5E0D7B9C2F14");
const IID IID_IDirect3DTexture8 = MakeGuid("3C1A7F52-90B4-4D2E-8A61-5E0D7B9C2F15");
const IID IID_IDirect3DSurface8 = MakeGuid("3C1A7F52-90B4-4D2E-8A61-5E0D7B9C2F16");

// Rounds a row up to a multiple of 16 bytes, then adds kSoftwareRowPadding: width 3 at 4 bytes per
// pixel gives 12 bytes, rounded to 16, plus the padding.
UINT SoftwareSurfacePitch(UINT width, D3DFORMAT format) {
  const UINT rowBytes = width * D3DFormatBytesPerPixel(format);
  return (rowBytes + 15u) / 16u * 16u + kSoftwareRowPadding;
}

namespace {

class SoftwareTexture final : public SystemTexture<SoftwareTexture> {
 public:
  SoftwareTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                  std::shared_ptr<std::atomic<int>> liveTextures)
      : SystemTexture(width, height, levels, usage, format, pool, &SoftwareSurfacePitch),
        liveTextures_(std::move(liveTextures)) {
    // A null counter leaves the texture uncounted; the shared_ptr keeps the counter alive for as
    // long as any texture holds it.
    if (liveTextures_) ++*liveTextures_;
  }

 private:
  friend Com;
  ~SoftwareTexture() {
    if (liveTextures_) --*liveTextures_;
  }

  std::shared_ptr<std::atomic<int>> liveTextures_;
};

}  // namespace

IDirect3DTexture8* CreateSoftwareTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool,
                                         std::shared_ptr<std::atomic<int>> liveTextures) {
  return new SoftwareTexture(width, height, levels, usage, format, pool, std::move(liveTextures));
}
