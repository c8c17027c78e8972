// A module loaded with dlopen whose thread-local slot is a dynamic TLS block: the C library
// allocates it from the heap the first time each thread touches it, like a plug-in's
// thread_local.

thread_local char slot[32];

extern "C" __attribute__((visibility("default"))) char* TouchThreadSlot() {
  slot[0] = 1;
  return slot;
}
