// update_signing.h on Windows: CNG (bcrypt.dll), which Windows has had since
// Vista; no library of others. Its ECDSA nonces are random as OpenSSL's.
#ifdef _WIN32

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

#include "signing/update_signing.h"

namespace qpack {
namespace {

constexpr std::size_t kCoordinate = 32;

bool ok(NTSTATUS status) { return status >= 0; }

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Algorithm(LPCWSTR name) {
    if (!ok(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) handle = nullptr;
  }
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

struct KeyHandle {
  BCRYPT_KEY_HANDLE handle = nullptr;
  KeyHandle() = default;
  ~KeyHandle() {
    if (handle) BCryptDestroyKey(handle);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
};

// The key blob CNG imports and exports: its header, X, Y and (private) d.
Bytes keyBlob(const Bytes& point, const Bytes* scalar) {
  BCRYPT_ECCKEY_BLOB header{
      scalar ? static_cast<ULONG>(BCRYPT_ECDSA_PRIVATE_P256_MAGIC) : static_cast<ULONG>(BCRYPT_ECDSA_PUBLIC_P256_MAGIC),
      static_cast<ULONG>(kCoordinate)};
  const std::size_t secret = scalar ? kPrivateScalarSize : 0;
  Bytes blob(sizeof header + 2 * kCoordinate + secret);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point.data() + 1, 2 * kCoordinate);
  if (scalar) std::memcpy(blob.data() + sizeof header + 2 * kCoordinate, scalar->data(), secret);
  return blob;
}

bool importKey(const Algorithm& ecdsa, const Bytes& point, const Bytes* scalar, KeyHandle* key) {
  if (!ecdsa.handle || point.size() != kPublicPointSize || point[0] != 0x04) return false;
  if (scalar && scalar->size() != kPrivateScalarSize) return false;
  Bytes blob = keyBlob(point, scalar);
  return ok(BCryptImportKeyPair(ecdsa.handle, nullptr, scalar ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB,
                                &key->handle, blob.data(), static_cast<ULONG>(blob.size()), 0));
}

Sha256Digest digestOf(const std::string& message) {
  Sha256 digest;
  digest.add(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  return digest.finish();
}

}  // namespace

struct Sha256::State {
  Algorithm algorithm{BCRYPT_SHA256_ALGORITHM};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->algorithm.handle ||
      !ok(BCryptCreateHash(state_->algorithm.handle, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("the system's SHA-256 (CNG) is not available");
  }
}
Sha256::~Sha256() = default;

void Sha256::add(const std::uint8_t* data, std::size_t size) {
  // CNG takes a ULONG at a time.
  while (size > 0) {
    ULONG part = static_cast<ULONG>(size > 0x40000000u ? 0x40000000u : size);
    BCryptHashData(state_->hash, const_cast<PUCHAR>(data), part, 0);
    data += part;
    size -= part;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

UpdateKey newUpdateKey() {
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  ULONG size = 0;
  Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinate);
  bool good = ecdsa.handle && ok(BCryptGenerateKeyPair(ecdsa.handle, &key.handle, 256, 0)) &&
              ok(BCryptFinalizeKeyPair(key.handle, 0)) &&
              ok(BCryptExportKey(key.handle, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                 static_cast<ULONG>(blob.size()), &size, 0)) &&
              size == blob.size();
  if (!good) throw std::runtime_error("the system (CNG) made no P-256 key");
  const std::uint8_t* x = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
  UpdateKey made;
  made.publicPoint.push_back(0x04);
  made.publicPoint.insert(made.publicPoint.end(), x, x + 2 * kCoordinate);
  made.scalar.assign(x + 2 * kCoordinate, x + 3 * kCoordinate);
  return made;
}

bool validPublicPoint(const Bytes& point) {
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  return importKey(ecdsa, point, nullptr, &key);
}

Bytes signMessage(const UpdateKey& updateKey, const std::string& message) {
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  if (!importKey(ecdsa, updateKey.publicPoint, &updateKey.scalar, &key)) {
    throw std::runtime_error("the system (CNG) refused the update key");
  }
  Sha256Digest digest = digestOf(message);
  Bytes signature(kSignatureSize);
  ULONG size = 0;
  if (!ok(BCryptSignHash(key.handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()), signature.data(),
                         static_cast<ULONG>(signature.size()), &size, 0)) ||
      size != kSignatureSize) {
    throw std::runtime_error("the system (CNG) did not sign with the update key");
  }
  // CNG need not check that the scalar belongs to the point: the signature
  // is checked against the point instead.
  if (!verifyMessage(updateKey.publicPoint, message, signature)) {
    throw std::runtime_error("the update key's scalar and public point do not belong together");
  }
  return signature;
}

bool verifyMessage(const Bytes& publicPoint, const std::string& message, const Bytes& signature) {
  if (signature.size() != kSignatureSize) return false;
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  KeyHandle key;
  if (!importKey(ecdsa, publicPoint, nullptr, &key)) return false;
  Sha256Digest digest = digestOf(message);
  return ok(BCryptVerifySignature(key.handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                  const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0));
}

}  // namespace qpack

#endif
