/*
 * Tests what the tool makes of a certificate table at the end of a launcher: the signer's name,
 * the notes about it and the unsigned executable behind it. The helpers from tlv to
 * certificateTable build just enough DER to be parsed, from the innermost element outwards,
 * because a length is known only once its content is complete. signedCopy puts such a table on a
 * packed launcher, which the later tests parse, inspect and, in one case, pack again.
 */
#include <gtest/gtest.h>

#include <map>

#include "archive/signature.h"
#include "configuration/config_reader.h"
#include "output/executable_notes.h"
#include "output/inspector.h"
#include "output/packer.h"
#include "test_support.h"

namespace qpack {
namespace {

// DER: one element with its length in the shortest form.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  // Up to 127 bytes the length is a single byte. From 128 on, 0x81 or 0x82 says how many length
  // bytes follow: 200 becomes 81 C8 and 300 becomes 82 01 2C. Content must stay below 65536 bytes,
  // as no longer form is written.
  Bytes out = {tag};
  std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  putBytes(out, content);
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) putBytes(out, p);
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The organisation stands before the common name and is the same kind of string, so a reader has
// to choose by attribute and cannot take the first string it meets.
Bytes name(const std::string& commonName) {
  Bytes org = tlv(0x31, tlv(0x30, cat({tlv(0x06, {0x55, 0x04, 0x0A}), tlv(0x0C, text("Quorvane"))})));
  Bytes cn = tlv(0x31, tlv(0x30, cat({tlv(0x06, {0x55, 0x04, 0x03}), tlv(0x0C, text(commonName))})));
  return tlv(0x30, cat({org, cn}));
}

// Only serial, issuer and subject vary. The other fields are filler that keeps these in their
// places, and the 300-byte one needs the two-byte length form.
Bytes certificate(std::uint8_t serial, const std::string& issuer, const std::string& subject) {
  Bytes tbs = tlv(0x30, cat({tlv(0xA0, tlv(0x02, {2})), tlv(0x02, {serial}), tlv(0x30, tlv(0x06, {0x2A})), name(issuer),
                             tlv(0x30, Bytes(26, '0')), name(subject), tlv(0x30, Bytes(300, 0x55))}));
  return tlv(0x30, cat({tbs, tlv(0x30, tlv(0x06, {0x2A})), tlv(0x03, Bytes(65, 1))}));
}

// A WIN_CERTIFICATE with PKCS#7 SignedData as signing tools write it: the
// certificates, then one signer naming its certificate by issuer and serial.
Bytes certificateTable(const Bytes& certificates, std::uint8_t signerSerial, const std::string& signerIssuer) {
  Bytes signer = tlv(0x30, cat({tlv(0x02, {1}), tlv(0x30, cat({name(signerIssuer), tlv(0x02, {signerSerial})})),
                                tlv(0x30, tlv(0x06, {0x60})), tlv(0x04, Bytes(256, 7))}));
  Bytes signedData = tlv(0x30, cat({tlv(0x02, {1}), tlv(0x31, tlv(0x30, tlv(0x06, {0x60}))),
                                    tlv(0x30, tlv(0x06, {0x2B, 6, 1, 4, 1, 0x82, 0x37, 2, 1, 4})),
                                    tlv(0xA0, certificates), tlv(0x31, signer)}));
  Bytes pkcs7 =
      tlv(0x30, cat({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02}), tlv(0xA0, signedData)}));
  Bytes table;
  // The length field counts the 8 header bytes and the PKCS#7 data but not the padding added
  // below: 1001 bytes of data store 1009 in a table of 1016 bytes.
  put32(table, static_cast<std::uint32_t>(8 + pkcs7.size()));
  put16(table, 0x0200);
  put16(table, 2);
  putBytes(table, pkcs7);
  padTo(table, kCertificateAlignment);
  return table;
}

TEST(Signature, TheSignersCommonNameIsRead) {
  Bytes chain =
      cat({certificate(9, "Root", "Some Intermediate"), certificate(5, "Some Intermediate", "Quorvane Test Signer")});
  // The signer's certificate is the second in chain, so serial 5 must lead past the first one.
  // Serial 6 matches neither, and the first certificate's subject is the fallback.
  struct Case {
    const char* what;
    Bytes table;
    std::optional<std::string> expected;
  } cases[] = {
      {"the signer's certificate, not the first", certificateTable(chain, 5, "Some Intermediate"),
       "Quorvane Test Signer"},
      {"no certificate matches the signer: the first one's", certificateTable(chain, 6, "Some Intermediate"),
       "Some Intermediate"},
      {"no certificates", certificateTable({}, 5, "Root"), std::nullopt},
      {"a name with a control character",
       certificateTable(certificate(5, "R", std::string("Evil\nSigner\x7F")), 5, "R"), "Evil?Signer?"},
  };
  for (const Case& c : cases) EXPECT_EQ(signerCommonName(c.table), c.expected) << c.what;

  Bytes wrongType = cases[0].table;
  // Byte 6 is the low byte of the type, after 4 bytes of length and 2 of revision.
  wrongType[6] = 1;  // an X.509 certificate, not PKCS#7
  EXPECT_EQ(signerCommonName(wrongType), std::nullopt);
  Bytes tooLong = cases[0].table;
  set32(tooLong, 0, static_cast<std::uint32_t>(tooLong.size() + 1));
  EXPECT_EQ(signerCommonName(tooLong), std::nullopt);
}

TEST(Signature, ACutOrDamagedTableGivesNoNameOrARealOne) {
  Bytes table = certificateTable(certificate(5, "Root", "Quorvane Test Signer"), 5, "Root");
  std::size_t whole = ByteView(table, "table").u32(0);  // without the padding after it
  for (std::size_t cut = 0; cut < whole; ++cut) {
    Bytes part(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(cut));
    // The stored length is made to agree with the cut. Otherwise that field alone could give the
    // damage away, and the lengths inside the DER would go untested. Below 4 bytes there is no
    // room for the field.
    if (part.size() >= 4) set32(part, 0, static_cast<std::uint32_t>(part.size()));
    EXPECT_EQ(signerCommonName(part), std::nullopt) << "cut at " << cut;
  }
  // Every byte changed in turn: whatever is read stays within the table.
  for (std::size_t at = 8; at < table.size(); ++at) {
    Bytes damaged = table;
    // Flipping all bits changes the byte whatever its value. The loop starts at 8, which leaves
    // the header intact.
    damaged[at] ^= 0xFF;
    std::optional<std::string> found = signerCommonName(damaged);
    if (found) {
      EXPECT_LE(found->size(), table.size()) << "byte " << at;
    }
  }
}

PackPlan planWith(const Bytes& jar) {
  auto load = [jar](const std::string&) -> LoadedFile { return {ByteSource(jar), ""}; };
  ReadResult read = readConfiguration("[application]\nmain_class = \"M\"\n[archive]\nfile = \"app.jar\"\n", "app.toml",
                                      load, test::defaultIcon());
  // ASSERT cannot be used in a function that returns a value, so a failed read is recorded here
  // and an empty plan returned.
  EXPECT_TRUE(read.plan.has_value());
  return read.plan.value_or(PackPlan{});
}

// What a signing tool does: zeros up to 8-byte alignment, the certificate
// table, its directory entry and the checksum set.
Bytes signedCopy(const Bytes& packed, const Bytes& table) {
  PeImage image = parsePeImage(packed, "app.exe");
  Bytes out = packed;
  padTo(out, kCertificateAlignment);
  // The entry takes out.size() between padding and table, as only then is it the table's offset.
  set32(out, certificateEntryOffset(image), static_cast<std::uint32_t>(out.size()));
  set32(out, certificateEntryOffset(image) + 4, static_cast<std::uint32_t>(table.size()));
  putBytes(out, table);
  set32(out, image.checksumOffset(), peChecksum(out, image.checksumOffset(), ByteSource()));
  return out;
}

TEST(Signature, ASignedLauncherInspectsToTheExecutableAsItWasBeforeSigning) {
  Bytes table = certificateTable(certificate(5, "Root", "Quorvane Test Signer"), 5, "Root");
  // Stubs of every length to 8 give every amount of padding before the
  // table; the archive ends in the zero bytes of its comment length.
  for (std::size_t stub = 0; stub < kCertificateAlignment; ++stub) {
    Bytes jar = test::tinyJar(stub);
    Bytes packed = packExecutable(test::builtInLauncher(), planWith(jar));
    PeImage exe = parsePeImage(signedCopy(packed, table), "app.exe");
    // The jar itself ends in zeros, so its end cannot be found by stripping them: the parser has
    // to tell the padding from the archive.
    EXPECT_EQ(exe.appended.readAll(1 << 20), jar) << "stub " << stub;
    EXPECT_EQ(exe.signature.size(), exe.signaturePadding + table.size());

    Inspection inspection = inspectExecutable(exe, "app", test::defaultIcon());
    EXPECT_TRUE(inspection.warnings.empty()) << inspection.warnings.front();
    ASSERT_EQ(inspection.notes.size(), 2u);
    EXPECT_NE(inspection.notes[0].find("by \"Quorvane Test Signer\"): signed, not verified"), std::string::npos)
        << inspection.notes[0];
    EXPECT_NE(inspection.notes[1].find("java -jar cannot read it"), std::string::npos) << inspection.notes[1];
    EXPECT_NE(inspection.notes[1].find("signature_space = " + std::to_string(table.size()) + " and sign again"),
              std::string::npos)
        << inspection.notes[1];
    auto load = [&inspection](const std::string& file) -> LoadedFile {
      for (const auto& [name, data] : inspection.files) {
        if (name == file) return {data, ""};
      }
      return {std::nullopt, "no such file"};
    };
    ReadResult again = readConfiguration(inspection.toml, "back.toml", load, test::defaultIcon());
    ASSERT_TRUE(again.plan.has_value());
    EXPECT_EQ(packExecutable(test::builtInLauncher(), *again.plan), packed) << "stub " << stub;
  }
}

TEST(Signature, ACertificateTableThatDoesNotEndTheFileIsNoSignature) {
  Bytes jar = test::tinyJar();
  Bytes packed = packExecutable(test::builtInLauncher(), planWith(jar));
  Bytes table = certificateTable({}, 1, "R");
  Bytes file = signedCopy(packed, table);
  file.push_back(0);  // appended after signing
  PeImage exe = parsePeImage(file, "app.exe");
  EXPECT_TRUE(exe.signature.empty());
  // As the table no longer reaches the file's end, everything after the image counts as appended:
  // archive, padding, table and the extra byte.
  EXPECT_EQ(exe.appended.size(), file.size() - exe.imageEnd);
  EXPECT_EQ(signatureNote(exe), std::nullopt);
}

}  // namespace
}  // namespace qpack
