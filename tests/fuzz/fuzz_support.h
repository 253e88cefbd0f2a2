// Shared set-up for the fuzz targets: the same fake world and state at the
// start of every input, and helpers that turn fuzz bytes into texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake/fake_platform.h"
#include "fuzz_check.h"
#include "state/launcher_state.h"

// The world of one input: the fake's default world with what the target's
// set-up adds, built on the first input only and restored before each one (a
// rebuilt world cost more than most targets' code), and a fresh launcher
// state. When the input is done the world is restored again, so that what the
// input added is freed within its own execution: libFuzzer rescans the whole
// heap for leaks after an input that allocates more than it frees.
class [[nodiscard]] InputWorld {
 public:
  explicit InputWorld(const fake::Snapshot& start) : start_(start) {
    start_.restore();
    // Restoring skips what looks unchanged; this proves it on every input.
    FUZZ_CHECK(start_.matchesWorld());
    static const LauncherState fresh;
    gState = fresh;
    gState.moduleHandle = fake::moduleHandle();
  }
  ~InputWorld() { start_.restore(); }
  InputWorld(const InputWorld&) = delete;
  InputWorld& operator=(const InputWorld&) = delete;

 private:
  const fake::Snapshot& start_;
};

// Usage: InputWorld world = startWorld([] { fake::addFile(...); });
template <typename SetUp>
InputWorld startWorld(SetUp setUp) {
  static const fake::Snapshot start = [&] {
    fake::reset();
    setUp();
    return fake::Snapshot();
  }();
  return InputWorld(start);
}

inline InputWorld startWorld() {
  return startWorld([] {});
}

// The input as a text: everything up to its first NUL.
inline std::string inputText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

// The platform must never have been misused and nothing may have hung.
inline void checkWorld() {
  FUZZ_CHECK(fake::problems().empty());
  FUZZ_CHECK(fake::hangs().empty());
}

// A buffer with guard bytes behind it: the guards must survive.
template <size_t N>
struct Guarded {
  char text[N];
  unsigned char guard[16];
  Guarded() {
    memset(text, 0, N);
    memset(guard, 0xA5, sizeof guard);
  }
  bool intact() const {
    for (unsigned char g : guard) {
      if (g != 0xA5) return false;
    }
    return memchr(text, '\0', N) != nullptr;
  }
};
