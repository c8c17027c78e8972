#pragma once
// FFmpeg fills its enumeration fields (colour space, range, field order, ...) from the bytes of
// a file, so a field may hold a number its enumeration does not name, and reading such a field
// through the enumeration's type is undefined. These read the stored number instead and give
// back only values the enumeration names.

#include <cstring>

namespace ffmedia {

template <class Enum>
int StoredValue(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int), "FFmpeg's enumerations are stored as int");
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// value when it lies in [0, count), otherwise unknown.
template <class Enum>
Enum KnownOr(int value, int count, Enum unknown) {
  return value >= 0 && value < count ? static_cast<Enum>(value) : unknown;
}

}  // namespace ffmedia
