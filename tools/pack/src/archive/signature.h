// An Authenticode signature at the end of an executable: where the
// certificate table lies, which bytes before it a signing tool added as
// padding, and who signed, as far as that can be read without verifying
// anything. A signature is never checked here: the tool reports that a file
// is signed, not that the signature is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/zip_archive.h"
#include "data/byte_source.h"
#include "data/bytes.h"

namespace qpack {

// Signing tools align the certificate table to 8 bytes, padding the file
// with zeros before it.
constexpr std::uint64_t kCertificateAlignment = 8;

// A certificate table larger than this is not read for the signer's name;
// real ones hold a few certificates and take a few KiB.
constexpr std::size_t kMaxCertificateTableRead = std::size_t{1} << 20;

// Where the signing tool's padding begins in data (the bytes after the image,
// which begin at file offset start, up to the certificate table): right after
// a zip archive's end record when the archive ended no more than
// kCertificateAlignment - 1 zero bytes before the table, or where an archive
// packed with signature_space ended (see preparedArchive), so that the archive
// comes back exactly as it was packed; else the table's start, data's size.
// A comment that ends in zero bytes cannot be told from the padding after an
// archive packed with signature_space: those zeros are taken as padding.
std::uint64_t endBeforeSignaturePadding(const ByteSource& data, std::uint64_t start);

// java -jar reads an archive's end record only where its comment runs to the
// end of the file. Signing puts the padding and the certificate table behind
// the archive, so an archive packed with signature_space = N counts that
// padding (up to 8-byte alignment of the file) and N bytes more in its end
// record's comment length: once a certificate table of exactly N bytes (the
// size its directory entry states) follows, the comment reaches the end. The
// comment length field lies in the signed bytes, so it is set before signing.
constexpr std::uint32_t kMaxSignatureSpace = kMaxZipComment - (kCertificateAlignment - 1);
// The least space for an archive without a comment: below it the comment
// length's high byte, the archive's last, is zero (see signatureSpaceRefusal).
constexpr std::uint32_t kNoCommentMinimumSpace = 256;

// Why the archive cannot be packed with this signature_space ("" when it
// can): a comment that would count more than kMaxZipComment bytes with the
// space and the largest padding, or an archive that would end in a zero byte.
std::string signatureSpaceRefusal(const ByteSource& archive, std::uint32_t space);

// The archive to append at file offset start with its comment length grown by
// the padding and space. Throws FormatError for what signatureSpaceRefusal names.
ByteSource withSignatureSpace(const ByteSource& archive, std::uint64_t start, std::uint32_t space);

struct PreparedArchive {
  std::uint32_t space = 0;        // the signature_space it was packed with
  std::uint64_t lengthAt = 0;     // the comment length field's offset in the archive
  std::uint16_t givenLength = 0;  // the archive's own comment length
};

// An archive packed with signature_space, as appended at file offset start
// and ending where the packed file ended: the last end record's comment runs
// past the archive's end by the padding and the space, and with its own
// length given back the archive is a zip archive. Nothing for anything else,
// an archive as given (its comment ends the archive) included.
std::optional<PreparedArchive> preparedArchive(const ByteSource& archive, std::uint64_t start);

// The archive as it was given to the packing: its own comment length back.
ByteSource givenArchive(const ByteSource& archive, const PreparedArchive& prepared);

// The signer's common name from a certificate table (WIN_CERTIFICATE with
// PKCS#7 SignedData): the subject CN of the certificate the first signer
// names, or of the first certificate when none matches. Nothing when the
// table is not what signing tools write or holds no such name. Every length
// is checked against what encloses it; non-printable characters become '?'.
std::optional<std::string> signerCommonName(const Bytes& certificateTable);

}  // namespace qpack
