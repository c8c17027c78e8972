#pragma once
// The renderers RenderFile ends streams in. The video renderer ("Video Renderer") takes 24- or
// 32-bit RGB and discards each frame at its time (nothing is displayed); the audio renderer
// (CLSID_DSoundRender, CSoundRenderer) plays the sound on the default output. Both are
// registered as default renderers when the library loads.

#include "platform/dshow/base/renderer.h"

class CNullVideoRenderer final : public CBaseVideoRenderer {
 public:
  CNullVideoRenderer(IUnknown* outer, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

inline constexpr char16_t kVideoRendererName[] = u"Video Renderer";
inline constexpr char16_t kAudioRendererName[] = u"Audio Renderer";
