// The leak check at exit must survive threads whose dynamic TLS block starts 16 bytes into a
// page: some sanitizer runtimes take such a block for one with an old glibc header and read
// garbage bounds from before it unless told to leave __tls_get_addr alone. The program places
// one such block on purpose, keeps its thread alive and exits; it passes when it exits 0.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kOldHeaderSize = 16;
constexpr int kSkip = 77;
constexpr std::size_t kSlotSize = 32;  // the module's thread_local

using TouchFunction = char* (*)();

// Allocates blocks of the slot's size into `mine` until the next one would start 16 bytes into
// a page, then lets the C library allocate this thread's slot there. True when it landed there.
bool PlaceSlotAtOldHeaderOffset(TouchFunction touch, std::vector<void*>& mine) {
  constexpr int kTries = 100000;
  mine.reserve(kTries + 1);  // no allocation of the vector's own between probe and slot
  mine.push_back(std::malloc(kSlotSize));
  for (int i = 0; i < kTries; ++i) {
    const auto previous = reinterpret_cast<std::uintptr_t>(mine.back());
    mine.push_back(std::malloc(kSlotSize));
    const auto next = reinterpret_cast<std::uintptr_t>(mine.back());
    if ((next + (next - previous)) % kPage == kOldHeaderSize)
      return reinterpret_cast<std::uintptr_t>(touch()) % kPage == kOldHeaderSize;
  }
  return false;
}

}  // namespace

int main() {
  void* module = dlopen(CORVANE_THREAD_SLOT_MODULE, RTLD_NOW);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the module: %s\n", dlerror());
    return 1;
  }
  const auto touch = reinterpret_cast<TouchFunction>(dlsym(module, "TouchThreadSlot"));
  if (touch == nullptr) return 1;

  bool placed = false;
  for (int attempt = 0; attempt < 16 && !placed; ++attempt) {
    std::promise<bool> landed;
    std::future<bool> answer = landed.get_future();
    std::thread([touch, landed = std::move(landed)]() mutable {
      // Alive until the process exits, so the leak check scans this thread's slot; the blocks
      // stay reachable from its stack, so only a crash can fail the check.
      std::vector<void*> mine;
      landed.set_value(PlaceSlotAtOldHeaderOffset(touch, mine));
      for (;;) pause();
    }).detach();
    placed = answer.get();
  }
  if (!placed) {
    std::puts("no slot could be placed 16 bytes into a page with this allocator; nothing checked");
    return kSkip;
  }
  std::puts("a thread's slot starts 16 bytes into a page; exiting with it alive");
  std::exit(0);
}
