#pragma once
// The engine the application and channel harnesses load into: quiet, and without a device, so
// that the media texture builds no graph on load and an input naming a URL or a capture device
// reaches neither (the media splitter harness covers the media).

#include "host/hx_engine.h"

namespace fuzz {

inline void MakeHeadless(HxEngine& engine) {
  engine.errorMessage.SetEcho(false);
  engine.secondMessage.SetEcho(false);
  engine.SetDirectGraphicsAvailable(false);
}

}  // namespace fuzz
