#pragma once
// A headless OpenGL context through EGL: the surfaceless platform (Mesa renders on a GPU's
// render node, or in software with llvmpipe where there is none), falling back to the default
// display. Drawing goes to framebuffer objects; there is no window.

#include <memory>
#include <string>

class GlContext {
 public:
  // An OpenGL 3.3 core context, current on the calling thread until released; null with a one-line reason
  // in error when none can be made.
  static std::unique_ptr<GlContext> Create(std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the calling thread if it is not already; false on failure,
  // e.g. while another thread has it current.
  bool MakeCurrent();
  // Makes the context current nowhere, if the calling thread has it.
  void Release();

  // Holds a context current on the calling thread for the scope and releases it after, so that
  // no thread keeps it between calls: whichever thread calls next can take it, also after the
  // last one ended. False when the context is null or another thread has it current.
  class Scope {
   public:
    explicit Scope(GlContext* context) : context_(context && context->MakeCurrent() ? context : nullptr) {}
    ~Scope() {
      if (context_) context_->Release();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    explicit operator bool() const { return context_ != nullptr; }

   private:
    GlContext* context_;
  };

  // Contexts made and not yet destroyed in full. EGL destroys a context only once no thread has
  // it current, so one that another thread (perhaps ended) still holds stays counted: its
  // objects live on.
  static int LiveCount();
  // Renderer and version strings, for reports.
  std::string Description() const;

 private:
  GlContext() = default;

  void* display_ = nullptr;
  void* context_ = nullptr;
};
