/*
 * Maps Direct3D formats onto the OpenGL format, type and internal format used to upload them,
 * sizes rows with 4-byte alignment, and keeps each texture's GL name in step with its
 * system-memory levels. A name belongs to one context generation in the shared GlTextureHome:
 * PrepareForDrawing makes a new name and full-size images when the generation has moved on, and
 * otherwise sends only changed levels. Destroyed textures hand their names to the home, for the
 * device to delete on its own thread.
 */
#include "platform/d3d8/gl_texture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

struct GlFormat {
  GLenum internalFormat, format, type;
  // Opaque formats get alpha swizzled to one when the name is made, so the unused X bits never
  // reach blending.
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
    // GL_UNSIGNED_SHORT_5_6_5 puts its first component, red, in the high bits, matching R5G6B5
    // with plain GL_RGB order.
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

// Rounds each row up to 4 bytes: a 5-pixel R5G6B5 row at 2 bytes per pixel is (10 + 3) / 4 * 4 =
// 12 bytes.
UINT GlSurfacePitch(UINT width, D3DFORMAT format) {
  return (width * D3DFormatBytesPerPixel(format) + 3u) / 4u * 4u;
}

bool GlTextureFormatSupported(D3DFORMAT format) {
  GlFormat ignored;
  return LookUp(format, &ignored);
}

// ---- Textures

GlTexture::GlTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool, std::shared_ptr<GlTextureHome> home)
    : SystemTexture(width, height, levels, usage, format, pool, &GlSurfacePitch), home_(std::move(home)) {
  ++home_->liveTextures;
}

GlTexture::~GlTexture() {
  if (name_ != 0) {
    // Possibly on another thread than the device's: the device deletes the name.
    std::lock_guard lock(home_->mutex);
    // A name from an older generation died with its context, so only names of the current one are
    // queued for deletion.
    if (nameGeneration_ == home_->generation) home_->orphanedNames.push_back(name_);
  }
  --home_->liveTextures;
}

unsigned GlTexture::PrepareForDrawing(GlTextureHome& home) {
  GlFormat format{};
  LookUp(levels_[0]->Desc().Format, &format);
  bool fresh = false;
  {
    std::lock_guard lock(home.mutex);
    // Zero means never uploaded; a stale generation means the context was lost or replaced since.
    if (name_ == 0 || nameGeneration_ != home.generation) {
      glGenTextures(1, &name_);
      nameGeneration_ = home.generation;
      fresh = true;
    }
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  if (fresh) {
    // Set only once per name; the maximum level limits sampling to the levels this texture has.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
    if (format.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  // Matches GlSurfacePitch, so system-memory rows upload without repacking.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (UINT level = 0; level < levels_.size(); ++level) {
    const D3DSURFACE_DESC& desc = levels_[level]->Desc();
    const auto width = static_cast<GLsizei>(desc.Width), height = static_cast<GLsizei>(desc.Height);
    const bool uploaded = levels_[level]->ReadChanged(fresh, [&](const BYTE* pixels) {
      if (fresh)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(format.internalFormat), width,
                     height, 0, format.format, format.type, pixels);
      else
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, width, height, format.format, format.type,
                        pixels);
    });
    // A fresh name still needs storage for every level so the texture is complete; the locked
    // level's pixels follow at a later call.
    if (uploaded)
      ++home.levelUploads;
    else if (fresh)  // being written: storage now, the pixels when the writer unlocks
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(format.internalFormat), width, height,
                   0, format.format, format.type, nullptr);
  }
  return name_;
}
