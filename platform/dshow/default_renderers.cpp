/*
 * The video renderer's type check is defined here, and a lambda run during static initialization
 * registers both default renderers. Each registration passes a Create instantiation that builds
 * the filter and reports its construction result.
 */
#include "platform/dshow/default_renderers.h"

#include "platform/dshow/filter_registry.h"
#include "platform/dshow/sound/sound_renderer.h"

CNullVideoRenderer::CNullVideoRenderer(IUnknown* outer, HRESULT* result)
    : CBaseVideoRenderer(CLSID_VideoRenderer, "video renderer", outer, result) {}

HRESULT CNullVideoRenderer::CheckMediaType(const CMediaType* mt) {
  if (!(mt->majortype == MEDIATYPE_Video)) return E_FAIL;
  if (!(mt->subtype == MEDIASUBTYPE_RGB24) && !(mt->subtype == MEDIASUBTYPE_RGB32)) return E_FAIL;
  const VIDEOINFOHEADER* info = mt->VideoInfo();
  // A zero height is refused, but a negative one (top-down rows) passes; the width must be
  // positive.
  if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0) return E_FAIL;
  return S_OK;
}

namespace {

template <class Renderer>
IBaseFilter* Create(HRESULT* result) {
  HRESULT hr = S_OK;
  auto* filter = new Renderer(nullptr, &hr);
  IBaseFilter* out = filter;
  out->AddRef();
  // The caller receives the reference added above. On failure that reference is released and null
  // is returned, yet result still carries hr.
  if (FAILED(hr)) {
    out->Release();
    out = nullptr;
  }
  if (result) *result = hr;
  return out;
}

const bool registered = [] {
  RegisterRendererFilter(kVideoRendererName, CLSID_VideoRenderer, MERIT_NORMAL,
                         Create<CNullVideoRenderer>);
  RegisterRendererFilter(kAudioRendererName, CLSID_DSoundRender, MERIT_NORMAL,
                         Create<CSoundRenderer>);
  return true;
}();

}  // namespace
