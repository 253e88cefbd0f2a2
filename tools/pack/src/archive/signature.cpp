#include "archive/signature.h"

#include <algorithm>

namespace qpack {
namespace {

constexpr std::size_t kWinCertificateHeader = 8;
constexpr std::uint16_t kPkcsSignedData = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kContext0 = 0xA0;
constexpr std::uint8_t kContext1 = 0xA1;
// A name longer than this is cut: it is shown in one line of a note.
constexpr std::size_t kMaxNameShown = 128;

// A span of DER: the bytes not yet read of one element's contents.
struct Der {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool operator==(const Der& other) const { return size == other.size && std::equal(data, data + size, other.data); }
};

// Both spans point into the bytes being parsed and own nothing, so an Element must not outlive the
// certificate table it was read from.
struct Element {
  std::uint8_t tag = 0;
  Der content;
  Der whole;  // tag and length included: for comparing names and serials
};

// Reads the next element of in, or nothing when in holds no whole element:
// one-byte tags and definite lengths of up to four bytes, every one checked
// against what is left. Each element read consumes at least two bytes, so a
// walk ends within the data's size.
std::optional<Element> next(Der& in) {
  if (in.size < 2) return std::nullopt;
  Element e;
  e.tag = in.data[0];
  if ((e.tag & 0x1F) == 0x1F) return std::nullopt;
  std::size_t at = 2;
  // Below 0x80 this byte is the length itself; otherwise its low seven bits count the length bytes
  // that follow, highest first. 82 01 0A gives two bytes, length 0x010A = 266, and contents
  // starting at offset 4.
  std::size_t length = in.data[1];
  if (length & 0x80) {
    std::size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || in.size - 2 < bytes) return std::nullopt;  // indefinite, or too long
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | in.data[2 + i];
    at += bytes;
  }
  // The checks above keep at within in.size, so the subtraction cannot wrap. Comparing at + length
  // instead could overflow where std::size_t has 32 bits.
  if (length > in.size - at) return std::nullopt;
  e.content = Der{in.data + at, length};
  e.whole = Der{in.data, at + length};
  // in moves forward once the whole element has been accepted; on failure it stays where it was.
  in.data += at + length;
  in.size -= at + length;
  return e;
}

// An element with the wrong tag is consumed all the same, so a caller cannot try a second tag
// after a failure. Optional fields are therefore read with next and their tag tested afterwards.
std::optional<Element> expect(Der& in, std::uint8_t tag) {
  std::optional<Element> e = next(in);
  if (!e || e->tag != tag) return std::nullopt;
  return e;
}

std::string printable(const Element& value) {
  std::string out;
  const Der& text = value.content;
  bool bmp = value.tag == 0x1E;  // BMPString: UTF-16BE
  for (std::size_t i = bmp ? 1 : 0; i < text.size && out.size() < kMaxNameShown; i += bmp ? 2 : 1) {
    std::uint8_t c = text.data[i];
    bool ascii = !bmp || text.data[i - 1] == 0;
    out += (ascii && c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return out;
}

// The first common name (2.5.4.3) of an X.501 Name.
std::optional<std::string> commonName(Der name) {
  static const std::uint8_t kCommonName[] = {0x55, 0x04, 0x03};
  while (std::optional<Element> rdn = next(name)) {
    if (rdn->tag != kSet) return std::nullopt;
    Der attributes = rdn->content;
    while (std::optional<Element> attribute = expect(attributes, kSequence)) {
      Der pair = attribute->content;
      std::optional<Element> type = expect(pair, kOid);
      std::optional<Element> value = next(pair);
      if (type && value && type->content == Der{kCommonName, sizeof kCommonName}) return printable(*value);
    }
  }
  return std::nullopt;
}

struct CertificateNames {
  Der serial;   // whole INTEGER
  Der issuer;   // whole Name
  Der subject;  // its contents
};

// Takes the contents of the outer Certificate SEQUENCE, not the element itself. The fields are
// read in their fixed order and tested together at the end, since one failed read already means
// that no result is returned.
std::optional<CertificateNames> certificateNames(Der certificate) {
  std::optional<Element> tbs = expect(certificate, kSequence);
  if (!tbs) return std::nullopt;
  Der fields = tbs->content;
  std::optional<Element> first = next(fields);
  // The version is optional in X.509; without it the serial number is the first field.
  if (first && first->tag == kContext0) first = next(fields);  // the version
  if (!first || first->tag != kInteger) return std::nullopt;
  std::optional<Element> algorithm = expect(fields, kSequence);
  std::optional<Element> issuer = expect(fields, kSequence);
  std::optional<Element> validity = expect(fields, kSequence);
  std::optional<Element> subject = expect(fields, kSequence);
  if (!algorithm || !issuer || !validity || !subject) return std::nullopt;
  return CertificateNames{first->whole, issuer->whole, subject->content};
}

Bytes littleEndian16(std::uint64_t value) {
  Bytes out;
  put16(out, static_cast<std::uint16_t>(value));
  return out;
}

std::uint64_t paddingAfter(std::uint64_t fileEnd) { return alignUp(fileEnd, kCertificateAlignment) - fileEnd; }

// Needs from <= to <= bytes.size(). An empty range counts as all zero, which is how an archive
// with no padding behind it is accepted.
bool allZero(const Bytes& bytes, std::size_t from, std::size_t to) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0; });
}

// Whether checkZipArchive refuses the archive whose end record lies at
// `at` in the tail (recordAt in the archive) whatever that record's comment
// length: the fields it tests but that one (which restoring changes) tell
// so. A zip64 record is left to the full trial. The trial's copies of the
// archive and its new search for the end record are then spared: fuzzed
// files hold many records' signatures, and each trial searched the tail
// from its end again.
bool refusedWhateverItsComment(const ByteSource& archive, const ByteView& tail, std::uint64_t recordAt,
                               std::size_t at) {
  const std::uint64_t entries = tail.u16(at + 10), size = tail.u32(at + 12), offset = tail.u32(at + 16);
  if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return false;
  if (tail.u16(at + 4) != 0 || tail.u16(at + 6) != 0 || tail.u16(at + 8) != entries) return true;  // split
  if (entries == 0 || size > recordAt || size < kZipCentralHeaderSize || offset > recordAt - size) return true;
  return ByteView(archive.read(recordAt - size, 4), archive.what()).u32(0) != kCentralSignature;
}

}  // namespace

std::uint64_t endBeforeSignaturePadding(const ByteSource& data, std::uint64_t start) {
  std::uint64_t size = data.size();
  std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kZipEndSize + kMaxZipComment + kCertificateAlignment - 1));
  std::uint64_t tailStart = size - tailSize;
  Bytes tail = data.read(tailStart, tailSize);
  ByteView view(tail, data.what());
  for (std::size_t at : zipEndSignaturesFromLast(tail)) {
    std::size_t end = at + kZipEndSize + view.u16(at + kZipCommentLengthField);
    if (end <= tailSize) {
      if (tailSize - end < kCertificateAlignment && allZero(tail, end, tailSize)) return size - (tailSize - end);
      continue;
    }
    // A comment that runs past the table: packed with signature_space. The
    // archive ended within the zeros before the table that align it.
    std::size_t alignedFrom = tailSize - std::min<std::size_t>(tailSize, kCertificateAlignment - 1);
    std::size_t first = std::max<std::size_t>(at + kZipEndSize, alignedFrom);
    for (std::size_t archiveEnd = first; archiveEnd <= tailSize; ++archiveEnd) {
      if (!allZero(tail, archiveEnd, tailSize)) continue;
      if (alignUp(start + tailStart + archiveEnd, kCertificateAlignment) != start + size) continue;
      if (preparedArchive(data.slice(0, tailStart + archiveEnd, data.what()), start)) return tailStart + archiveEnd;
    }
  }
  return size;
}

std::string signatureSpaceRefusal(const ByteSource& archive, std::uint32_t space) {
  ZipEndRecord end = zipEndRecord(archive);
  std::uint64_t longest = std::uint64_t{end.commentLength} + space + kCertificateAlignment - 1;
  if (longest > kMaxZipComment) {
    return std::to_string(space) + " bytes, with the archive's own comment of " + byteCount(end.commentLength) +
           " and up to " + std::to_string(kCertificateAlignment - 1) + " bytes of padding, exceed the " +
           std::to_string(kMaxZipComment) + " bytes a zip comment length can count";
  }
  // A signed launcher's archive ends where the zeros before the certificate
  // table begin: an archive that itself ends in a zero byte cannot be told
  // from them, and --inspect would give it back short. Its last byte is the
  // comment's, or without a comment the high byte of the comment length,
  // which is zero while the length (the space with its padding) is below 256.
  if (end.commentLength > 0 && archive.read(archive.size() - 1, 1)[0] == 0) {
    return "the archive's comment ends in a zero byte, which a signed launcher cannot tell from the signing tool's "
           "padding (--inspect would give the archive back short); end the comment with another byte, or leave "
           "signature_space out";
  }
  if (end.commentLength == 0 && space < kNoCommentMinimumSpace) {
    return std::to_string(space) +
           " bytes with an archive without a comment end the archive in a zero byte (the "
           "comment length's high byte), which a signed launcher cannot tell from the signing tool's padding; a "
           "certificate table is larger than " +
           std::to_string(kNoCommentMinimumSpace) + " bytes";
  }
  return "";
}

ByteSource withSignatureSpace(const ByteSource& archive, std::uint64_t start, std::uint32_t space) {
  std::string refusal = signatureSpaceRefusal(archive, space);
  if (!refusal.empty()) throw FormatError(refusal);
  ZipEndRecord end = zipEndRecord(archive);
  // With start 1000, an archive of 101 bytes ends at 1101 and needs 3 bytes to reach 1104; without
  // a comment and with space 4096 the length becomes 4099. The refusal check above keeps the sum
  // within the field's 16 bits.
  std::uint64_t length = end.commentLength + paddingAfter(start + archive.size()) + space;
  return archive.withBytesAt(end.at + kZipCommentLengthField, littleEndian16(length));
}

std::optional<PreparedArchive> preparedArchive(const ByteSource& archive, std::uint64_t start) {
  std::uint64_t size = archive.size();
  const ZipTail tail = zipTail(archive);
  const std::size_t tailSize = tail.bytes.size();
  const std::uint64_t tailStart = tail.start;
  ByteView view(tail.bytes, archive.what());
  std::uint64_t padding = paddingAfter(start + size);
  for (std::size_t at : zipEndSignaturesFromLast(tail.bytes)) {
    std::uint16_t stored = view.u16(at + kZipCommentLengthField);
    std::size_t end = at + kZipEndSize + stored;
    if (end == tailSize) return std::nullopt;  // the archive as given
    if (end < tailSize) continue;              // a record within the archive's data
    std::uint64_t given = tailSize - at - kZipEndSize;
    if (stored - given <= padding) continue;
    if (refusedWhateverItsComment(archive, view, tailStart + at, at)) continue;
    PreparedArchive prepared{static_cast<std::uint32_t>(stored - given - padding),
                             tailStart + at + kZipCommentLengthField, static_cast<std::uint16_t>(given)};
    try {
      ByteSource restored = givenArchive(archive, prepared);
      ZipEndRecord record = zipEndRecord(restored);
      if (record.at != tailStart + at) continue;
      checkZipArchive(restored);
    } catch (const FormatError&) {
      continue;
    }
    return prepared;
  }
  return std::nullopt;
}

ByteSource givenArchive(const ByteSource& archive, const PreparedArchive& prepared) {
  return archive.withBytesAt(prepared.lengthAt, littleEndian16(prepared.givenLength));
}

std::optional<std::string> signerCommonName(const Bytes& certificateTable) {
  ByteView table(certificateTable, "the certificate table");
  if (!table.has(0, kWinCertificateHeader) || table.u16(6) != kPkcsSignedData) return std::nullopt;
  std::uint32_t length = table.u32(0);
  // The stated length includes the header, so a smaller value would make the subtraction below
  // wrap.
  if (length < kWinCertificateHeader || length > certificateTable.size()) return std::nullopt;
  Der top{certificateTable.data() + kWinCertificateHeader, length - kWinCertificateHeader};

  std::optional<Element> contentInfo = expect(top, kSequence);
  if (!contentInfo) return std::nullopt;
  Der info = contentInfo->content;
  std::optional<Element> type = expect(info, kOid);
  std::optional<Element> wrapped = expect(info, kContext0);
  if (!type || !wrapped) return std::nullopt;
  Der explicitContent = wrapped->content;
  std::optional<Element> signedData = expect(explicitContent, kSequence);
  if (!signedData) return std::nullopt;
  Der fields = signedData->content;
  std::optional<Element> version = expect(fields, kInteger);
  std::optional<Element> digests = expect(fields, kSet);
  std::optional<Element> content = expect(fields, kSequence);
  if (!version || !digests || !content) return std::nullopt;
  std::optional<Element> element = next(fields);
  // Stays empty when the table carries no certificates; the loop below then ends at once and the
  // result is nothing.
  Der certificates;
  if (element && element->tag == kContext0) {
    certificates = element->content;
    element = next(fields);
  }
  if (element && element->tag == kContext1) element = next(fields);  // revocation lists

  // The first signer names its certificate by issuer and serial number.
  std::optional<CertificateNames> wanted;
  if (element && element->tag == kSet) {
    Der signers = element->content;
    if (std::optional<Element> signer = expect(signers, kSequence)) {
      Der signerFields = signer->content;
      std::optional<Element> signerVersion = expect(signerFields, kInteger);
      std::optional<Element> id = expect(signerFields, kSequence);
      if (signerVersion && id) {
        Der pair = id->content;
        std::optional<Element> issuer = expect(pair, kSequence);
        std::optional<Element> serial = expect(pair, kInteger);
        if (issuer && serial) wanted = CertificateNames{serial->whole, issuer->whole, Der{}};
      }
    }
  }
  std::optional<CertificateNames> first;
  // Without a readable signer, wanted is empty and the loop merely finds the first readable
  // certificate. A match returns at once, even with nothing when its subject has no common name:
  // the first certificate's name does not stand in for it.
  while (std::optional<Element> certificate = expect(certificates, kSequence)) {
    std::optional<CertificateNames> names = certificateNames(certificate->content);
    if (!names) continue;
    if (!first) first = names;
    if (wanted && names->serial == wanted->serial && names->issuer == wanted->issuer) return commonName(names->subject);
  }
  if (first) return commonName(first->subject);
  return std::nullopt;
}

}  // namespace qpack
