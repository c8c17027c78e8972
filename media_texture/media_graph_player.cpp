/*
 * Builds and drives a DirectShow filter graph that decodes a source into a TextureRenderer, which
 * takes the place of the system video renderer. BuildFileGraph renders the file, swaps in the
 * renderer, and optionally removes the DirectSound renderer. It then takes the control, position,
 * event and seeking interfaces, which each playback call checks before use, and ReleaseGraph drops
 * them together. The player keeps positions as float milliseconds, while the graph uses media time
 * in 100-nanosecond units. Update must be called regularly, since it is where the end position and
 * completion events stop or loop playback.
 */
#include "media_texture/media_graph_player.h"

#include <cstring>

#include "host/hx_engine.h"
#include "media_texture/texture_renderer.h"
#include "platform/dshow/base/com_object.h"
#include "platform/dshow/ffmpeg/ffmpeg_filters.h"
#include "platform/win32/text_conversion.h"

namespace {

// Media time has 10000 units per millisecond. The float reciprocal converts the graph's counts
// back to milliseconds.
constexpr double kUnitsPerMs = 10000.0;
constexpr float kMsPerUnit = 0.0001f;

// Clearing the pointer makes a second ReleaseGraph a no-op.
template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A position in milliseconds as the whole, unsigned 32-bit count that seeking takes: truncated
// towards zero, and a negative value wraps to a huge one, which seeks to the end.
unsigned long WholeMs(float ms) {
  // NaN seeks to 0.
  if (!(ms == ms)) return 0;
  // Values beyond the 32-bit range saturate to all bits set, which SeekTo clamps to the duration.
  if (ms >= 4294967295.0f) return 0xFFFFFFFFul;
  if (ms <= -2147483648.0f) return 0x80000000ul;
  // Truncation goes through a 64-bit integer. For example, 1234.9 gives 1234, and -1.5 gives -1,
  // which wraps to 4294967295.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(ms));
}

}  // namespace

MediaGraphPlayer::MediaGraphPlayer() {
  CoInitialize(nullptr);
  // The machine's media filters (sources, decoders, capture devices) are those of the FFmpeg
  // library; registering them also keeps the library linked.
  RegisterFfmpegFilters();
  // Messages go to the current engine until SetOwner names the channel's engine.
  messageEngine = HxEngine::Current();
  // The capture list is built once here; CacheCaptureDeviceList rebuilds it.
  EnumerateCaptureDevices();
}

MediaGraphPlayer::~MediaGraphPlayer() {
  // The graph's COM objects are released before COM is uninitialised on this object's behalf.
  Teardown();
  // The device names are char arrays freed with delete[], so they go before the list releases its
  // items.
  for (int i = 0; i < captureDevices.GetItemCount(); ++i)
    delete[] static_cast<char*>(captureDevices.GetItem(i));
  captureDevices.ReleaseItems();
  CoUninitialize();
}

float MediaGraphPlayer::RepresentableRate(float value, float fallback) {
  // NaN keeps the fallback. For example, SetRate(NaN) leaves the previous rate in place.
  if (value != value) return fallback;
  if (value > kMaxRate) return kMaxRate;
  if (value < -kMaxRate) return -kMaxRate;
  return value;
}

// A null owner silences the messages.
void MediaGraphPlayer::SetOwner(Kv_DX8_MediaTexture* owner) { messageEngine = owner ? owner->engine : nullptr; }

void MediaGraphPlayer::ErrorMessage(const char* text) {
  if (messageEngine) messageEngine->errorMessage(text);
}

// --- graph life -------------------------------------------------------------------------------

void MediaGraphPlayer::Teardown() { ReleaseGraph(); }

void MediaGraphPlayer::ReleaseGraph() {
  // The graph is stopped before its interfaces are let go.
  if (graphControl) graphControl->Stop();
  ReleaseAndClear(graphControl);
  ReleaseAndClear(mediaPosition);
  ReleaseAndClear(mediaSeeking);
  ReleaseAndClear(mediaEvent);
  ReleaseAndClear(graphBuilder);
  ReleaseAndClear(captureBuilder);
  renderer = nullptr;  // destroyed with its graph
}

TextureRenderer* MediaGraphPlayer::GetRenderer() { return renderer; }

// Returns the first pin facing the given direction, and the caller owns the reference. Pins that
// do not match are released during the scan.
IPin* MediaGraphPlayer::GetPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (!filter) return nullptr;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.put())) || !pins) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    pin->Release();
    pin = nullptr;
  }
  return nullptr;
}

HRESULT MediaGraphPlayer::BuildFileGraph(const char* source, IDirect3DDevice8* device) {
  // A renderer in place means a built graph exists; Teardown must come first.
  if (renderer) return E_FAIL;
  // A source longer than the path buffer is refused whole: cut short it would name
  // another file.
  WCHAR wideSource[260];
  // With a length of -1 the terminator is converted too. The call returns 0 when 260 wide
  // characters cannot hold the result, so, for example, a 300-character path is refused.
  if (!source || MultiByteToWideChar(CP_ACP, 0, source, -1, wideSource, 260) == 0) return E_FAIL;
  // Remains of a failed build are dropped before the new graph replaces them.
  if (graphBuilder) ReleaseGraph();

  auto fail = [this](const char* message) {
    ErrorMessage(message);
    return E_FAIL;
  };

  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_IGraphBuilder, reinterpret_cast<void**>(&graphBuilder))))
    return fail("CoCreateInstance");
  // A failed RenderFile returns without a message. Its partial graph is dropped by the next build
  // or by Teardown.
  if (FAILED(graphBuilder->RenderFile(wideSource, nullptr))) return E_FAIL;

  // Find the system's video renderer.
  ComPtr<IEnumFilters> filters;
  if (FAILED(graphBuilder->EnumFilters(filters.put())) || !filters) return fail("EnumFilters");
  if (FAILED(filters->Reset())) return fail("Reset");
  ComPtr<IBaseFilter> videoRenderer;
  for (IBaseFilter* filter = nullptr; filters->Next(1, &filter, nullptr) == S_OK;) {
    // Adopting the enumerator's reference means every path through the loop, continue included,
    // releases the filter.
    ComPtr<IBaseFilter> held = ComPtr<IBaseFilter>::Adopt(filter);
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    // QueryFilterInfo returns a counted graph reference, which is released at once.
    if (info.pGraph) info.pGraph->Release();
    char name[260] = {};
    WideCharToMultiByte(CP_ACP, 0, info.achName, -1, name, 260, nullptr, nullptr);
    // The last byte is forced to zero so the comparison below always meets a terminator.
    name[259] = '\0';
    if (std::strcmp(name, "Video Renderer") == 0) {
      videoRenderer = held;
      break;
    }
  }
  if (!videoRenderer) return fail("!isFound");

  // The filter that feeds it, usually the decoder.
  ComPtr<IPin> videoRendererIn = ComPtr<IPin>::Adopt(GetPin(videoRenderer.get(), PINDIR_INPUT));
  if (!videoRendererIn) return fail("GetPin");
  ComPtr<IPin> peerPin;
  if (FAILED(videoRendererIn->ConnectedTo(peerPin.put())) || !peerPin) return fail("ConnectedTo");
  PIN_INFO peerInfo{};
  if (FAILED(peerPin->QueryPinInfo(&peerInfo))) return fail("QueryPinInfo");
  // The filter reference that QueryPinInfo returns is adopted, so it is released with upstream.
  ComPtr<IBaseFilter> upstream = ComPtr<IBaseFilter>::Adopt(peerInfo.pFilter);
  if (!upstream) return fail("!pFSrc");

  // Both ends are disconnected before the system renderer is removed from the graph.
  if (FAILED(videoRendererIn->Disconnect())) return fail("Disconnect pFTRPinIn");
  if (FAILED(peerPin->Disconnect())) return fail("Disconnect pPeerPin");
  if (FAILED(graphBuilder->RemoveFilter(videoRenderer.get()))) return fail("RemoveFilter");

  // Our renderer in its place. The graph holds it from AddFilter on; until then this
  // function does, so a refused filter is destroyed here.
  HRESULT hr = S_OK;
  auto* created = new TextureRenderer(nullptr, &hr);
  ComPtr<IBaseFilter> rendererHeld(static_cast<IBaseFilter*>(created));
  if (FAILED(hr)) return E_FAIL;
  // The renderer is set before AddFilter so it can receive the device, and it is reset if the
  // graph refuses the filter.
  renderer = created;
  renderer->SetDevice(device);
  if (FAILED(graphBuilder->AddFilter(created, u"TEXTURERENDERER"))) {
    renderer = nullptr;
    return fail("AddFilter");
  }
  ComPtr<IPin> rendererIn;
  if (FAILED(created->FindPin(u"In", rendererIn.put())) || !rendererIn) return fail("FindPin");

  LPWSTR peerId = nullptr;
  ComPtr<IPin> upstreamOut;
  // The output pin that fed the system renderer is found again on its filter by the id it reports.
  // CoTaskMemFree also accepts the null id left by a failed query.
  if (SUCCEEDED(peerPin->QueryId(&peerId)) && peerId) upstream->FindPin(peerId, upstreamOut.put());
  CoTaskMemFree(peerId);
  if (!upstreamOut) return fail("FindPin2");

  // Intelligent connect: a colour converter goes in where the decoder gives no 24-bit RGB.
  if (FAILED(graphBuilder->Connect(upstreamOut.get(), rendererIn.get()))) return fail("Connect");

  // Only the first DirectSound renderer found is taken out, and its upstream pin is left
  // unconnected.
  if (noSound) {
    ComPtr<IEnumFilters> all;
    if (FAILED(graphBuilder->EnumFilters(all.put())) || !all) return fail("EnumFilters");
    if (FAILED(all->Reset())) return fail("Reset");
    for (IBaseFilter* filter = nullptr; all->Next(1, &filter, nullptr) == S_OK;) {
      ComPtr<IBaseFilter> held = ComPtr<IBaseFilter>::Adopt(filter);
      CLSID clsid;
      // A filter that cannot report its class aborts the whole build.
      if (FAILED(filter->GetClassID(&clsid))) return fail("GetClassID");
      if (!(clsid == CLSID_DSoundRender)) continue;
      ComPtr<IPin> audioIn = ComPtr<IPin>::Adopt(GetPin(filter, PINDIR_INPUT));
      if (!audioIn) return fail("GetPin pEnumFilter");
      ComPtr<IPin> audioPeer;
      if (FAILED(audioIn->ConnectedTo(audioPeer.put())) || !audioPeer) return fail("ConnectedTo");
      if (FAILED(audioIn->Disconnect())) return fail("Disconnect pFilterPinIn");
      if (FAILED(audioPeer->Disconnect())) return fail("Disconnect pPeerPin");
      if (FAILED(graphBuilder->RemoveFilter(filter))) return fail("RemoveFilter pEnumFilter");
      break;
    }
  }

  if (!TakeGraphInterfaces()) return E_FAIL;
  // Each build resets the end position to the full duration, for example 60000 ms for a 60-second
  // file.
  endPosition = GetDuration();
  return S_OK;
}

// The first three queries go unchecked; each caller tests its pointer.
bool MediaGraphPlayer::TakeGraphInterfaces() {
  graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&graphControl));
  graphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition));
  graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent));
  graphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking));
  // Media time is what every millisecond conversion in this file assumes.
  return mediaSeeking && SUCCEEDED(mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
}

// --- playback ---------------------------------------------------------------------------------

HRESULT MediaGraphPlayer::Play() {
  if (!graphControl) return E_FAIL;
  // Each Play seeks to the start position, so Play after Pause starts over rather than resuming.
  SeekTo(WholeMs(startPosition));
  if (FAILED(graphControl->Run())) return E_FAIL;
  // A rate other than normal is applied again once the graph runs.
  if (rate != 1.0f) SetRate(rate);
  status = Kv_DX8_MediaTexture::ePlaying;
  return S_OK;
}

HRESULT MediaGraphPlayer::Stop() {
  if (!graphControl) return E_FAIL;
  if (FAILED(graphControl->StopWhenReady())) return E_FAIL;
  status = Kv_DX8_MediaTexture::eStopped;
  return S_OK;
}

HRESULT MediaGraphPlayer::Pause() {
  if (!graphControl) return E_FAIL;
  if (FAILED(graphControl->Pause())) return E_FAIL;
  status = Kv_DX8_MediaTexture::ePaused;
  return S_OK;
}

void MediaGraphPlayer::SeekTo(unsigned long ms) {
  if (!mediaSeeking) return;
  LONGLONG duration = 0;
  const bool haveDuration = SUCCEEDED(mediaSeeking->GetDuration(&duration));
  // Compared in milliseconds first, so that a huge count cannot overflow.
  LONGLONG position;
  // For example, ms = 4294967295 with a 600,000,000-unit duration compares 4294967295 against
  // 60000 ms and seeks to the duration.
  if (haveDuration && static_cast<unsigned long long>(ms) > static_cast<unsigned long long>(duration) / 10000)
    position = duration;
  else
    position = static_cast<LONGLONG>(ms) * 10000;
  if (haveDuration && position > duration) position = duration;
  // Marked before the graph is asked, so that no frame of the new segment can come first.
  // A graph without a duration cannot seek (a capture graph): its frames stay.
  if (haveDuration && renderer) renderer->DropFramesBeforeNextSegment();
  // Only the current position moves; the stop position is left as it is.
  mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                             AM_SEEKING_NoPositioning);
}

void MediaGraphPlayer::Restart() {
  const unsigned long target = WholeMs(startPosition);
  LONGLONG current = 0, duration = 0;
  // A seek to where the graph already is gets skipped, so no frames are marked for dropping. For
  // example, a 1000 ms start compares against 10,000,000 units, clamped to the duration. If the
  // position cannot be read, the seek goes ahead.
  if (mediaSeeking && SUCCEEDED(mediaSeeking->GetCurrentPosition(&current))) {
    LONGLONG at = static_cast<LONGLONG>(target) * 10000;
    if (SUCCEEDED(mediaSeeking->GetDuration(&duration)) && at > duration) at = duration;
    if (current == at) return;
  }
  SeekTo(target);
}

void MediaGraphPlayer::SetRate(float newRate) {
  // The rate is kept even without a graph; Play and Update apply it later.
  rate = RepresentableRate(newRate, rate);
  if (mediaPosition) mediaPosition->put_Rate(static_cast<double>(rate));
}

float MediaGraphPlayer::GetRate() {
  double value = 1.0;
  if (!mediaPosition || FAILED(mediaPosition->get_Rate(&value))) return 1.0f;
  return static_cast<float>(value);
}

float MediaGraphPlayer::GetDuration() {
  LONGLONG duration = 0;
  if (!mediaSeeking || FAILED(mediaSeeking->GetDuration(&duration))) return 0.0f;
  // For example, 600,000,000 units gives 60000 ms.
  return static_cast<float>(duration) * kMsPerUnit;
}

float MediaGraphPlayer::GetCurrentPosition() {
  LONGLONG current = 0;
  if (!mediaSeeking || FAILED(mediaSeeking->GetPositions(&current, nullptr))) return 0.0f;
  return static_cast<float>(current) * kMsPerUnit;
}

void MediaGraphPlayer::SetStartPosition(float ms, bool clamp) {
  startPosition = ms;
  // With clamping, an end of 5000 and a request of 8000 store 5000. Without it, the value is
  // stored as given.
  if (clamp && ms > endPosition) startPosition = endPosition;
}

void MediaGraphPlayer::SetEndPosition(float ms, bool clamp) {
  endPosition = ms;
  if (clamp) {
    const float duration = GetDuration();
    // With clamping, a 60000 ms duration turns 90000 into 60000. With no graph the duration is 0,
    // so any positive end becomes 0.
    if (duration < ms) endPosition = duration;
  }
}

float MediaGraphPlayer::GetStartPosition() { return startPosition; }
float MediaGraphPlayer::GetEndPosition() { return endPosition; }
bool MediaGraphPlayer::IsPlaying() { return status == Kv_DX8_MediaTexture::ePlaying; }
bool MediaGraphPlayer::IsStopped() { return status == Kv_DX8_MediaTexture::eStopped; }
bool MediaGraphPlayer::IsPaused() { return status == Kv_DX8_MediaTexture::ePaused; }
void MediaGraphPlayer::SetLooping(bool value) { looping = value; }
bool MediaGraphPlayer::GetLooping() { return looping; }
void MediaGraphPlayer::SetNoSound(bool value) { noSound = value; }
bool MediaGraphPlayer::GetNoSound() { return noSound; }
void MediaGraphPlayer::SetPlayLoad(bool value) { playLoad = value; }
bool MediaGraphPlayer::GetPlayLoad() { return playLoad; }

void MediaGraphPlayer::Update() {
  auto atEnd = [this] {
    if (looping)
      Restart();
    else
      Stop();
  };

  LONGLONG current = 0;
  // The end is reached once the current position is at or past the end position. For example, an
  // end of 5000 ms means 50,000,000 units.
  if (mediaSeeking && SUCCEEDED(mediaSeeking->GetCurrentPosition(&current)) &&
      !(static_cast<double>(endPosition) * kUnitsPerMs > static_cast<double>(current)))
    atEnd();

  // A rate other than normal is put to the graph again on every call.
  if (rate != 1.0f) SetRate(rate);

  if (!mediaEvent) return;
  LONG code;
  LONG_PTR param1, param2;
  // A timeout of 0 drains the queued events without waiting. Each event's parameters are freed
  // before it is handled.
  while (SUCCEEDED(mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
    mediaEvent->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE) atEnd();
  }
}
