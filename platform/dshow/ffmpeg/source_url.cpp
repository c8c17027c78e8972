#include "platform/dshow/ffmpeg/source_url.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/dshow/ffmpeg/av_handles.h"

namespace ffmedia {

namespace {

constexpr std::array<std::string_view, 4> kLocalProtocols{"file", "pipe", "fd", "data"};
constexpr std::array<std::string_view, 5> kTlsProtocols{"https", "tls", "gophers", "rtmps", "rtmpts"};
// Protocols whose name is "<protocol>:<inner URL>" and which read the inner URL.
constexpr std::array<std::string_view, 3> kWrappers{"cache", "async", "crypto"};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

SourceKind ClassifySource(const std::string& url) {
  SourceKind kind;
  std::string_view rest = url;
  for (;;) {
    const char* found = avio_find_protocol_name(std::string(rest).c_str());
    if (!found) return kind;
    const std::string_view protocol = found;
    if (!Among(kLocalProtocols, protocol)) kind.network = true;
    if (Among(kTlsProtocols, protocol)) kind.secure = true;
    // "<protocol>+<inner URL>" nests for any protocol (a playlist's encrypted parts).
    const char after = rest.size() > protocol.size() ? rest[protocol.size()] : '\0';
    if (after != '+' && !(after == ':' && Among(kWrappers, protocol))) return kind;
    // Bounded: each pass drops a protocol prefix.
    rest.remove_prefix(protocol.size() + 1);
  }
}

}  // namespace ffmedia
