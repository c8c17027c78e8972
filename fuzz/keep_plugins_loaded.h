#pragma once
// Every engine unloads its plug-ins when it is destroyed. libFuzzer keeps reading the coverage
// counters of every library it saw loaded, so the harnesses that make engines hold one more
// reference to each library in the plug-in folder for the whole process.

#include <dlfcn.h>

#include <filesystem>

#include "host/hx_engine.h"

namespace fuzz {

inline void KeepPluginsLoaded() {
  static const bool done = [] {
    for (const auto& entry : std::filesystem::directory_iterator(HxEngine::DefaultPluginFolder()))
      if (entry.path().extension() == ".so") dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
