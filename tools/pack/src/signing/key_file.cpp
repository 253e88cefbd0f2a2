// The update key's file: PKCS#8 (RFC 5208) of an EC private key (RFC 5915) on
// P-256, DER in PEM. One layout only, the one OpenSSL writes for such a key:
// the algorithm with the curve, the scalar and the public point, and no
// parameters inside. A key in any other form is refused rather than guessed at.
#include <algorithm>
#include <cstring>

#include "signing/update_signing.h"

namespace qpack {
namespace {

// The DER around the scalar and the point: a fixed prefix (SEQUENCE,
// version 0, the algorithm ecPublicKey with prime256v1, OCTET STRING of the
// ECPrivateKey: SEQUENCE, version 1, OCTET STRING of 32 bytes) and the
// public key's tag ([1], BIT STRING of 66 bytes, no unused bits).
const std::uint8_t kPrefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
const std::uint8_t kBeforePoint[] = {0xa1, 0x44, 0x03, 0x42, 0x00};
constexpr std::size_t kDerSize = sizeof kPrefix + kPrivateScalarSize + sizeof kBeforePoint + kPublicPointSize;
static_assert(kDerSize == 138, "the layout OpenSSL writes for a P-256 key");

constexpr const char* kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr const char* kEnd = "-----END PRIVATE KEY-----";
constexpr std::size_t kPemLine = 64;  // characters of base64 to a line, as PEM has them

}  // namespace

std::string updateKeyFileText(const UpdateKey& key) {
  Bytes der(kPrefix, kPrefix + sizeof kPrefix);
  der.insert(der.end(), key.scalar.begin(), key.scalar.end());
  der.insert(der.end(), kBeforePoint, kBeforePoint + sizeof kBeforePoint);
  der.insert(der.end(), key.publicPoint.begin(), key.publicPoint.end());
  char encoded[2 * kDerSize];
  std::size_t n = encodeBase64(der.data(), der.size(), encoded, sizeof encoded);
  std::string text = std::string(kBegin) + "\n";
  for (std::size_t at = 0; at < n; at += kPemLine) text += std::string(encoded + at, std::min(kPemLine, n - at)) + "\n";
  return text + kEnd + "\n";
}

UpdateKey readUpdateKeyFile(const std::string& text, const std::string& what) {
  auto refuse = [&](const std::string& why) {
    return FormatError(what + ": " + why +
                       " (an update key is the PEM file quorvane-pack --new-update-key writes: a P-256 key in "
                       "PKCS#8, unencrypted)");
  };
  std::size_t begin = text.find(kBegin);
  std::size_t end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    throw refuse("no \"" + std::string(kBegin) + "\" block");
  }
  std::string encoded;
  for (std::size_t i = begin + std::strlen(kBegin); i < end; ++i) {
    if (text[i] != '\n' && text[i] != '\r') encoded += text[i];
  }
  std::uint8_t der[kDerSize + 1];
  long n = decodeBase64(encoded.data(), encoded.size(), der, sizeof der);
  if (n < 0) throw refuse("the block is not base64");
  if (static_cast<std::size_t>(n) != kDerSize || std::memcmp(der, kPrefix, sizeof kPrefix) != 0 ||
      std::memcmp(der + sizeof kPrefix + kPrivateScalarSize, kBeforePoint, sizeof kBeforePoint) != 0) {
    throw refuse("not a P-256 key with its public point");
  }
  UpdateKey key;
  key.scalar.assign(der + sizeof kPrefix, der + sizeof kPrefix + kPrivateScalarSize);
  key.publicPoint.assign(der + kDerSize - kPublicPointSize, der + kDerSize);
  if (!validPublicPoint(key.publicPoint)) throw refuse("its public point is not a point of P-256");
  return key;
}

std::string publicKeyText(const Bytes& publicPoint) {
  char text[2 * kPublicPointSize];
  encodeBase64(publicPoint.data(), publicPoint.size(), text, sizeof text);
  return text;
}

Sha256Digest sha256Of(const ByteSource& source) {
  Sha256 digest;
  source.forEachChunk([&](const std::uint8_t* data, std::size_t size) { digest.add(data, size); });
  return digest.finish();
}

}  // namespace qpack
