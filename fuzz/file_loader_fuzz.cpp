// The host's reader of tagged saved data on arbitrary bytes: every tag the channels use, and
// the tag the input starts with, read block by block into buffers of exactly the announced
// size, so that any read past the data or past a block shows as a sanitizer report.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/file_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HxFileLoader loader(data, size);
  if (!loader.IsValid()) return 0;
  char first[5] = {};
  std::memcpy(first, data, size < 4 ? size : 4);
  for (const char* tag : {static_cast<const char*>(first), "COTD", "COLC", "COOU", "COSC", "MTFN", "MTUR", "MTNS", "MTPL", "MTEX",
                          "MTMC", "MTPR", "MTMF", "HXIT"}) {
    if (!loader.GetInfoIfTag(tag)) continue;
    for (int block = 0; block < 64; ++block) {
      const unsigned long announced = loader.GetSizeDataBlock(false);
      if (announced == 0) break;
      if (block % 3 == 2) {  // passed over, as callers do with blocks of the wrong size
        loader.GetSizeDataBlock(true);
        continue;
      }
      std::vector<std::uint8_t> buffer(announced);
      if (loader.CopyTagDataToPointer(buffer.data()) != announced) std::abort();
    }
  }
  return 0;
}
