// The MSI database's layout, as Windows Installer and msitools write it:
// - each table is a stream of the root storage whose name is the table's in
//   a compact encoding (below), its cells stored column by column: all rows
//   of the first column, then all of the second, ...;
// - a string cell holds an index into the string pool, 2 bytes wide or 3
//   when the pool's header says so; an integer cell 2 or 4 bytes, biased by
//   0x8000 or 0x80000000; index 0 and integer 0 are null;
// - the pool: _StringPool holds a header (code page, the 3-byte flag) and a
//   (length, reference count) pair per string, _StringData their bytes one
//   after the other; a string of 64 KB or more has length 0 and a nonzero
//   count, and the pair after it is its 32-bit length;
// - _Tables lists the tables' names, _Columns each column's table, number,
//   name and type.
#include "installer/msi_reader.h"

#include <algorithm>
#include <optional>
#include <set>

#include "installer/compound_file.h"
#include "text/codepage.h"

namespace qpack {
namespace {

constexpr char16_t kTableStreamPrefix = 0x4840;
constexpr char16_t kEncodedPair = 0x3800;    // + first + 64 * second character's index
constexpr char16_t kEncodedSingle = 0x4800;  // + the character's index
constexpr std::uint32_t kThreeByteStrings = 0x80000000u;
constexpr std::uint16_t kColumnString = 0x0800;
constexpr std::uint16_t kColumnWidthMask = 0x00FF;
constexpr std::size_t kMostColumns = 32;  // Windows Installer's limit per table
constexpr std::uint32_t kCodePageNeutral = 0, kCodePageWindows1252 = 1252, kCodePageUtf8 = 65001;

// The characters a stream name packs into 6 bits each: 0-9, A-Z, a-z, '.', '_'.
int packedIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '.') return 62;
  if (c == '_') return 63;
  return -1;
}

// A table's stream name: two packable characters to one UTF-16 unit, a
// last lone one to a unit of its own, any other character as it is.
std::u16string tableStreamName(const std::string& table) {
  std::u16string name(1, kTableStreamPrefix);
  for (std::size_t i = 0; i < table.size();) {
    int first = packedIndex(table[i]);
    int second = i + 1 < table.size() ? packedIndex(table[i + 1]) : -1;
    if (first < 0) {
      name.push_back(static_cast<char16_t>(static_cast<unsigned char>(table[i])));
      i += 1;
    } else if (second < 0) {
      name.push_back(static_cast<char16_t>(kEncodedSingle + first));
      i += 1;
    } else {
      name.push_back(static_cast<char16_t>(kEncodedPair + first + (second << 6)));
      i += 2;
    }
  }
  return name;
}

class Database {
 public:
  explicit Database(const ByteSource& msi) : msi_(msi), file_(msi) {
    const std::vector<std::string> tables = {"_StringPool", "_StringData", "_Tables", "_Columns", "Property"};
    std::vector<StreamName> names;
    names.reserve(tables.size());
    for (const std::string& table : tables) names.push_back({tableStreamName(table), table});
    std::vector<std::optional<CompoundStream>> found = file_.findStreams(names);
    if (!found[0] || !found[1]) throw fault("has no string pool: it is no Windows Installer database");
    readStringPool(file_.read(*found[0], msi.size(), "its string pool (_StringPool)"),
                   file_.read(*found[1], msi.size(), "its strings (_StringData)"));
    if (!found[2] || !found[3]) throw fault("has no list of tables or of their columns (_Tables, _Columns)");
    tables_ = file_.read(*found[2], msi.size(), "its list of tables (_Tables)");
    columns_ = file_.read(*found[3], msi.size(), "its list of columns (_Columns)");
    property_ = found[4];
  }

  std::vector<MsiProperty> properties() {
    if (!hasTable("Property")) throw fault("has no Property table");
    std::vector<Column> columns = columnsOf("Property");
    auto index = [&](const char* name) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name && (columns[i].type & kColumnString) != 0) return i;
      }
      throw fault(std::string("its Property table has no text column ") + name);
    };
    const std::size_t nameColumn = index("Property"), valueColumn = index("Value");
    std::vector<MsiProperty> rows;
    if (!property_) return rows;  // a table without rows has no stream
    Bytes table = file_.read(*property_, msi_.size(), "its Property table");
    std::size_t rowSize = 0;
    for (const Column& column : columns) rowSize += widthOf(column.type);
    if (table.size() % rowSize != 0) throw fault("its Property table's size is no multiple of its rows' size");
    const std::size_t rowCount = table.size() / rowSize;
    auto columnStart = [&](std::size_t column) {
      std::size_t start = 0;
      for (std::size_t i = 0; i < column; ++i) start += rowCount * widthOf(columns[i].type);
      return start;
    };
    const std::size_t names = columnStart(nameColumn), values = columnStart(valueColumn);
    std::set<std::string> seen;
    for (std::size_t row = 0; row < rowCount; ++row) {
      std::optional<std::string> name = stringAt(table, names + row * stringWidth_);
      if (!name || name->empty()) throw fault("its Property table holds a property without a name");
      MsiProperty property{text(*name), text(stringAt(table, values + row * stringWidth_).value_or(""))};
      if (!seen.insert(property.name).second) {
        throw fault("its Property table holds " + printable(property.name, Unprintable::Escaped) +
                    " twice, and Windows Installer would take one of them");
      }
      rows.push_back(std::move(property));
    }
    return rows;
  }

 private:
  struct Column {
    std::string name;  // as stored (an identifier)
    std::uint16_t type = 0;
  };

  FormatError fault(const std::string& text) const { return FormatError(msi_.what() + ": " + text); }

  void readStringPool(const Bytes& pool, Bytes data) {
    if (pool.size() < 4 || pool.size() % 4 != 0) throw fault("its string pool (_StringPool) is broken");
    ByteView view(pool, msi_.what());
    const std::uint32_t header = view.u32(0);
    codePage_ = header & ~kThreeByteStrings;
    stringWidth_ = (header & kThreeByteStrings) != 0 ? 3 : 2;
    std::uint64_t at = 0;
    for (std::size_t slot = 4; slot < pool.size(); slot += 4) {
      std::uint64_t length = view.u16(slot);
      if (length == 0 && view.u16(slot + 2) != 0) {
        slot += 4;
        if (slot >= pool.size()) throw fault("its string pool (_StringPool) ends within a long string's entry");
        length = view.u32(slot);
      }
      if (length > data.size() - at)
        throw fault("its string pool names more bytes than its strings (_StringData) hold");
      strings_.push_back({at, static_cast<std::size_t>(length)});
      at += length;
    }
    data_ = std::move(data);
  }

  // The string a cell at offset of table names; nothing for null (0).
  std::optional<std::string> stringAt(const Bytes& table, std::size_t offset) const {
    ByteView view(table, msi_.what());
    std::uint32_t ref =
        stringWidth_ == 3 ? view.u16(offset) | (std::uint32_t{view.u8(offset + 2)} << 16) : view.u16(offset);
    if (ref == 0) return std::nullopt;
    if (ref > strings_.size()) {
      throw fault("a table names string " + std::to_string(ref) + ", and its pool holds " +
                  std::to_string(strings_.size()));
    }
    const auto& [start, length] = strings_[ref - 1];
    return std::string(data_.begin() + static_cast<std::ptrdiff_t>(start),
                       data_.begin() + static_cast<std::ptrdiff_t>(start + length));
  }

  // A stored text as UTF-8, from the database's code page.
  std::string text(const std::string& stored) const {
    if (codePage_ == kCodePageNeutral || codePage_ == kCodePageWindows1252) return cp1252ToUtf8(stored);
    if (codePage_ == kCodePageUtf8) {
      if (!isUtf8(stored)) throw fault("a text of its database, whose code page is UTF-8, is no UTF-8");
      return stored;
    }
    if (std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      throw fault("its texts are in code page " + std::to_string(codePage_) +
                  ", which this tool does not read (only Windows-1252 and UTF-8)");
    }
    return stored;
  }

  std::size_t widthOf(std::uint16_t type) const {
    if ((type & kColumnString) != 0) return stringWidth_;
    return (type & kColumnWidthMask) == 4 ? 4 : 2;
  }

  bool hasTable(const std::string& name) const {
    if (tables_.size() % stringWidth_ != 0) throw fault("its list of tables (_Tables) is broken");
    for (std::size_t at = 0; at < tables_.size(); at += stringWidth_) {
      if (stringAt(tables_, at) == name) return true;
    }
    return false;
  }

  // The table's columns in their order, from _Columns: its table, number,
  // name and type columns, (string, i2, string, i2).
  std::vector<Column> columnsOf(const std::string& table) const {
    const std::size_t rowSize = 2 * stringWidth_ + 4;
    if (columns_.size() % rowSize != 0) throw fault("its list of columns (_Columns) is broken");
    const std::size_t rows = columns_.size() / rowSize;
    ByteView view(columns_, msi_.what());
    std::vector<std::optional<Column>> found;
    for (std::size_t row = 0; row < rows; ++row) {
      if (stringAt(columns_, row * stringWidth_) != table) continue;
      std::uint16_t number = view.u16(rows * stringWidth_ + 2 * row) ^ 0x8000;
      std::optional<std::string> name = stringAt(columns_, rows * (stringWidth_ + 2) + row * stringWidth_);
      std::uint16_t type = view.u16(rows * (2 * stringWidth_ + 2) + 2 * row) ^ 0x8000;
      if (number == 0 || number > kMostColumns || !name) throw fault("its " + table + " table has a broken column");
      if (found.size() < number) found.resize(number);
      if (found[number - 1]) throw fault("its " + table + " table has two columns numbered " + std::to_string(number));
      found[number - 1] = Column{*name, type};
    }
    std::vector<Column> columns;
    for (const std::optional<Column>& column : found) {
      if (!column) throw fault("its " + table + " table lacks a column of its numbers");
      columns.push_back(*column);
    }
    if (columns.empty()) throw fault("its " + table + " table has no columns");
    return columns;
  }

  const ByteSource& msi_;
  CompoundFile file_;
  std::uint32_t codePage_ = 0;
  std::size_t stringWidth_ = 2;
  Bytes data_;
  std::vector<std::pair<std::uint64_t, std::size_t>> strings_;  // each string's place in data_, by index - 1
  Bytes tables_;
  Bytes columns_;
  std::optional<CompoundStream> property_;
};

}  // namespace

std::vector<MsiProperty> readMsiProperties(const ByteSource& msi) { return Database(msi).properties(); }

}  // namespace qpack
