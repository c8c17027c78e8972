#pragma once
// What kind of input a source name opens, decided as libavformat decides it: by the protocol
// it picks for the name, not by how the name is spelt ("https:host/path" and "https:/host"
// open over TLS as "https://host" does).

#include <string>

namespace ffmedia {

struct SourceKind {
  // Reaches another machine (or may: anything but the local file-like protocols). Such a
  // source gets a network time-out, certificate checks on every TLS layer it opens, and the
  // start-up and seeking suited to a stream that cannot always move its read position.
  bool network = false;
  // Opened over TLS, also through protocols that read another URL ("cache:https://...",
  // "crypto+https://..."): it must never continue over an unencrypted connection.
  bool secure = false;
};

// A name libavformat finds no protocol for is neither (its open fails anyway).
SourceKind ClassifySource(const std::string& url);

}  // namespace ffmedia
