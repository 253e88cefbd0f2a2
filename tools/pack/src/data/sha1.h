// SHA-1, for name-based GUIDs (RFC 4122 version 5): the same name gives the
// same GUID on every machine. Not used where an attacker picks the input.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qpack {

class Sha1 {
 public:
  Sha1();
  void add(const std::uint8_t* data, std::size_t size);
  void add(const std::string& text) { add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
  std::array<std::uint8_t, 20> finish();

 private:
  void block(const std::uint8_t* data);
  std::array<std::uint32_t, 5> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

// The name-based GUID (version 5) of name in the namespace GUID ns (both as
// text: "6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12"), in upper case.
std::string nameBasedGuid(const std::string& ns, const std::string& name);

}  // namespace qpack
