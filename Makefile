# The README's two commands: `make demo` and `make test`. Both install the Debian packages
# the project needs when they are missing, configure CMake, build and run.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Make's own recursion notes say nothing a build log needs.
MAKEFLAGS += --no-print-directory

PACKAGES := cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
	libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev \
	libavdevice-dev libavfilter-dev ffmpeg libpng-dev libassimp-dev zlib1g-dev \
	libegl1 libegl-mesa0 libgl1-mesa-dri libegl-dev libgl-dev libopengl-dev \
	ca-certificates openssl libssl-dev assimp-testmodels openarena-081-maps \
	libpulse-dev pulseaudio pulseaudio-utils
BENCH_PACKAGES := libbullet-dev libembree-dev libyuv-dev
FUZZ_PACKAGES := clang libclang-rt-14-dev

# Ninja when installed (it is one of PACKAGES); a tree keeps the generator it was made with.
# Recursive so that it is looked up after `deps` ran.
GENERATOR = $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
configure = cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G "$(GENERATOR)") $(2) $(CMAKE_FLAGS)

# The runtimes of GCC 12 and clang 14 take a dynamic TLS block that happens to start 16 bytes
# into a page for one with a header of glibc before 2.25, and read its bounds from the bytes
# before it; the leak check at exit then crashes now and then ("Tracer caught signal 11"). The
# blocks are heap blocks the leak check reaches through the threads anyway.
ASAN_TLS := intercept_tls_get_addr=0
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:$(ASAN_TLS) UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: demo test bench fuzz deps bench-deps fuzz-deps build build-asan build-tsan clean

define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get update && sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

bench-deps: deps
	$(call install_missing,$(BENCH_PACKAGES))

fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

build: deps
	$(call configure,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build build -j $(JOBS)

# The sanitizers see everything the tests run, and nothing else: no benchmarks.
build-asan: deps
	$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BENCH=OFF)
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer covers the threaded media engine only: its tests are built and run alone.
build-tsan: deps
	$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON -DCORVANE_EXAMPLES=OFF)
	cmake --build build-tsan -j $(JOBS) --target tsan_tests

test: build build-asan build-tsan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L tsan -j $(JOBS)

# The demo needs only itself and the plug-ins it loads (its build dependencies), not the tests.
demo: deps
	$(call configure,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build build -j $(JOBS) --target corvane_demo
	./build/bin/corvane_demo

# Every libFuzzer harness for FUZZ_SECONDS each, from the seed corpora in fuzz/corpus, in a
# clang tree with AddressSanitizer and UndefinedBehaviorSanitizer (docs/fuzzing.md).
FUZZ_SECONDS ?= 30
fuzz: fuzz-deps
	$(call configure,build-fuzz,-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=OFF -DCORVANE_EXAMPLES=OFF -DCORVANE_BENCH=OFF)
	cmake --build build-fuzz -j $(JOBS) --target corvane_fuzzers
	ASAN_OPTIONS=$${ASAN_OPTIONS:-$(ASAN_TLS)} ./fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

bench: bench-deps
	$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON -DCORVANE_BENCH_PEERS=ON)
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
