/*
 * A Direct3D 8 device that draws nothing: it checks each call's arguments, keeps texture stage
 * bindings, scene state and the current vertex shader, and appends every call with its arguments
 * and result to a log read through Calls. Textures are software textures sharing a live counter
 * with the device. Options narrow texture sizes and formats, require powers of two and make
 * texture creation fail after a count. mutex_ guards the log, bindings, shader, scene flag and
 * creation count; references to bound textures are released outside it.
 */
#include "platform/d3d8/software_device.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d8/software_texture.h"
#include "platform/d3d8/surface_copy.h"
#include "platform/d3d8/user_pointer_draw.h"
#include "platform/win32/guid_text.h"

const IID IID_IDirect3DDevice8 = MakeGuid("3C1A7F52-90B4-4D2E-8A61-5E0D7B9C2F12");

namespace {

bool IsPowerOfTwo(UINT value) { return value != 0 && (value & (value - 1)) == 0; }

// World matrices cover indices D3DTS_WORLD through D3DTS_WORLDMATRIX(255), along with the view,
// projection and eight texture transforms.
bool IsValidTransformState(D3DTRANSFORMSTATETYPE state) {
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
         (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
         (state >= D3DTS_WORLD && state <= D3DTS_WORLDMATRIX(255));
}

}  // namespace

// Decodes the copied index bytes by format; memcpy avoids unaligned reads, trailing bytes short of
// one index are dropped, and any other format gives an empty list.
std::vector<std::uint32_t> DeviceCall::IndexValues() const {
  std::vector<std::uint32_t> values;
  if (indexFormat == D3DFMT_INDEX16) {
    for (std::size_t i = 0; i + 2 <= indices.size(); i += 2) {
      std::uint16_t v;
      std::memcpy(&v, &indices[i], 2);
      values.push_back(v);
    }
  } else if (indexFormat == D3DFMT_INDEX32) {
    for (std::size_t i = 0; i + 4 <= indices.size(); i += 4) {
      std::uint32_t v;
      std::memcpy(&v, &indices[i], 4);
      values.push_back(v);
    }
  }
  return values;
}

SoftwareDevice::SoftwareDevice(SoftwareDeviceOptions options)
    : options_(std::move(options)), liveTextures_(std::make_shared<std::atomic<int>>(0)) {}

// The device holds one reference per bound stage, taken in SetTexture.
SoftwareDevice::~SoftwareDevice() {
  for (IDirect3DBaseTexture8* bound : stages_)
    if (bound) bound->Release();
}

SoftwareDevice* CreateSoftwareDevice(const SoftwareDeviceOptions& options) {
  return new SoftwareDevice(options);
}

HRESULT SoftwareDevice::GetDeviceCaps(D3DCAPS8* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = {D3DDEVTYPE_SW, 0, options_.powerOfTwoOnly ? D3DPTEXTURECAPS_POW2 : 0,
           options_.maxTextureSize, options_.maxTextureSize, kMaxStreamStride};
  return D3D_OK;
}

HRESULT SoftwareDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Checks run in order, so a zero size is reported before an unsupported pool or format; only an
  // unlisted or sizeless format gives D3DERR_NOTAVAILABLE.
  if (width == 0 || height == 0 || width > options_.maxTextureSize ||
      height > options_.maxTextureSize)
    return D3DERR_INVALIDCALL;
  if (options_.powerOfTwoOnly && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))
    return D3DERR_INVALIDCALL;
  const UINT fullChain = D3DFullMipChainLength(width, height);
  // Zero levels asks for the full chain down to 1x1.
  if (levels == 0) levels = fullChain;
  if (levels > fullChain) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (D3DFormatBytesPerPixel(format) == 0 ||
      std::find(options_.textureFormats.begin(), options_.textureFormats.end(), format) ==
          options_.textureFormats.end())
    return D3DERR_NOTAVAILABLE;
  {
    std::lock_guard lock(mutex_);
    // A negative limit never fails; with a limit of 2, two textures are made and every later call
    // returns the configured error, and failed calls do not count.
    if (options_.failTextureCreationAfter >= 0 &&
        texturesCreated_ >= options_.failTextureCreationAfter)
      return options_.textureCreationError;
    ++texturesCreated_;
  }
  *texture = CreateSoftwareTexture(width, height, levels, usage, format, pool, liveTextures_);
  return D3D_OK;
}

HRESULT SoftwareDevice::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                                  IDirect3DSurface8* destination, const POINT* points) {
  DeviceCall call{DeviceCallKind::CopyRects};
  call.source = source;
  call.destination = destination;
  call.rectCount = count;
  // The copy is actually done, so tests see real pixels in the destination.
  call.result = CopySurfaceRects(source, rects, count, destination, points);
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

HRESULT SoftwareDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix) {
  DeviceCall call{DeviceCallKind::SetTransform};
  call.transformState = state;
  if (matrix) call.matrix = *matrix;
  call.result = matrix && IsValidTransformState(state) ? D3D_OK : D3DERR_INVALIDCALL;
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

HRESULT SoftwareDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  DeviceCall call{DeviceCallKind::SetTexture};
  call.stage = stage;
  call.texture = texture;
  IDirect3DBaseTexture8* replaced = nullptr;
  {
    std::lock_guard lock(mutex_);
    // An invalid stage is still logged, with its error, before returning.
    if (stage >= kD3DMaxTextureStages) {
      call.result = D3DERR_INVALIDCALL;
    } else {
      // AddRef before storing, so the texture stays alive even if the caller releases it right
      // after.
      if (texture) texture->AddRef();
      replaced = stages_[stage];
      stages_[stage] = texture;
    }
    calls_.push_back(std::move(call));
    if (stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  }
  // Outside the lock: the last reference may go, and destruction is the texture's business.
  if (replaced) replaced->Release();
  return D3D_OK;
}

HRESULT SoftwareDevice::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  // The output is cleared first, so even a failed call leaves a defined null.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  std::lock_guard lock(mutex_);
  *texture = stages_[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Every handle is accepted; CurrentVertexSize turns it into the FVF vertex size that draw checks
// compare against.
HRESULT SoftwareDevice::SetVertexShader(DWORD handle) {
  DeviceCall call{DeviceCallKind::SetVertexShader};
  call.vertexShader = handle;
  std::lock_guard lock(mutex_);
  vertexShader_ = handle;
  calls_.push_back(std::move(call));
  return D3D_OK;
}

HRESULT SoftwareDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                               UINT numVertices, UINT primitiveCount,
                                               const void* indexData, D3DFORMAT indexFormat,
                                               const void* vertexData, UINT vertexStride) {
  DeviceCall call{DeviceCallKind::DrawIndexedPrimitiveUP};
  call.primitiveType = type;
  call.minVertexIndex = minVertexIndex;
  call.numVertices = numVertices;
  call.primitiveCount = primitiveCount;
  call.indexFormat = indexFormat;
  call.vertexStride = vertexStride;
  UserPointerDraw draw;
  call.result = CheckIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, indexData, indexFormat,
                                        vertexData, vertexStride, CurrentVertexSize(), &draw);
  // Index and vertex bytes are copied so the log stays readable after the caller's buffers go
  // away; failed draws log no data.
  if (SUCCEEDED(call.result)) {
    call.indices.assign(draw.indices, draw.indices + std::size_t{draw.indexCount} * draw.indexSize);
    call.vertices.assign(draw.vertices, draw.vertices + draw.vertexBytes);
  }
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

std::vector<DeviceCall> SoftwareDevice::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SoftwareDevice::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int SoftwareDevice::LiveTextureCount() const { return liveTextures_->load(); }

// Locked on its own and released before Record, which takes the same non-recursive mutex.
UINT SoftwareDevice::CurrentVertexSize() const {
  std::lock_guard lock(mutex_);
  return FvfVertexSize(vertexShader_);
}

void SoftwareDevice::Record(DeviceCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

HRESULT SoftwareDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                        const void* vertexData, UINT vertexStride) {
  DeviceCall call{DeviceCallKind::DrawPrimitiveUP};
  call.primitiveType = type;
  call.primitiveCount = primitiveCount;
  call.vertexStride = vertexStride;
  UserPointerDraw draw;
  call.result = CheckPrimitiveUP(type, primitiveCount, vertexData, vertexStride, CurrentVertexSize(), &draw);
  if (SUCCEEDED(call.result)) {
    call.numVertices = draw.vertexCount;
    call.vertices.assign(draw.vertices, draw.vertices + draw.vertexBytes);
  }
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

// Any state and value succeed; only the log holds them.
HRESULT SoftwareDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  DeviceCall call{DeviceCallKind::SetRenderState};
  call.state = state;
  call.stateValue = value;
  Record(std::move(call));
  return D3D_OK;
}

HRESULT SoftwareDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                             DWORD value) {
  DeviceCall call{DeviceCallKind::SetTextureStageState};
  call.stage = stage;
  call.state = type;
  call.stateValue = value;
  call.result = stage < kD3DMaxTextureStages ? D3D_OK : D3DERR_INVALIDCALL;
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

HRESULT SoftwareDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                              float, DWORD) {
  DeviceCall call{DeviceCallKind::Clear};
  call.rectCount = count;
  call.clearFlags = flags;
  call.clearColor = color;
  // Rectangles counted but absent, or no clear target flags, are invalid.
  call.result = (count > 0 && !rects) || flags == 0 ? D3DERR_INVALIDCALL : D3D_OK;
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

HRESULT SoftwareDevice::BeginScene() {
  DeviceCall call{DeviceCallKind::BeginScene};
  std::lock_guard lock(mutex_);
  // A nested BeginScene fails but leaves the scene open; EndScene closes it either way.
  call.result = inScene_ ? D3DERR_INVALIDCALL : D3D_OK;
  inScene_ = true;
  calls_.push_back(call);
  return call.result;
}

HRESULT SoftwareDevice::EndScene() {
  DeviceCall call{DeviceCallKind::EndScene};
  std::lock_guard lock(mutex_);
  call.result = inScene_ ? D3D_OK : D3DERR_INVALIDCALL;
  inScene_ = false;
  calls_.push_back(call);
  return call.result;
}

HRESULT SoftwareDevice::Present(const RECT* source, const RECT* destination, void* window,
                                const void* dirtyRegion) {
  DeviceCall call{DeviceCallKind::Present};
  // Any non-null argument makes the call invalid; only a whole-buffer Present to the device's own
  // window succeeds.
  call.result = source || destination || window || dirtyRegion ? D3DERR_INVALIDCALL : D3D_OK;
  const HRESULT result = call.result;
  Record(std::move(call));
  return result;
}

HRESULT SoftwareDevice::Reset(D3DPRESENT_PARAMETERS* parameters) {
  DeviceCall call{DeviceCallKind::Reset};
  // Null parameters change no state, but the call is still logged.
  if (!parameters) call.result = D3DERR_INVALIDCALL;
  IDirect3DBaseTexture8* unbound[kD3DMaxTextureStages] = {};
  {
    std::lock_guard lock(mutex_);
    if (parameters) {
      // Bindings are moved out under the lock and released after it, as SetTexture does.
      std::copy(std::begin(stages_), std::end(stages_), unbound);
      std::fill(std::begin(stages_), std::end(stages_), nullptr);
      inScene_ = false;
      vertexShader_ = 0;
    }
    calls_.push_back(call);
  }
  for (IDirect3DBaseTexture8* texture : unbound)
    if (texture) texture->Release();
  return call.result;
}
