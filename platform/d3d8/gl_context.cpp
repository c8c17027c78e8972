#include "platform/d3d8/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<int> liveContexts{0};

// EGL displays are process-wide and eglTerminate ends every context on them, so one display
// serves all contexts. It stays initialised for the process: terminating it unloads the
// driver, which is slow to load again and leaves its own allocations unaccounted for.
std::string EglErrorText(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

EGLDisplay AcquireDisplay(std::string* error) {
  static std::mutex mutex;
  static EGLDisplay shared = EGL_NO_DISPLAY;
  std::lock_guard lock(mutex);
  if (shared != EGL_NO_DISPLAY) return shared;
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      *error = EglErrorText("no EGL display: eglInitialize");
      return EGL_NO_DISPLAY;
    }
  }
  shared = display;
  return display;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  EGLDisplay display = AcquireDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  std::unique_ptr<GlContext> made(new GlContext);
  made->display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = EglErrorText("eglBindAPI(OpenGL)");
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // Without a surface there is no config to match: EGL_KHR_no_config_context.
  made->context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (made->context_ == EGL_NO_CONTEXT) {
    made->context_ = nullptr;
    *error = EglErrorText("eglCreateContext(OpenGL 3.3 core)");
    return nullptr;
  }
  ++liveContexts;
  if (!made->MakeCurrent()) {
    *error = EglErrorText("eglMakeCurrent without surface");
    return nullptr;
  }
  return made;
}

GlContext::~GlContext() {
  if (!context_) return;
  // Taking the context here succeeds only when no other thread has it current; only then does
  // eglDestroyContext free it rather than mark it.
  const bool free = MakeCurrent();
  if (free) Release();
  eglDestroyContext(display_, context_);
  if (free) --liveContexts;
}

int GlContext::LiveCount() { return liveContexts.load(); }

bool GlContext::MakeCurrent() {
  if (eglGetCurrentContext() == context_) return true;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void GlContext::Release() {
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::string GlContext::Description() const {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer ? renderer : "?") + ", OpenGL " + (version ? version : "?");
}
