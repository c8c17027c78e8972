#pragma once
// A headless OpenGL context through EGL: the surfaceless platform (Mesa renders on a GPU's
// render node, or in software with llvmpipe where there is none), falling back to the default
// display. Drawing goes to framebuffer objects; there is no window.

#include <memory>
#include <string>

class GlContext {
 public:
  // An OpenGL 3.3 core context, current on the calling thread; null with a one-line reason
  // in error when none can be made.
  static std::unique_ptr<GlContext> Create(std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the calling thread if it is not already; false on failure.
  bool MakeCurrent();
  // Renderer and version strings, for reports.
  std::string Description() const;

 private:
  GlContext() = default;

  void* display_ = nullptr;
  void* context_ = nullptr;
};
