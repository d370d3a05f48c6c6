#include "tools/rap_tree.h"

#include <cstring>
#include <set>
#include <string_view>

namespace kolvex::test {

const char* entryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kClass:
      return "class";
    case EntryKind::kValue:
      return "value";
    case EntryKind::kArray:
      return "array";
    case EntryKind::kAppend:
      return "array append";
    case EntryKind::kExternal:
      return "external class";
    case EntryKind::kDelete:
      return "delete";
  }
  return "?";
}

namespace {

// The codes, spelled out here again rather than taken from the decoder's
// headers: this reader is the check on the decoder.
constexpr uint8_t kEntryClass = 0;
constexpr uint8_t kEntryValue = 1;
constexpr uint8_t kEntryArray = 2;
constexpr uint8_t kEntryExternal = 3;
constexpr uint8_t kEntryDelete = 4;
constexpr uint8_t kEntryAppend = 5;

constexpr uint8_t kTypeString = 0;
constexpr uint8_t kTypeFloat = 1;
constexpr uint8_t kTypeInt32 = 2;
constexpr uint8_t kTypeArray = 3;  // array elements only
constexpr uint8_t kTypeText = 4;   // a string, written so by newer encoders
constexpr uint8_t kTypeInt64 = 6;

class TreeReader {
 public:
  TreeReader(std::span<const uint8_t> data, RapTree* tree, const RapTreeLimits& limits)
      : data_(data), tree_(tree), limits_(limits) {
    budget_ = limits.itemBase + limits.itemsPerByte * data.size();
  }

  bool read() {
    static const uint8_t kSignature[4] = {0x00, 'r', 'a', 'P'};
    static const uint8_t kArmaMark[8] = {0, 0, 0, 0, 8, 0, 0, 0};
    if (data_.size() < 16 || std::memcmp(data_.data(), kSignature, 4) != 0 ||
        std::memcmp(data_.data() + 4, kArmaMark, 8) != 0) {
      fault("header is not the ArmA form");
      return false;
    }
    tree_->armaHeader = true;
    pos_ = 12;
    uint32_t enumOffset = readU32("enum offset");
    // The table counts only when its offset lies inside the file; 0 means
    // the file has none.
    if (enumOffset != 0 && enumOffset < data_.size()) {
      tree_->hasEnumTable = true;
      pos_ = enumOffset;
      readEnums();
    }
    pos_ = 16;
    std::set<uint64_t> open{16};
    readBody(&tree_->rootBase, &tree_->root, 0, &open);
    return true;
  }

 private:
  void fault(const std::string& what) {
    tree_->faults.push_back(what + " at offset " + std::to_string(pos_));
  }

  bool atEnd() const { return pos_ >= data_.size(); }

  // One byte; the end of input reads as 0xFF, the code that no record has.
  uint8_t readByte() {
    if (atEnd()) return 0xFF;
    return data_[pos_++];
  }

  uint32_t readU32(const char* what) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) {
        fault(std::string("end of input in ") + what);
        return v;  // the missing bytes count as 0
      }
      v |= static_cast<uint32_t>(data_[pos_++]) << (8 * i);
    }
    return v;
  }

  int64_t readI64(const char* what) {
    uint64_t low = readU32(what);
    uint64_t high = readU32(what);
    return static_cast<int64_t>(low | high << 32);
  }

  float readF32(const char* what) {
    uint32_t bits = readU32(what);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // A string field: its bytes up to the terminating 0x00. A 0xFF byte, or
  // the end of input, also ends a field; no real text is expected to hold
  // either, so both count as faults.
  std::string readString(const char* what) {
    size_t start = pos_;
    while (!atEnd() && data_[pos_] != 0x00 && data_[pos_] != 0xFF) ++pos_;
    std::string text(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
    if (atEnd()) {
      fault(std::string("end of input in ") + what);
    } else {
      if (data_[pos_] == 0xFF) fault(std::string("byte 0xFF ends ") + what);
      ++pos_;
    }
    return text;
  }

  // A CompressedInt: the first byte counts whole; while a byte has bit 7
  // set, the k-th following byte bk adds (bk - 1) * k * 128 (not 128^k, and
  // bk not masked), modulo 2^32.
  int32_t readCount(const char* what) {
    uint8_t b = readByte();
    uint32_t v = b;
    for (uint32_t k = 1; b >= 0x80; ++k) {
      if (atEnd()) {
        fault(std::string("end of input in ") + what);
        break;
      }
      b = readByte();
      v += (static_cast<uint32_t>(b) - 1u) * k * 128u;
    }
    return static_cast<int32_t>(v);
  }

  // One more entry or element; false (with one fault) once the budget is
  // spent, which ends all reading.
  bool spend() {
    if (stopped_) return false;
    if (items_++ < budget_) return true;
    fault("item budget exhausted");
    stopped_ = true;
    return false;
  }

  void readEnums() {
    int32_t count = static_cast<int32_t>(readU32("enum count"));
    tree_->enumCount = count;
    for (int32_t i = 0; i < count; ++i) {
      if (atEnd()) {
        fault("end of input in enum table, " + std::to_string(count - i) + " constants missing");
        return;
      }
      if (!spend()) return;
      EnumConstant constant;
      constant.name = readString("enum name");
      constant.value = static_cast<int32_t>(readU32("enum value"));
      tree_->enums.push_back(std::move(constant));
    }
  }

  void readBody(std::string* base, std::vector<RapEntry>* entries, int depth,
                std::set<uint64_t>* open) {
    *base = readString("base name");
    int32_t count = readCount("entry count");
    for (int32_t i = 0; i < count; ++i) {
      if (!spend()) return;
      size_t entryAt = pos_;
      uint8_t type = readByte();
      RapEntry entry;
      switch (type) {
        case kEntryClass: {
          entry.kind = EntryKind::kClass;
          entry.name = readString("class name");
          uint32_t offset = readU32("body offset");
          size_t resume = pos_;
          if (depth + 1 > limits_.maxNesting) {
            fault("class " + entry.name + " nested too deeply");
          } else if (!open->insert(offset).second) {
            fault("class " + entry.name + " leads back to body " + std::to_string(offset));
          } else {
            pos_ = offset;
            readBody(&entry.base, &entry.body, depth + 1, open);
            open->erase(offset);
          }
          pos_ = resume;
          break;
        }
        case kEntryValue:
          entry.kind = EntryKind::kValue;
          readValue(&entry);
          break;
        case kEntryArray:
          entry.kind = EntryKind::kArray;
          entry.name = readString("array name");
          readArray(&entry.value, 0);
          break;
        case kEntryAppend:
          entry.kind = EntryKind::kAppend;
          readU32("append flags");  // 1 in every known file; not part of the text
          entry.name = readString("array name");
          readArray(&entry.value, 0);
          break;
        case kEntryExternal:
          entry.kind = EntryKind::kExternal;
          entry.name = readString("external class name");
          break;
        case kEntryDelete:
          entry.kind = EntryKind::kDelete;
          entry.name = readString("deleted class name");
          break;
        default: {
          // No layout: nothing after the code can be found, so the body ends.
          size_t here = pos_;
          pos_ = entryAt;
          fault("unknown entry type " + std::to_string(type));
          pos_ = here;
          return;
        }
      }
      entries->push_back(std::move(entry));
    }
  }

  void readValue(RapEntry* entry) {
    uint8_t type = readByte();
    entry->name = readString("value name");
    RapValue& value = entry->value;
    value.code = type;
    switch (type) {
      case kTypeString:
      case kTypeText:
        value.kind = RapValue::Kind::kString;
        value.text = readString("string value");
        break;
      case kTypeFloat:
        value.kind = RapValue::Kind::kFloat;
        value.floatValue = readF32("float value");
        break;
      case kTypeInt32:
        value.kind = RapValue::Kind::kInt32;
        value.int32Value = static_cast<int32_t>(readU32("int value"));
        break;
      case kTypeInt64:
        value.kind = RapValue::Kind::kInt64;
        value.int64Value = readI64("int64 value");
        break;
      default:
        value.kind = RapValue::Kind::kUnknown;
        fault("unknown value type " + std::to_string(type) + " of " + entry->name);
        break;
    }
  }

  void readArray(RapValue* array, int depth) {
    array->kind = RapValue::Kind::kArray;
    array->code = kTypeArray;
    int32_t count = readCount("element count");
    for (int32_t i = 0; i < count; ++i) {
      // At the end of input every further element would read as the code
      // 0xFF, with no data: one fault stands for all of them.
      if (atEnd()) {
        fault("end of input in array, " + std::to_string(count - i) + " elements missing");
        return;
      }
      if (!spend()) return;
      RapValue element;
      uint8_t type = readByte();
      element.code = type;
      switch (type) {
        case kTypeString:
        case kTypeText:
          element.kind = RapValue::Kind::kString;
          element.text = readString("string element");
          break;
        case kTypeFloat:
          element.kind = RapValue::Kind::kFloat;
          element.floatValue = readF32("float element");
          break;
        case kTypeInt32:
          element.kind = RapValue::Kind::kInt32;
          element.int32Value = static_cast<int32_t>(readU32("int element"));
          break;
        case kTypeInt64:
          element.kind = RapValue::Kind::kInt64;
          element.int64Value = readI64("int64 element");
          break;
        case kTypeArray:
          if (depth + 1 > limits_.maxNesting) {
            fault("array nested too deeply");
            stopped_ = true;  // its bytes cannot be skipped without reading them
            return;
          }
          readArray(&element, depth + 1);
          break;
        default:
          element.kind = RapValue::Kind::kUnknown;
          fault("unknown element type " + std::to_string(type));
          break;
      }
      array->elements.push_back(std::move(element));
    }
  }

  std::span<const uint8_t> data_;
  RapTree* tree_;
  RapTreeLimits limits_;
  size_t pos_ = 0;
  uint64_t items_ = 0;
  uint64_t budget_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool readRapTree(std::span<const uint8_t> data, RapTree* tree, const RapTreeLimits& limits) {
  *tree = RapTree();
  return TreeReader(data, tree, limits).read();
}

}  // namespace kolvex::test
