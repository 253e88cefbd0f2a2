/*
 * Turns what was parsed from an executable into sentences for the reader, or into nothing where
 * there is nothing to say. The functions share no state and change nothing; they work from the
 * signature, the appended data and the checksum field of the PeImage. Both signature notes measure
 * the certificate table without the padding before it, and the jar note compares that size with
 * the space the archive's end record was prepared for.
 */
#include "output/executable_notes.h"

#include "archive/signature.h"
#include "archive/zip_archive.h"
#include "output/packer.h"
#include "text/codepage.h"

namespace qpack {

std::optional<std::string> javaJarNote(const PeImage& executable) {
  std::optional<PreparedArchive> prepared = preparedArchive(executable.appended, executable.imageEnd);
  const std::string neither = "java reads the archive neither with -jar nor with -cp";
  if (executable.signature.empty()) {
    if (!prepared) return std::nullopt;
    return executable.what + " is packed with signature_space = " + std::to_string(prepared->space) +
           ": its archive's end record counts the padding and a certificate table of " +
           std::to_string(prepared->space) + " bytes still to come, and until it is signed with a table of that size " +
           neither + "; the file is made to be signed";
  }
  // No end record prepared for a signature, but an ordinary zip may still be appended.
  // zipEndRecord is called just to see whether it throws; its result is not used.
  if (!prepared) {
    try {
      zipEndRecord(executable.appended);
    } catch (const FormatError&) {
      return std::nullopt;  // no zip archive appended
    }
  }
  // The padding precedes the table and is not part of signature_space: 1288 bytes with 8 of
  // padding give 1280, the number the remedy names.
  std::uint64_t tableSize = executable.signature.size() - executable.signaturePadding;
  std::string packedWith = prepared ? " (packed with signature_space = " + std::to_string(prepared->space) + ")" : "";
  std::string remedy = "; pack with [archive] signature_space = " + std::to_string(tableSize) +
                       " and sign again with the same certificate and options to make it readable";
  if (prepared && prepared->space == tableSize) {
    return "the archive's end record reaches the end of the signed file" + packedWith + ": java -jar can read it";
  }
  // With a space of 2048 and a table of 1280, the end record counts 768 bytes more than the file
  // holds.
  if (prepared && prepared->space > tableSize) {
    return "the archive's end record runs past the end of the signed file" + packedWith + ", so " + neither +
           " (nor does the launcher)" + remedy;
  }
  // Left are a space smaller than the table and a zip appended without signature_space, for which
  // packedWith is empty.
  return "the archive's end record does not reach the end of the signed file" + packedWith +
         ", so java -jar cannot read it (java -cp and a launcher with application.main_class can)" + remedy;
}

std::optional<std::string> signatureNote(const PeImage& executable) {
  if (executable.signature.empty()) return std::nullopt;
  std::uint64_t tableSize = executable.signature.size() - executable.signaturePadding;
  std::optional<std::string> signer;
  // A table above the limit is not loaded; signer stays empty and the note says so.
  if (tableSize <= kMaxCertificateTableRead) {
    signer =
        signerCommonName(executable.signature.read(executable.signaturePadding, static_cast<std::size_t>(tableSize)));
  }
  // The name as the certificate holds it, in quotes of a kind it does not
  // hold itself.
  std::string by = "its signer not read";
  if (signer) {
    std::string name = printable(*signer, Unprintable::Escaped);
    char quote = name.find('"') == std::string::npos ? '"' : '\'';
    by = "by " + std::string(1, quote) + name + quote;
  }
  return executable.what + " carries an Authenticode signature (" + byteCount(tableSize) + ", " + by +
         "): signed, not verified. The configuration and archive read from it pack to the executable as it was "
         "before signing; sign that again";
}

std::optional<std::string> checksumWarning(const PeImage& executable, const PeChecksum& sum) {
  if (sum.value() == executable.checkSum) return std::nullopt;
  return "the stored checksum is not the file's (packing writes the right one)";
}

}  // namespace qpack
