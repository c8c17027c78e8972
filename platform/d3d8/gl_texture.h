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

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/system_texture.h"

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

class GlTexture final : public SystemTexture<GlTexture> {
 public:
  GlTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
            std::shared_ptr<GlTextureHome> home);

  // The device's part, on its thread with its context current: the GL texture name with
  // every changed level uploaded (a level locked for writing right now keeps its previous
  // pixels and goes up at the next use). home must be the one the texture was made with.
  unsigned PrepareForDrawing(GlTextureHome& home);
  const GlTextureHome* Home() const { return home_.get(); }

 private:
  friend Com;
  ~GlTexture();

  std::shared_ptr<GlTextureHome> home_;
  unsigned name_ = 0;
  std::uint64_t nameGeneration_ = 0;
};

// Bytes from one row of a GL texture level to the next: rows are 4-byte aligned, which is
// OpenGL's default unpack alignment.
UINT GlSurfacePitch(UINT width, D3DFORMAT format);
// Whether the device can hold textures of the format.
bool GlTextureFormatSupported(D3DFORMAT format);
