#include "image/version_info.h"

#include "text/codepage.h"

namespace qpack {
namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::uint32_t kFileFlagsMask = 0x3F;         // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kFileOsNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32
constexpr std::uint32_t kFileTypeApp = 1;              // VFT_APP
constexpr std::size_t kFixedSize = 52;
constexpr std::uint16_t kBinary = 0, kText = 1;
constexpr std::size_t kMaxBlockSize = 0xFFFF;  // wLength is 16 bits

// Widens byte by byte without decoding, so the text has to be ASCII. Values, which may hold other
// characters, go through utf8ToUtf16 instead.
std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One node: wLength, wValueLength, wType, the key with its NUL, padding to
// 4, the value, and each child on a 4-byte boundary. The length covers the
// node up to the end of its last child, without padding after it.
Bytes versionNode(const std::u16string& key, std::uint16_t type, const Bytes& value, std::uint16_t valueLength,
                  const std::vector<Bytes>& children) {
  Bytes out;
  // Holds the place of wLength, which is filled in once the children are in.
  put16(out, 0);
  put16(out, valueLength);
  put16(out, type);
  for (char16_t c : key) put16(out, c);
  put16(out, 0);
  padTo(out, 4);
  putBytes(out, value);
  for (const Bytes& child : children) {
    // Padding counts from this node's own start. It still holds in the finished block because
    // every node is itself placed on a 4-byte boundary of its parent.
    padTo(out, 4);
    putBytes(out, child);
  }
  // Checked before the cast below, which would otherwise cut the length to its low 16 bits.
  if (out.size() > kMaxBlockSize) throw FormatError("the version information is longer than 65535 bytes");
  set16(out, 0, static_cast<std::uint16_t>(out.size()));
  return out;
}

Bytes fixedFileInfo(const VersionInfo& info) {
  auto high = [](const VersionNumber& v) { return static_cast<std::uint32_t>(v[0]) << 16 | v[1]; };
  auto low = [](const VersionNumber& v) { return static_cast<std::uint32_t>(v[2]) << 16 | v[3]; };
  Bytes out;
  put32(out, kFixedSignature);
  put32(out, kFixedStructVersion);
  put32(out, high(info.fileVersion));
  put32(out, low(info.fileVersion));
  put32(out, high(info.productVersion));
  put32(out, low(info.productVersion));
  put32(out, kFileFlagsMask);
  put32(out, 0);  // file flags
  put32(out, kFileOsNtWindows32);
  put32(out, kFileTypeApp);
  put32(out, 0);  // subtype
  put32(out, 0);  // date, high: none, so that the output is reproducible
  put32(out, 0);  // date, low
  return out;
}

// A parsed header. Both end and valueStart are offsets from the start of the whole block, not of
// the node. In a node without a value, valueStart can lie past end: a one-letter key ends at byte
// 10 and aligns to 12.
struct Node {
  std::size_t end;
  std::uint16_t valueLength;
  std::uint16_t type;
  std::u16string key;
  std::size_t valueStart;
};

Node readNode(const ByteView& view, std::size_t start, std::size_t limit) {
  Node node{0, view.u16(start + 2), view.u16(start + 4), {}, 0};
  std::size_t length = view.u16(start);
  // The minimum of 6 also makes children advance with every node, so its loop ends.
  if (length < 6 || start + length > limit) throw FormatError("version block: a node overruns its parent");
  node.end = start + length;
  std::size_t at = start + 6;
  for (;;) {
    if (at + 2 > node.end) throw FormatError("version block: a key without its end");
    char16_t c = view.u16(at);
    at += 2;
    if (c == 0) break;
    node.key += c;
  }
  node.valueStart = alignUp(at, 4);
  return node;
}

// The children of a node start after its value, each on a 4-byte boundary.
std::vector<Node> children(const ByteView& view, const Node& parent, std::size_t valueBytes) {
  std::vector<Node> out;
  std::size_t at = alignUp(parent.valueStart + valueBytes, 4);
  // Fewer than 6 bytes cannot hold a node header, so a short remainder is ignored.
  while (at + 6 <= parent.end) {
    Node child = readNode(view, at, parent.end);
    out.push_back(child);
    at = alignUp(child.end, 4);
  }
  return out;
}

VersionNumber numberAt(const ByteView& view, std::size_t at) {
  std::uint32_t high = view.u32(at), low = view.u32(at + 4);
  return {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
          static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
}

}  // namespace

Bytes versionResource(const VersionInfo& info) {
  std::vector<Bytes> strings;
  for (const auto& [key, value] : info.strings) {
    std::optional<std::u16string> text = utf8ToUtf16(value);
    if (!text) throw FormatError("version string " + key + ": not UTF-8");
    Bytes data;
    for (char16_t c : *text) put16(data, c);
    // For key "A" and value "1", the header and key take 10 bytes, padding brings them to 12 and
    // the value ends at 16: wLength is 16, wValueLength 2. A text too long for the 16-bit count
    // also exceeds the node limit, so versionNode throws.
    put16(data, 0);
    // The value length of a text counts its characters with the NUL.
    strings.push_back(versionNode(ascii16(key), kText, data, static_cast<std::uint16_t>(text->size() + 1), {}));
  }
  Bytes table = versionNode(ascii16(info.tableKey), kText, {}, 0, strings);
  Bytes stringInfo = versionNode(u"StringFileInfo", kText, {}, 0, {table});
  Bytes translation;
  put16(translation, info.translationLanguage);
  put16(translation, info.translationCodePage);
  Bytes var = versionNode(u"Translation", kBinary, translation, 4, {});
  Bytes varInfo = versionNode(u"VarFileInfo", kText, {}, 0, {var});
  return versionNode(u"VS_VERSION_INFO", kBinary, fixedFileInfo(info), kFixedSize, {stringInfo, varInfo});
}

VersionInfo parseVersionResource(const Bytes& data) {
  ByteView view(data, "version block");
  Node root = readNode(view, 0, data.size());
  if (root.key != u"VS_VERSION_INFO" || root.valueLength != kFixedSize ||
      view.u32(root.valueStart) != kFixedSignature) {
    throw FormatError("version block: no VS_VERSION_INFO with its fixed part");
  }
  VersionInfo info;
  // The file version follows the signature and structure version, 4 bytes each; the product
  // version comes 8 bytes later.
  info.fileVersion = numberAt(view, root.valueStart + 8);
  info.productVersion = numberAt(view, root.valueStart + 16);
  bool haveTable = false;
  for (const Node& block : children(view, root, kFixedSize)) {
    if (block.key == u"StringFileInfo") {
      for (const Node& table : children(view, block, 0)) {
        // Only the first string table is kept, even across several StringFileInfo blocks, so
        // strings of different tables never mix.
        if (haveTable) break;
        haveTable = true;
        info.tableKey = utf16ToUtf8(table.key);
        for (const Node& entry : children(view, table, 0)) {
          std::u16string value;
          // Stops at the NUL or the node's end without consulting valueLength, so a value without
          // a NUL is read too.
          for (std::size_t at = entry.valueStart; at + 2 <= entry.end; at += 2) {
            char16_t c = view.u16(at);
            if (c == 0) break;
            value += c;
          }
          info.strings.emplace_back(utf16ToUtf8(entry.key), utf16ToUtf8(value));
        }
      }
    } else if (block.key == u"VarFileInfo") {
      for (const Node& var : children(view, block, 0)) {
        // Takes the first language and code page pair; a later Translation node replaces an
        // earlier one.
        if (var.key == u"Translation" && var.valueLength >= 4) {
          info.translationLanguage = view.u16(var.valueStart);
          info.translationCodePage = view.u16(var.valueStart + 2);
        }
      }
    }
  }
  return info;
}

// Accepts one to four parts and leaves missing ones zero: "1.2" gives 1.2.0.0. On failure out
// stays untouched.
bool parseVersionNumber(const std::string& text, VersionNumber* out) {
  VersionNumber number{};
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  // Runs one step past the text so that its end closes the last part just as a dot does.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part == 4) return false;
      number[part++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++digits;
      if (value > 0xFFFF) return false;
    } else {
      return false;
    }
  }
  *out = number;
  return true;
}

// Reads the leading number and ignores the rest: "1.2-beta" gives 1.2.0.0. Without a trailing
// part, end is npos and substr takes the whole text; an empty text is then refused by
// parseVersionNumber.
bool parseVersionText(const std::string& text, VersionNumber* out) {
  std::size_t end = text.find_first_not_of("0123456789.");
  if (end == 0) return false;
  std::string number = text.substr(0, end);
  // "2.0.-x": the dot belongs to the number, which then ends in no digit.
  return parseVersionNumber(number, out);
}

std::string versionNumberText(const VersionNumber& number) {
  return std::to_string(number[0]) + "." + std::to_string(number[1]) + "." + std::to_string(number[2]) + "." +
         std::to_string(number[3]);
}

}  // namespace qpack
