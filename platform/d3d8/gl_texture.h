#pragma once
// Textures of the OpenGL device. Each level keeps its pixels in system memory, where
// LockRect hands them out on any thread (the media texture's renderer writes on the graph's
// streaming thread); the GL texture is brought up to date on the device's thread when a draw
// uses it, one upload per level changed since. Since the system-memory copy is always
// complete, a lost context costs no contents: the next use re-creates the GL texture.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_implementation.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/surface_memory.h"

// What a device shares with its textures, which may outlive it.
struct GlTextureHome {
  std::mutex mutex;  // guards the two fields below
  // Raised when the context is lost or destroyed: GL names of older generations are gone.
  std::uint64_t generation = 1;
  // Names of destroyed textures, deleted by the device on its thread.
  std::vector<unsigned> orphanedNames;

  std::atomic<int> liveTextures{0};
  std::atomic<std::uint64_t> levelUploads{0};  // glTex(Sub)Image calls for texture levels
};

class GlTexture;

class GlSurface final : public IDirect3DSurface8 {
 public:
  GlSurface(GlTexture& owner, UINT level, UINT width, UINT height, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // The whole of `from` into `to` by sharing the pixels (copy-on-write), when both are GL
  // surfaces of one size and format and neither is locked; false, changing nothing, otherwise.
  static bool Share(IDirect3DSurface8* from, IDirect3DSurface8* to);

  GlTexture& Owner() const { return owner_; }
  const D3DSURFACE_DESC& Desc() const { return desc_; }
  UINT Pitch() const { return pitch_; }

 private:
  friend class GlTexture;

  GlTexture& owner_;
  UINT level_;
  D3DSURFACE_DESC desc_;
  UINT pitch_;
  SurfaceMemory memory_;
  std::atomic<bool> locked_{false};
  bool readOnly_ = false;  // of the current lock
  // Set on every unlock for writing; cleared when the level's pixels reach the GL texture.
  std::atomic<bool> changed_{true};
};

using GlTextureCom = ComImplementation<GlTexture, IDirect3DTexture8, IID_IDirect3DResource8,
                                       IID_IDirect3DBaseTexture8, IID_IDirect3DTexture8>;

class GlTexture final : public GlTextureCom {
 public:
  GlTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
            std::shared_ptr<GlTextureHome> home);

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  // The device's part, on its thread with its context current: the GL texture name with
  // every changed level uploaded (a level locked right now keeps its previous pixels and
  // goes up at the next use). home must be the one the texture was made with.
  unsigned PrepareForDrawing(GlTextureHome& home);
  const GlTextureHome* Home() const { return home_.get(); }

 private:
  friend GlTextureCom;
  ~GlTexture();

  std::vector<std::unique_ptr<GlSurface>> levels_;
  std::shared_ptr<GlTextureHome> home_;
  unsigned name_ = 0;
  std::uint64_t nameGeneration_ = 0;
};

// Bytes from one row of a GL texture level to the next: rows are 4-byte aligned, which is
// OpenGL's default unpack alignment.
UINT GlSurfacePitch(UINT width, D3DFORMAT format);
// Whether the device can hold textures of the format.
bool GlTextureFormatSupported(D3DFORMAT format);
