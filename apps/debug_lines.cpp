#include "apps/debug_lines.h"

#include <dlfcn.h>

#include <filesystem>

#include "frame/type_guids.h"

DebugLines::DebugLines(const std::string& pluginFolder) {
  const std::string file =
      (std::filesystem::path(pluginFolder) / (std::string(type_guids::kCollisionObject) + ".so")).string();
  // Only a library the engine has loaded already; a second reference keeps it while we hold it.
  library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library_) return;
  // A member function takes its object as the first argument in this ABI.
  void* symbol = dlsym(library_, "_ZN22Kv_DX8_CollisionObject8DrawLineE11D3DXVECTOR3S0_");
  drawLine_ = reinterpret_cast<void (*)(Kv_DX8_CollisionObject*, D3DXVECTOR3, D3DXVECTOR3)>(symbol);
}

DebugLines::~DebugLines() {
  if (library_) dlclose(library_);
}

void DebugLines::Draw(Kv_DX8_CollisionObject* object, D3DXVECTOR3 from, D3DXVECTOR3 to) const {
  if (drawLine_) drawLine_(object, from, to);
}
