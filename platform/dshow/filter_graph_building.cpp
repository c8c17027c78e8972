// Building the graph: adding and removing filters, connecting pins, intelligent connect and
// rendering.
#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <cstdio>

#include "platform/dshow/enum_snapshot.h"
#include "platform/dshow/filter_registry.h"
#include "platform/dshow/graph_walk.h"

using graph_walk::DisconnectAll;
using graph_walk::OwnerOf;
using graph_walk::Pins;

namespace {

using CEnumFilters = CEnumSnapshot<IEnumFilters, IBaseFilter, IID_IEnumFilters>;

// ConnectVia and RenderVia go one level deeper for each inserted transform and insert none at
// depth 4, so at most four transforms (depths 0 to 3) lie between two pins.
constexpr int kMaxChain = 4;  // transforms inserted between two pins at most

}  // namespace

// --- filters --------------------------------------------------------------------------------

bool CFilterGraph::Contains(IBaseFilter* filter) const {
  // Membership is by interface pointer, so the same object under another name still counts as
  // present.
  return std::any_of(filters_.begin(), filters_.end(),
                     [&](const Entry& e) { return e.filter == filter; });
}

// A null or empty name falls back to "Filter"; a taken name gets the first free numbered suffix,
// so with "Filter" and "Filter 0001" in use the result is "Filter 0002".
std::u16string CFilterGraph::UniqueName(LPCWSTR name) const {
  const std::u16string base = name && *name ? std::u16string(name) : std::u16string(u"Filter");
  auto taken = [&](const std::u16string& n) {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Entry& e) { return e.name == n; });
  };
  if (!taken(base)) return base;
  // "Name 0001", "Name 0002", ...
  for (int i = 1;; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, " %04d", i);
    std::u16string candidate = base;
    for (const char* c = digits; *c; ++c) candidate += static_cast<char16_t>(*c);
    if (!taken(candidate)) return candidate;
  }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  auto lock = BuildLock();
  return AddLocked(filter, name);
}

HRESULT CFilterGraph::AddLocked(IBaseFilter* filter, LPCWSTR name) {
  if (Contains(filter)) return VFW_E_DUPLICATE_NAME;
  std::u16string unique = UniqueName(name);
  // The join comes before the reference and the entry, so a filter that refuses to join leaves
  // filters_ unchanged.
  HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
  if (FAILED(hr)) return hr;
  filter->AddRef();
  filters_.push_back(Entry{filter, std::move(unique)});
  filter->SetSyncSource(clock_);
  // The default clock is re-picked only while stopped, the state PickDefaultClockLocked requires;
  // the new filter may be an audio renderer that provides one.
  if (StoppedNow()) PickDefaultClockLocked();
  RefreshCache();
  return S_OK;
}

HRESULT CFilterGraph::RemoveLocked(IBaseFilter* filter) {
  auto it = std::find_if(filters_.begin(), filters_.end(),
                         [&](const Entry& e) { return e.filter == filter; });
  if (it == filters_.end()) return VFW_E_NOT_FOUND;
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  DisconnectAll(filter);
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  filters_.erase(it);
  // Release comes last so the filter stays alive while it is disconnected, cut from the clock and
  // taken out of the graph.
  filter->Release();
  // The removed filter may have supplied the default clock.
  PickDefaultClockLocked();
  RefreshCache();
  return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  auto lock = BuildLock();
  return RemoveLocked(filter);
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
  if (!filters) return E_POINTER;
  // Takes the graph lock without Settle, so enumeration does not wait for the graph's thread; the
  // enumerator gets the pointers as they stand now.
  std::lock_guard lock(graphLock_);
  std::vector<IBaseFilter*> list;
  for (const Entry& e : filters_) list.push_back(e.filter);
  *filters = CEnumFilters::Create(list);
  return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  std::lock_guard lock(graphLock_);
  *filter = nullptr;
  for (const Entry& e : filters_) {
    if (e.name == name) {
      *filter = e.filter;
      e.filter->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!out || !in) return E_POINTER;
  auto lock = BuildLock();
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  return out->Connect(in, mt);
}

HRESULT CFilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  auto lock = BuildLock();
  return pin->Disconnect();
}

// --- building -------------------------------------------------------------------------------

ComPtr<IBaseFilter> CFilterGraph::AddRegistered(const RegisteredFilter& candidate) {
  HRESULT created = S_OK;
  IBaseFilter* raw = candidate.create(&created);
  if (!raw) return {};
  // Adopt takes the factory's reference, so the ComPtr releases it when AddLocked fails; on
  // success the graph holds its own reference besides the one returned.
  auto filter = ComPtr<IBaseFilter>::Adopt(raw);
  if (FAILED(AddLocked(filter.get(), candidate.name.c_str()))) return {};
  return filter;
}

bool CFilterGraph::ThroughTransform(IPin* out, const std::function<bool(IBaseFilter*)>& onward) {
  CLSID upstream = GUID_NULL;
  if (auto owner = OwnerOf(out)) owner->GetClassID(&upstream);
  for (const RegisteredFilter& candidate : RegisteredFilters(FilterKind::Transform)) {
    if (candidate.clsid == upstream && !(upstream == GUID_NULL)) continue;  // no chain of itself
    auto filter = AddRegistered(candidate);
    if (!filter) continue;
    bool linked = false;
    for (auto& tin : Pins(filter.get(), PINDIR_INPUT)) {
      if (SUCCEEDED(out->Connect(tin.get(), nullptr))) {
        linked = true;
        break;
      }
    }
    if (linked && onward(filter.get())) return true;
    // Reached when no input pin accepted or onward failed; removal also disconnects the transform,
    // undoing this level of the chain.
    RemoveLocked(filter.get());
  }
  return false;
}

HRESULT CFilterGraph::ConnectVia(IPin* out, IPin* in, int depth) {
  HRESULT hr = out->Connect(in, nullptr);
  if (SUCCEEDED(hr)) return hr;
  if (depth >= kMaxChain) return VFW_E_CANNOT_CONNECT;
  const bool connected = ThroughTransform(out, [&](IBaseFilter* transform) {
    for (auto& tout : Pins(transform, PINDIR_OUTPUT))
      if (SUCCEEDED(ConnectVia(tout.get(), in, depth + 1))) return true;
    return false;
  });
  return connected ? S_OK : VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  auto lock = BuildLock();
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION d;
  if (FAILED(out->QueryDirection(&d)) || d != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  ComPtr<IPin> peer;
  // peer only probes: either pin already having a peer refuses the connection.
  if (SUCCEEDED(out->ConnectedTo(peer.put())) || SUCCEEDED(in->ConnectedTo(peer.put())))
    return VFW_E_ALREADY_CONNECTED;
  return ConnectVia(out, in, 0);
}

HRESULT CFilterGraph::RenderVia(IPin* out, int depth) {
  // Renderers are tried before transforms at every depth, so a renderer that takes the pin
  // directly is preferred to any chain.
  for (const RegisteredFilter& candidate : RegisteredFilters(FilterKind::Renderer)) {
    auto filter = AddRegistered(candidate);
    if (!filter) continue;
    for (auto& rin : Pins(filter.get(), PINDIR_INPUT))
      if (SUCCEEDED(out->Connect(rin.get(), nullptr))) return S_OK;
    RemoveLocked(filter.get());
  }
  // The depth check comes after the renderers, so at depth 4 a pin can still reach a renderer but
  // no further transform is inserted.
  if (depth >= kMaxChain) return VFW_E_CANNOT_RENDER;
  // Every output of the transform is rendered; it is kept when any of them is.
  const bool rendered = ThroughTransform(out, [&](IBaseFilter* transform) {
    bool any = false;
    for (auto& tout : Pins(transform, PINDIR_OUTPUT))
      if (SUCCEEDED(RenderVia(tout.get(), depth + 1))) any = true;
    return any;
  });
  return rendered ? S_OK : VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::Render(IPin* out) {
  if (!out) return E_POINTER;
  auto lock = BuildLock();
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  ComPtr<IPin> peer;
  if (SUCCEEDED(out->ConnectedTo(peer.put()))) return VFW_E_ALREADY_CONNECTED;
  return RenderVia(out, 0);
}

HRESULT CFilterGraph::LoadSource(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
  const std::u16string url(file);
  HRESULT failure = VFW_E_UNKNOWN_FILE_TYPE;
  bool ownerFound = false;
  for (const RegisteredFilter& candidate : RegisteredFilters(FilterKind::Source)) {
    HRESULT hr = S_OK;
    // Each registered source is offered the URL in turn; the first to return a filter wins and
    // later ones are not tried.
    IBaseFilter* raw = candidate.open(url, &hr);
    if (raw) {
      hr = AddLocked(raw, name ? name : url.c_str());
      if (FAILED(hr)) {
        // If the graph refuses the filter, the factory's reference is released and the search
        // stops there.
        raw->Release();
        return hr;
      }
      *filter = raw;  // the caller takes the factory's reference
      return S_OK;
    }
    // The first source that recognised the content but could not read it says why.
    if (!ownerFound && hr != VFW_E_UNKNOWN_FILE_TYPE && hr != VFW_E_UNSUPPORTED_STREAM &&
        FAILED(hr)) {
      failure = hr;
      ownerFound = true;
    }
  }
  return failure;
}

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
  if (!file || !filter) return E_POINTER;
  auto lock = BuildLock();
  *filter = nullptr;
  return LoadSource(file, name, filter);
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  auto lock = BuildLock();
  if (!StoppedNow()) return VFW_E_NOT_STOPPED;
  IBaseFilter* raw = nullptr;
  HRESULT hr = LoadSource(file, nullptr, &raw);
  if (FAILED(hr)) return hr;
  auto source = ComPtr<IBaseFilter>::Adopt(raw);
  int streams = 0, rendered = 0;
  for (auto& pin : Pins(source.get(), PINDIR_OUTPUT)) {
    ++streams;
    if (SUCCEEDED(RenderVia(pin.get(), 0))) ++rendered;
  }
  if (rendered == 0) {
    // With no stream rendered, each failed chain has already taken out the filters it added, so
    // removing the source leaves none of this call's filters behind.
    RemoveLocked(source.get());
    return VFW_E_CANNOT_RENDER;
  }
  // Two output pins with one rendered give VFW_S_PARTIAL_RENDER; both rendered give S_OK.
  return rendered == streams ? S_OK : VFW_S_PARTIAL_RENDER;
}
