// The update feed's keys and signatures: ECDSA on P-256 with SHA-256, by the
// system's library (OpenSSL's libcrypto on Linux, CNG on Windows: the one
// interface below, two back-ends, the same outputs). The private key file is
// PKCS#8 in PEM, in the one layout OpenSSL writes for a P-256 key (the
// scalar and the public point), read and written by key_file.cpp alike on
// both systems; the public key's text is base64 of the uncompressed point,
// what CNG imports as it is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "data/byte_source.h"
#include "data/bytes.h"
#include "update/update_feed.h"

namespace qpack {

using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const std::uint8_t* data, std::size_t size);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A source's digest, read in chunks.
Sha256Digest sha256Of(const ByteSource& source);

constexpr std::size_t kPrivateScalarSize = 32;

struct UpdateKey {
  Bytes scalar;       // 32 bytes, big-endian
  Bytes publicPoint;  // kPublicPointSize bytes: 0x04, X, Y
};

// A new key from the system's random source; throws std::runtime_error
// when the library makes none.
UpdateKey newUpdateKey();

// The key file's text and the key it holds (key_file.cpp). A text that is not
// such a file is refused with a FormatError naming what and the fault.
std::string updateKeyFileText(const UpdateKey& key);
UpdateKey readUpdateKeyFile(const std::string& text, const std::string& what);

// The public key as the configuration gives it: base64 of the point.
std::string publicKeyText(const Bytes& publicPoint);
// Whether point is a point of P-256 (its form, and on the curve).
bool validPublicPoint(const Bytes& point);

// The signature (r and s, 32 bytes each) of SHA-256(message) with key;
// throws std::runtime_error when the library refuses the key.
Bytes signMessage(const UpdateKey& key, const std::string& message);
// Whether signature is one of message by the key whose point is given.
bool verifyMessage(const Bytes& publicPoint, const std::string& message, const Bytes& signature);

}  // namespace qpack
