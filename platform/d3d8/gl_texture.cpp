#include "platform/d3d8/gl_texture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

struct GlFormat {
  GLenum internalFormat, format, type;
  bool opaque;  // the format has no alpha: it reads as 1
};

bool LookUp(D3DFORMAT format, GlFormat* gl) {
  switch (format) {
    case D3DFMT_A8R8G8B8:  // bytes B, G, R, A
      return *gl = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false}, true;
    case D3DFMT_X8R8G8B8:
      return *gl = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true}, true;
    case D3DFMT_R8G8B8:
      return *gl = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true}, true;
    case D3DFMT_R5G6B5:  // red in the high bits
      return *gl = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true}, true;
    case D3DFMT_A1R5G5B5:
      return *gl = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false}, true;
    case D3DFMT_X1R5G5B5:
      return *gl = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true}, true;
    case D3DFMT_A4R4G4B4:
      return *gl = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false}, true;
    default:
      return false;
  }
}

}  // namespace

UINT GlSurfacePitch(UINT width, D3DFORMAT format) {
  return (width * D3DFormatBytesPerPixel(format) + 3u) / 4u * 4u;
}

bool GlTextureFormatSupported(D3DFORMAT format) {
  GlFormat ignored;
  return LookUp(format, &ignored);
}

// ---- Surfaces: one level each, sharing the texture's references

GlSurface::GlSurface(GlTexture& owner, UINT level, UINT width, UINT height, DWORD usage,
                     D3DFORMAT format, D3DPOOL pool)
    : owner_(owner),
      level_(level),
      pitch_(GlSurfacePitch(width, format)),
      memory_(std::size_t{pitch_} * height) {
  desc_ = {format, D3DRTYPE_SURFACE, usage, pool, static_cast<UINT>(memory_.Size()),
           D3DMULTISAMPLE_NONE, width, height};
}

HRESULT GlSurface::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DSurface8) {
    *object = static_cast<IDirect3DSurface8*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG GlSurface::AddRef() { return owner_.AddRef(); }
ULONG GlSurface::Release() { return owner_.Release(); }

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  RECT area{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > area.right || rect->bottom > area.bottom)
      return D3DERR_INVALIDCALL;
    area = *rect;
  }
  bool expected = false;
  if (!locked_.compare_exchange_strong(expected, true, std::memory_order_acquire))
    return D3DERR_INVALIDCALL;
  // A read-only lock leaves the level as the GL texture has it.
  readOnly_ = (flags & D3DLOCK_READONLY) != 0;
  locked->Pitch = static_cast<INT>(pitch_);
  BYTE* pixels = readOnly_ ? const_cast<BYTE*>(memory_.Readable()) : memory_.Writable();
  locked->pBits = pixels + std::size_t{pitch_} * static_cast<std::size_t>(area.top) +
                  std::size_t{D3DFormatBytesPerPixel(desc_.Format)} * static_cast<std::size_t>(area.left);
  return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
  if (!locked_.load(std::memory_order_relaxed)) return D3DERR_INVALIDCALL;
  if (!readOnly_) changed_.store(true, std::memory_order_relaxed);
  bool expected = true;
  if (!locked_.compare_exchange_strong(expected, false, std::memory_order_release))
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

bool GlSurface::Share(IDirect3DSurface8* from, IDirect3DSurface8* to) {
  auto* source = dynamic_cast<GlSurface*>(from);
  auto* destination = dynamic_cast<GlSurface*>(to);
  if (!source || !destination ||
      !ShareUnlockedSurfaces({source->desc_, source->locked_, source->memory_},
                             {destination->desc_, destination->locked_, destination->memory_}))
    return false;
  // The shared pixels reach OpenGL at the next draw that uses the destination.
  destination->changed_.store(true, std::memory_order_relaxed);
  return true;
}

// ---- Textures

GlTexture::GlTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool, std::shared_ptr<GlTextureHome> home)
    : home_(std::move(home)) {
  for (UINT level = 0; level < levels; ++level) {
    levels_.push_back(std::make_unique<GlSurface>(*this, level, width, height, usage, format, pool));
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  ++home_->liveTextures;
}

GlTexture::~GlTexture() {
  if (name_ != 0) {
    // Possibly on another thread than the device's: the device deletes the name.
    std::lock_guard lock(home_->mutex);
    if (nameGeneration_ == home_->generation) home_->orphanedNames.push_back(name_);
  }
  --home_->liveTextures;
}

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->GetDesc(desc);
}

HRESULT GlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  *surface = levels_[level].get();
  AddRef();
  return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT GlTexture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

unsigned GlTexture::PrepareForDrawing(GlTextureHome& home) {
  GlFormat format{};
  LookUp(levels_[0]->desc_.Format, &format);
  bool fresh = false;
  {
    std::lock_guard lock(home.mutex);
    if (name_ == 0 || nameGeneration_ != home.generation) {
      glGenTextures(1, &name_);
      nameGeneration_ = home.generation;
      fresh = true;
    }
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  if (fresh) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
    if (format.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (auto& level : levels_) {
    if (!fresh && !level->changed_.load(std::memory_order_relaxed)) continue;
    // A level being written right now goes up at a later use.
    bool expected = false;
    if (!level->locked_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      if (fresh) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level->level_), static_cast<GLint>(format.internalFormat),
                     static_cast<GLsizei>(level->desc_.Width), static_cast<GLsizei>(level->desc_.Height), 0,
                     format.format, format.type, nullptr);
        level->changed_.store(true, std::memory_order_relaxed);
      }
      continue;
    }
    level->changed_.store(false, std::memory_order_relaxed);
    if (fresh)
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level->level_), static_cast<GLint>(format.internalFormat),
                   static_cast<GLsizei>(level->desc_.Width), static_cast<GLsizei>(level->desc_.Height), 0,
                   format.format, format.type, level->memory_.Readable());
    else
      glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level->level_), 0, 0,
                      static_cast<GLsizei>(level->desc_.Width), static_cast<GLsizei>(level->desc_.Height),
                      format.format, format.type, level->memory_.Readable());
    ++home.levelUploads;
    level->locked_.store(false, std::memory_order_release);
  }
  return name_;
}
