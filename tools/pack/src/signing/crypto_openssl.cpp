// update_signing.h on Linux: OpenSSL 3's libcrypto (the system's shared
// library). Its ECDSA nonces are random (deterministic ones, RFC 6979, came
// with OpenSSL 3.2): each signing gives another signature of the same bytes.
#ifndef _WIN32

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <stdexcept>

#include "signing/update_signing.h"

namespace qpack {
namespace {

template <typename T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  explicit Owned(T* value) : p(value) {}
  ~Owned() {
    if (p) Free(p);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
};
void freeBignum(BIGNUM* n) { BN_clear_free(n); }
void freeSignature(ECDSA_SIG* s) { ECDSA_SIG_free(s); }
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Bignum = Owned<BIGNUM, freeBignum>;
using Signature = Owned<ECDSA_SIG, freeSignature>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;

constexpr const char* kCurve = "prime256v1";

// A key of the point, and of the scalar too when it is given.
EVP_PKEY* keyOf(const Bytes& point, const Bytes* scalar) {
  if (point.size() != kPublicPointSize || point[0] != 0x04) return nullptr;
  ParamBuilder build(OSSL_PARAM_BLD_new());
  Bignum secret(scalar ? BN_bin2bn(scalar->data(), static_cast<int>(scalar->size()), nullptr) : nullptr);
  if (!build.p || (scalar && !secret.p) ||
      !OSSL_PARAM_BLD_push_utf8_string(build.p, OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.p, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) ||
      (secret.p && !OSSL_PARAM_BLD_push_BN(build.p, OSSL_PKEY_PARAM_PRIV_KEY, secret.p))) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(build.p));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params.p || !context.p || EVP_PKEY_fromdata_init(context.p) <= 0 ||
      EVP_PKEY_fromdata(context.p, &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.p) <= 0) {
    return nullptr;
  }
  return key;
}

}  // namespace

struct Sha256::State {
  DigestContext context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context.p || EVP_DigestInit_ex(state_->context.p, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL's SHA-256 is not available");
  }
}
Sha256::~Sha256() = default;

void Sha256::add(const std::uint8_t* data, std::size_t size) { EVP_DigestUpdate(state_->context.p, data, size); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned size = 0;
  EVP_DigestFinal_ex(state_->context.p, digest.data(), &size);
  return digest;
}

UpdateKey newUpdateKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
  BIGNUM* secret = nullptr;
  UpdateKey made{Bytes(kPrivateScalarSize), Bytes(kPublicPointSize)};
  std::size_t pointSize = 0;
  bool good = key.p && EVP_PKEY_get_bn_param(key.p, OSSL_PKEY_PARAM_PRIV_KEY, &secret) == 1;
  Bignum owned(secret);
  good = good && BN_bn2binpad(secret, made.scalar.data(), kPrivateScalarSize) == kPrivateScalarSize &&
         EVP_PKEY_set_utf8_string_param(key.p, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") == 1 &&
         EVP_PKEY_get_octet_string_param(key.p, OSSL_PKEY_PARAM_PUB_KEY, made.publicPoint.data(),
                                         made.publicPoint.size(), &pointSize) == 1 &&
         pointSize == kPublicPointSize;
  if (!good) throw std::runtime_error("OpenSSL made no P-256 key");
  return made;
}

bool validPublicPoint(const Bytes& point) {
  Key key(keyOf(point, nullptr));
  if (!key.p) return false;
  KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.p, nullptr));
  return check.p && EVP_PKEY_public_check(check.p) == 1;
}

Bytes signMessage(const UpdateKey& updateKey, const std::string& message) {
  Key key(keyOf(updateKey.publicPoint, &updateKey.scalar));
  DigestContext context(EVP_MD_CTX_new());
  KeyContext check(key.p ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.p, nullptr) : nullptr);
  // The scalar and the point must belong together.
  if (!key.p || !context.p || !check.p || EVP_PKEY_pairwise_check(check.p) != 1) {
    throw std::runtime_error("the update key's scalar and public point do not belong together");
  }
  std::uint8_t der[80];
  std::size_t derSize = sizeof der;
  if (EVP_DigestSignInit_ex(context.p, nullptr, "SHA256", nullptr, nullptr, key.p, nullptr) != 1 ||
      EVP_DigestSign(context.p, der, &derSize, reinterpret_cast<const std::uint8_t*>(message.data()), message.size()) !=
          1) {
    throw std::runtime_error("OpenSSL did not sign with the update key");
  }
  const std::uint8_t* read = der;
  Signature signature(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(derSize)));
  Bytes raw(kSignatureSize);
  if (!signature.p || BN_bn2binpad(ECDSA_SIG_get0_r(signature.p), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.p), raw.data() + 32, 32) != 32) {
    throw std::runtime_error("OpenSSL's signature is not one of P-256");
  }
  return raw;
}

bool verifyMessage(const Bytes& publicPoint, const std::string& message, const Bytes& signature) {
  if (signature.size() != kSignatureSize) return false;
  Key key(keyOf(publicPoint, nullptr));
  Signature parts(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!key.p || !parts.p || !r || !s || ECDSA_SIG_set0(parts.p, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  std::uint8_t* der = nullptr;
  int derSize = i2d_ECDSA_SIG(parts.p, &der);
  DigestContext context(EVP_MD_CTX_new());
  bool good = derSize > 0 && context.p &&
              EVP_DigestVerifyInit_ex(context.p, nullptr, "SHA256", nullptr, nullptr, key.p, nullptr) == 1 &&
              EVP_DigestVerify(context.p, der, static_cast<std::size_t>(derSize),
                               reinterpret_cast<const std::uint8_t*>(message.data()), message.size()) == 1;
  OPENSSL_free(der);
  return good;
}

}  // namespace qpack

#endif
