// [update]: the feed's address, its public key and how often the launcher
// looks, and the rules between them and [installer], whose name and version
// the feed names.
#include <cctype>

#include "configuration/reader.h"
#include "signing/update_signing.h"

namespace qpack::reading {

namespace {

constexpr const char* kHttps = "https://";
constexpr const char* kHttp = "http://";

// Takes one to three digits without a leading zero, so "0" and "255" pass, while "", "01" and
// "256" fail. The length limit comes first and keeps std::stoi within int's range.
bool isDecimalByte(const std::string& part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  for (char c : part) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return std::stoi(part) <= 255;
}

// 127.0.0.0/8, ::1 and localhost: addresses that never leave the machine.
bool isLoopback(const std::string& host) {
  // Only these exact spellings count: the comparison is case-sensitive, and the IPv6 form must
  // still have its brackets.
  if (host == "localhost" || host == "[::1]") return true;
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t dot = host.find('.');; dot = host.find('.', from)) {
    parts.push_back(host.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const std::string& part : parts) {
    if (!isDecimalByte(part)) return false;
  }
  return true;
}

// Passes names and dotted IPv4 addresses alike, since digits and dots are enough. Brackets and
// colons are not, so an IPv6 host gets through updateFeedFault only as isLoopback's "[::1]". The
// empty test must stay first, because front() and back() need a character.
bool isHostName(const std::string& host) {
  if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.') return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return host.find("..") == std::string::npos;
}

// A character a feed's path may hold as it is (RFC 3986's unreserved and
// sub-delimiters, ':', '@', '/' and the '%' of an escape).
bool isPathCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string("-._~!$&'()*+,;=:@/%").find(c) != std::string::npos;
}

}  // namespace

// Why url cannot be the feed's address, or "" when it can.
std::string updateFeedFault(const std::string& url) {
  // rfind with position 0 can match only at the start, which makes this a prefix test; the scheme
  // must be in lower case.
  const bool secure = url.rfind(kHttps, 0) == 0;
  const bool plain = url.rfind(kHttp, 0) == 0;
  if (!secure && !plain) return "is not an https:// address";
  // Searching from behind the scheme keeps its own two slashes from being taken for the start of
  // the path.
  const std::size_t start = std::string(secure ? kHttps : kHttp).size();
  const std::size_t slash = url.find('/', start);
  if (slash == std::string::npos) return "names no file on the server (like https://example.com/app/feed.json)";
  std::string authority = url.substr(start, slash - start);
  if (authority.find('@') != std::string::npos) return "carries a user name or password, which a feed must not";
  std::string host = authority;
  const std::size_t colon = authority.rfind(':');
  // A ']' after the last colon means that the colon belongs to a bracketed IPv6 address and not to
  // a port. "[::1]" therefore stays whole, while "[::1]:8080" splits into host "[::1]" and port
  // "8080".
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    std::string port = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    // An empty port ("host:") and a leading zero, so port 0 too, are refused here. Five digits at
    // most keep the std::stoi below from overflowing; it runs only once all characters are known
    // to be digits.
    bool digits = !port.empty() && port.size() <= 5 && port[0] != '0';
    for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits || std::stoi(port) > 65535) return "has a port that is not a number from 1 to 65535";
  }
  if (!isLoopback(host) && !isHostName(host)) return "has a host that is no name or IPv4 address";
  if (plain && !isLoopback(host)) {
    return "is an http:// address to another machine: the feed must come by https://, http:// only from this "
           "machine's loopback address (tests)";
  }
  // The path keeps its leading slash, so it is never empty and back() below is valid.
  const std::string path = url.substr(slash);
  for (char c : path) {
    if (c == '?' || c == '#') return "has a query or fragment (? or #): the packages lie beside the feed's file";
    if (!isPathCharacter(c)) return "contains a character an address must escape (as %XX)";
  }
  if (path.back() == '/') return "ends with '/': it names the feed's file itself (like .../feed.json)";
  return "";
}

// Stores the address only after updateFeedFault returns "". Its answers are sentence ends without
// a subject, which is why the quoted address goes in front of them.
void Reader::readUpdateFeed(const Setting& s, const std::string& setting, const toml::node& node) {
  std::optional<std::string> value = text(node, setting, "an https:// address");
  if (!value || !fits(node, setting, *value, s.buffer())) return;
  if (std::string fault = updateFeedFault(*value); !fault.empty()) {
    fail(node, setting, inQuotes(display(*value)) + " " + fault);
    return;
  }
  store(s, *value);
}

void Reader::readUpdatePublicKey(const Setting& s, const std::string& setting, const toml::node& node) {
  std::optional<std::string> value = text(node, setting, "the public_key line quorvane-pack --new-update-key prints");
  if (!value) return;
  unsigned char point[kPublicPointSize];
  // The size test runs before decodePublicPoint sees the text: base64 of 65 bytes takes 88
  // characters, well below twice the point's size. The point is looked at only if decoding
  // succeeded, as the array is uninitialized until then.
  const bool decoded = value->size() < std::size_t{2} * kPublicPointSize && decodePublicPoint(value->c_str(), point);
  if (!decoded || !validPublicPoint(Bytes(point, point + kPublicPointSize))) {
    fail(node, setting,
         "is not a P-256 public key (base64 of its 65-byte uncompressed point, as quorvane-pack --new-update-key "
         "prints it)");
    return;
  }
  store(s, *value);
}

void Reader::readUpdateCheck(const Setting& s, const std::string& setting, const toml::node& node) {
  std::string chosen;
  // A choice that was not filled in stores nothing.
  readChoice(setting, node, {"daily", "every_start"}, chosen);
  if (!chosen.empty()) store(s, chosen);
}

// [update] needs its feed and key, and [installer]'s name and version, which
// the feed names and the launcher compares; the launcher learns them, and
// that it is a folder installation until an MSI's packing says otherwise.
void Reader::finishUpdate() {
  // Runs on what the readers have gathered, so [update] and [installer] must both have been read
  // by then. Without an [update] table it leaves the plan untouched.
  auto line = tableLines_.find("update");
  if (line == tableLines_.end()) return;
  bool complete = true;
  // Faults do not end the checks: complete only remembers them, so one run reports a missing feed,
  // a missing key and an unfit installer together.
  for (const char* key : {"feed", "public_key"}) {
    if (lineOf("update", key) == 0) {
      fail(line->second, std::string("update.") + key, "is needed with [update]");
      complete = false;
    }
  }
  const std::optional<InstallerPlan>& installer = plan_.installer;
  if (!installer || installer->name.empty() || !installer->version) {
    fail(line->second, "update",
         "needs [installer] with its name and version (or a [version] table's product version): the feed names "
         "them, and the launcher takes an update for its own application and a newer version only");
    // The size is counted in bytes, not characters, and must stay below kFeedNameSize.
    complete = false;
  } else if (installer->name.find_first_of("\"\\") != std::string::npos || installer->name.size() >= kFeedNameSize) {
    fail(line->second, "update",
         "writes installer.name into the feed as it is: the name must not contain '\"' or '\\', and holds at "
         "most " +
             std::to_string(kFeedNameSize - 1) + " bytes");
    complete = false;
  }
  if (!complete) return;
  // try_emplace keeps a value that readUpdateCheck stored and fills in "daily" only when there is
  // none. The three assignments after it overwrite whatever was there.
  plan_.config.try_emplace(CFG_UPDATE_CHECK, "daily");
  plan_.config[CFG_UPDATE_INSTALL] = "folder";
  plan_.config[CFG_UPDATE_APPLICATION] = installer->name;
  plan_.config[CFG_UPDATE_VERSION] = installer->version->text();
}

}  // namespace qpack::reading
