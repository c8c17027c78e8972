#pragma once
// A Direct3D 8 device that draws with OpenGL, headless: the back buffer is a framebuffer
// object and Present reads the picture back into memory. It covers the fixed-function subset
// the plug-ins and the demo use, as one small shader pair: position through world, view and
// projection; the vertex colour (white without one); texture stage 0 combined with it by the
// colour and alpha operations; depth test, culling and alpha blending. Lighting is not
// simulated: vertices show their own colour, as with D3DRS_LIGHTING off. Stages above 0 hold
// textures but do not draw.
//
// Every call may come from any thread, one at a time as Direct3D 8 without its multithreaded
// flag: a call that needs OpenGL makes the context current on its thread and releases it
// before returning, so that a thread that ends or stops calling keeps nothing. Textures are
// made and locked on any thread, also while another draws.
// Drawing calls outside BeginScene/EndScene fail with D3DERR_INVALIDCALL; while the device
// is lost they succeed without drawing, as Direct3D's do, and Present answers
// D3DERR_DEVICELOST.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_implementation.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl_texture.h"

class GlContext;
struct UserPointerDraw;

struct GlDeviceCounters {
  std::uint64_t levelUploads = 0;  // texture levels sent to OpenGL
  std::uint64_t draws = 0;         // drawing calls that reached OpenGL
  std::uint64_t presents = 0;
  std::uint64_t copies = 0;        // successful CopyRects calls
};

class GlDevice;
using GlDeviceCom = ComImplementation<GlDevice, IDirect3DDevice8, IID_IDirect3DDevice8>;

class GlDevice final : public GlDeviceCom {
 public:
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** texture) override;
  HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                    IDirect3DSurface8* destination, const POINT* points) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX* matrix) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT vertexStride) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* source, const RECT* destination, void* window,
                  const void* dirtyRegion) override;
  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;

  // The picture of the last Present as 0xAARRGGBB values, top row first, packed; empty
  // before the first one.
  void PresentedPicture(std::vector<std::uint32_t>* pixels, UINT* width, UINT* height) const;
  // Takes the OpenGL context away as a display change or driver reset would: every GL object
  // is gone until Reset.
  void LoseDevice();
  GlDeviceCounters Counters() const;
  int LiveTextureCount() const { return home_->liveTextures.load(); }
  // Renderer and version of the OpenGL context.
  const std::string& Description() const { return description_; }

 private:
  friend GlDevice* CreateGlDevice(const D3DPRESENT_PARAMETERS&, std::string*);
  struct Gl;  // the GL objects of one context
  struct State;

  friend GlDeviceCom;
  GlDevice();
  ~GlDevice();
  // With mutex_ held: a context and its objects for a back buffer of this size.
  bool MakeContext(UINT width, UINT height, std::string* error);
  // With mutex_ held and the new context current.
  bool MakeObjects(UINT width, UINT height, std::string* error);
  void DropContext();
  // With mutex_ held and the context current: deletes names of textures destroyed since.
  void DeleteOrphanedNames();
  void ResetState();
  // With mutex_ held, for checked arguments.
  HRESULT Draw(D3DPRIMITIVETYPE type, const UserPointerDraw& draw, UINT vertexStride);
  void ApplyState(UINT vertexStride);

  std::shared_ptr<GlTextureHome> home_;
  mutable std::mutex mutex_;  // guards everything below
  std::unique_ptr<GlContext> context_;
  std::unique_ptr<Gl> gl_;
  std::unique_ptr<State> state_;
  bool lost_ = false;
  bool inScene_ = false;
  UINT width_ = 0, height_ = 0;
  IDirect3DBaseTexture8* stages_[kD3DMaxTextureStages] = {};
  std::vector<std::uint32_t> presented_;
  UINT presentedWidth_ = 0, presentedHeight_ = 0;
  GlDeviceCounters counters_;
  std::string description_;
};

// A device with a back buffer of the parameters' size (A8R8G8B8 or X8R8G8B8, with depth),
// holding one reference; null with a one-line reason when OpenGL cannot be had here.
GlDevice* CreateGlDevice(const D3DPRESENT_PARAMETERS& parameters, std::string* error);
