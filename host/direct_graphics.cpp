/*
 * Keeps the device that drawing channels ask for. The device is either set from outside, and then
 * not owned, or made here, and then released when it is replaced or when this object is destroyed.
 */
#include "host/direct_graphics.h"

#include "platform/d3d8/gl_device.h"
#include "platform/d3d8/software_device.h"
#include "platform/win32/guid_text.h"

const GUID kDirectGraphicsGuid = MakeGuid("6C0B93E4-2D7F-4A15-B8E2-0F49D3A6C721");

IDirect3DDevice8* DirectGraphics::GetDevice() { return device_; }

DirectGraphics::~DirectGraphics() {
  if (owned_) owned_->Release();
}

void DirectGraphics::SetDevice(IDirect3DDevice8* device) {
  // Releases only a device made by CreateDevice; the one taken here is not owned.
  if (owned_) owned_->Release();
  owned_ = nullptr;
  device_ = device;
}

bool DirectGraphics::CreateDevice(DeviceKind kind, UINT width, UINT height, std::string* error) {
  IDirect3DDevice8* made = nullptr;
  if (kind == DeviceKind::Software) {
    made = CreateSoftwareDevice();
  } else {
    D3DPRESENT_PARAMETERS parameters{width, height, D3DFMT_X8R8G8B8, 1};
    made = CreateGlDevice(parameters, error);
  }
  if (!made) return false;
  SetDevice(made);
  // Set after SetDevice, because SetDevice clears owned_; this makes the new device the one
  // released later.
  owned_ = made;
  return true;
}
