#pragma once
// The engine's Direct Graphics object, shared by every channel that draws: it gives the
// Direct3D 8 device, or null when the application has none.

#include <string>

#include "host/dll_interface.h"
#include "platform/win32/win32_types.h"

struct IDirect3DDevice8;

// The interface GUID under which the engine hands out this object (GetInterfaceByGuid).
extern const GUID kDirectGraphicsGuid;

// The devices the host can make: the software one records drawing calls for tests; the
// OpenGL one draws, headless, and reads its pictures back.
enum class DeviceKind { Software, OpenGL };

class DirectGraphics : public DllInterface {
 public:
  DirectGraphics() = default;
  ~DirectGraphics() override;
  DirectGraphics(const DirectGraphics&) = delete;
  DirectGraphics& operator=(const DirectGraphics&) = delete;

  virtual IDirect3DDevice8* GetDevice();

  // The application's device. Not owned: the application keeps it alive while it is set and
  // sets null before releasing it. Drops a device made by CreateDevice.
  void SetDevice(IDirect3DDevice8* device);
  // Makes a device of the kind with a width x height back buffer and gives it from now on,
  // owned until replaced or until the engine is gone (after its channels). False, with a
  // one-line reason and the previous device kept, when it cannot be made (no OpenGL here).
  bool CreateDevice(DeviceKind kind, UINT width, UINT height, std::string* error);

 private:
  IDirect3DDevice8* device_ = nullptr;
  IDirect3DDevice8* owned_ = nullptr;  // one reference, when device_ was made here
};
