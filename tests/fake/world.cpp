// The one world, its defaults, reset, and the helpers every area shares.
#include "fake/world.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fake::detail {

namespace {

// Owns the single world behind the fake platform, built on first use and replaced by reset.
// Snapshot copies it whole and later assigns the copy back or compares with it. The id counter
// lies outside the world, so neither a reset nor a restore makes it repeat a value.
std::unique_ptr<World> gWorld;

uintptr_t gNextId = 0x1000;

void setDefaults(World& w) {
  ParsedPath work;
  work.root = "C:";
  work.parts = {"Work"};
  w.currentDirectory = work;
  makeDirectories(work);
  ParsedPath exe = parseOrThrow(w.executablePath);
  makeDirectories(parentOf(exe));
  makeFile(exe);
}

}  // namespace

void resetWorld() {
  // The pointer must be set before the defaults are filled in, because the path helpers take no
  // World and work on the current one.
  gWorld = std::make_unique<World>();
  setDefaults(*gWorld);
}

World& world() {
  if (!gWorld) resetWorld();
  return *gWorld;
}

uintptr_t newId() { return gNextId += 4; }

void setError(unsigned code) { world().lastError = code; }

bool armedFailure(unsigned error) {
  if (error == 0) return false;
  setError(error);
  return true;
}

void problem(const std::string& what) { world().problems.push_back(what); }

void hang(const std::string& what) { world().hangs.push_back(what); }

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

std::string hex(uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

unsigned copyCut(const std::string& s, char* buf, unsigned size, bool* cut) {
  // One byte is kept for the NUL: "ABCD" in 4 bytes is cut to "ABC" and returns 3. With size 0
  // nothing is written and the text counts as cut.
  bool fits = s.size() < size;
  if (cut != nullptr) *cut = !fits;
  if (size == 0) return 0;
  unsigned n = fits ? static_cast<unsigned>(s.size()) : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return n;
}

}  // namespace fake::detail

namespace fake {

void reset() { detail::resetWorld(); }

Snapshot::Snapshot() : saved_(std::make_unique<detail::World>(detail::world())) {}

Snapshot::~Snapshot() = default;

void Snapshot::restore() const { detail::world() = *saved_; }

bool Snapshot::matchesWorld() const { return detail::world() == *saved_; }

const std::vector<std::string>& problems() { return detail::world().problems; }

const std::vector<std::string>& hangs() { return detail::world().hangs; }

}  // namespace fake
