// An Authenticode signature at the end of an executable: where the
// certificate table lies, which bytes before it a signing tool added as
// padding, and who signed, as far as that can be read without verifying
// anything. A signature is never checked here: the tool reports that a file
// is signed, not that the signature is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "byte_source.h"
#include "bytes.h"

namespace qpack {

// Signing tools align the certificate table to 8 bytes, padding the file
// with zeros before it.
constexpr std::uint64_t kCertificateAlignment = 8;

// A certificate table larger than this is not read for the signer's name;
// real ones hold a few certificates and take a few KiB.
constexpr std::size_t kMaxCertificateTableRead = std::size_t{1} << 20;

// Where the signing tool's padding begins in data (the bytes after the image
// up to the certificate table): right after a zip archive's end record when
// the archive ended no more than kCertificateAlignment - 1 zero bytes before
// the table, so that the archive comes back exactly as it was packed; else
// the table's start, data's size.
std::uint64_t endBeforeSignaturePadding(const ByteSource& data);

// The signer's common name from a certificate table (WIN_CERTIFICATE with
// PKCS#7 SignedData): the subject CN of the certificate the first signer
// names, or of the first certificate when none matches. Nothing when the
// table is not what signing tools write or holds no such name. Every length
// is checked against what encloses it; non-printable characters become '?'.
std::optional<std::string> signerCommonName(const Bytes& certificateTable);

}  // namespace qpack
