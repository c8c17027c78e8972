/*
 * Enumerates a filter's pins by direction, finds the filter owning a pin, tests for a connected
 * renderer and breaks connections. Returned pins and filters are owned through ComPtr, and a
 * failing COM call reads as nothing found.
 */
#include "platform/dshow/graph_walk.h"

namespace graph_walk {

void ReleaseAll(std::vector<IMediaSeeking*>& list) {
  for (IMediaSeeking* s : list) s->Release();
  list.clear();
}

std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ComPtr<IPin>> out;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.put()))) return out;
  IPin* pin = nullptr;
  // The loop ends on anything but S_OK. Each pin is adopted before the direction check, so pins of
  // the other direction are released too.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    auto held = ComPtr<IPin>::Adopt(pin);
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) out.push_back(held);
  }
  return out;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  // QueryPinInfo's pFilter carries a reference, which the ComPtr adopts.
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

bool IsRenderer(IBaseFilter* filter) {
  auto flags = ComPtr<IBaseFilter>(filter).As<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
  if (!flags || !(flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER)) return false;
  for (auto& pin : Pins(filter, PINDIR_INPUT)) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.put()))) return true;
  }
  return false;
}

void DisconnectAll(IBaseFilter* filter) {
  for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
    for (auto& pin : Pins(filter, d)) {
      ComPtr<IPin> peer;
      // IPin::Disconnect breaks only its own side, so both the peer and this pin are disconnected.
      if (SUCCEEDED(pin->ConnectedTo(peer.put()))) peer->Disconnect();
      pin->Disconnect();
    }
  }
}

}  // namespace graph_walk
