#pragma once
// The channel's fixed-size ANSI text buffers and the names kept in them.

#include <cstddef>
#include <cstring>

namespace media_text {

// text cut to fit buffer with its terminator; the rest of buffer is zero, so a saved buffer
// carries nothing of an earlier, longer text.
template <std::size_t N>
void PutText(char (&buffer)[N], const char* text) {
  std::memset(buffer, 0, N);
  std::memcpy(buffer, text, strnlen(text, N - 1));
}

// The text after the last separator; '\' and '/' both separate on this platform.
inline const char* LastPathComponent(const char* path) {
  const char* last = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') last = c + 1;
  return last;
}

}  // namespace media_text
