#include "tools/rap_encoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <type_traits>

namespace kolvex::test {

// The second byte needs no masking: the limit of 16384 keeps it below 128, so it never signals a
// third byte. For example, 300 gives 0xAC 0x02, read back as 172 + (2 - 1) * 128 = 300.
Bytes compressedInt(int32_t value) {
  if (value < 0 || value >= 16384) throw std::invalid_argument("compressedInt out of range");
  if (value < 128) return {static_cast<uint8_t>(value)};
  // Two bytes: b0 = 128 + low 7 bits, b1 = the rest.
  return {static_cast<uint8_t>(0x80 | (value & 0x7F)), static_cast<uint8_t>(value >> 7)};
}

// Defined here because Element is still incomplete where the header declares Array.
Array::Array(std::initializer_list<Element> list) : elements(list) {}

// Least significant byte first, whatever the byte order of the host.
void appendU32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The terminator is the sole end mark, so a NUL inside the text would make a reader stop early and
// take the rest for the next field.
void appendString(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

Bytes floatBytes(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes out;
  appendU32(&out, bits);
  return out;
}

// Twelve fixed bytes plus the offset make 16, the position where encode() starts placing bodies.
Bytes armaHeader(uint32_t enumOffset) {
  Bytes out = {0x00, 'r', 'a', 'P', 0, 0, 0, 0, 8, 0, 0, 0};
  appendU32(&out, enumOffset);
  return out;
}

namespace {
Entry makeEntry(Entry::Kind kind, const std::string& name) {
  Entry e;
  e.kind = kind;
  e.name = name;
  return e;
}
}  // namespace

ClassBody& ClassBody::addClass(const std::string& name, const std::string& base) {
  // The pool holds pointers, so references returned earlier stay valid as it grows.
  pool_->push_back(std::make_unique<ClassBody>(base));
  ClassBody& body = *pool_->back();
  // Passing the pool on lets the new body take nested classes itself; a ClassBody made outside a
  // RapFile has a null pool and must not call addClass.
  body.pool_ = pool_;
  classEntry(name, body);
  return body;
}

void ClassBody::classEntry(const std::string& name, ClassBody& body) {
  Entry e = makeEntry(Entry::kClass, name);
  // Just the address is kept, so the body must outlive the last encode().
  e.body = &body;
  entries_.push_back(std::move(e));
}

void ClassBody::classAt(const std::string& name, uint32_t offset) {
  Entry e = makeEntry(Entry::kClass, name);
  // The body pointer stays null, so encode() finds nothing to place for this entry.
  e.bodyOffset = offset;
  entries_.push_back(std::move(e));
}

void ClassBody::value(const std::string& name, int32_t v) {
  Entry e = makeEntry(Entry::kValueInt, name);
  e.intValue = v;
  entries_.push_back(std::move(e));
}

void ClassBody::value(const std::string& name, float v) {
  Entry e = makeEntry(Entry::kValueFloat, name);
  e.floatValue = v;
  entries_.push_back(std::move(e));
}

void ClassBody::value(const std::string& name, const char* v) { value(name, std::string(v)); }

void ClassBody::value(const std::string& name, const std::string& v) {
  Entry e = makeEntry(Entry::kValueString, name);
  e.text = v;
  entries_.push_back(std::move(e));
}

void ClassBody::valueText(const std::string& name, const std::string& v) {
  Entry e = makeEntry(Entry::kValueText, name);
  e.text = v;
  entries_.push_back(std::move(e));
}

void ClassBody::valueInt64(const std::string& name, int64_t v) {
  Entry e = makeEntry(Entry::kValueInt64, name);
  e.intValue = v;
  entries_.push_back(std::move(e));
}

void ClassBody::array(const std::string& name, Array elements) {
  Entry e = makeEntry(Entry::kArray, name);
  e.array = std::move(elements);
  entries_.push_back(std::move(e));
}

void ClassBody::append(const std::string& name, Array elements, int32_t flags) {
  Entry e = makeEntry(Entry::kAppend, name);
  e.array = std::move(elements);
  e.flags = flags;
  entries_.push_back(std::move(e));
}

void ClassBody::external(const std::string& name) {
  entries_.push_back(makeEntry(Entry::kExternal, name));
}

void ClassBody::remove(const std::string& name) {
  entries_.push_back(makeEntry(Entry::kDelete, name));
}

void ClassBody::raw(Bytes bytes) {
  Entry e = makeEntry(Entry::kRaw, "");
  e.raw = std::move(bytes);
  entries_.push_back(std::move(e));
}

RapFile::RapFile() {
  pool_.push_back(std::make_unique<ClassBody>());
  root_ = pool_.back().get();
  // Bodies keep the address of this member, so the RapFile must stay where it is while classes are
  // being added.
  root_->pool_ = &pool_;
}

void RapFile::addEnum(const std::string& name, int32_t value) {
  enums_.emplace_back(name, value);
  enumTable_ = true;
}

namespace {

void encodeArray(const Array& array, Bytes* out) {
  // A raw count changes the count alone; the elements below are still written, so the two can
  // disagree on purpose.
  if (array.rawCount) {
    out->insert(out->end(), array.rawCount->begin(), array.rawCount->end());
  } else {
    Bytes count = compressedInt(static_cast<int32_t>(array.elements.size()));
    out->insert(out->end(), count.begin(), count.end());
  }
  for (const Element& element : array.elements) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) {
            out->push_back(2);
            appendU32(out, static_cast<uint32_t>(v));
          } else if constexpr (std::is_same_v<T, float>) {
            out->push_back(1);
            Bytes b = floatBytes(v);
            out->insert(out->end(), b.begin(), b.end());
          } else if constexpr (std::is_same_v<T, std::string>) {
            out->push_back(0);
            appendString(out, v);
          } else if constexpr (std::is_same_v<T, Text>) {
            out->push_back(4);
            appendString(out, v.text);
          } else if constexpr (std::is_same_v<T, Int64>) {
            out->push_back(6);
            // Low half first; the cast to unsigned keeps the sign bit from being smeared by the
            // shift.
            appendU32(out, static_cast<uint32_t>(static_cast<uint64_t>(v.value)));
            appendU32(out, static_cast<uint32_t>(static_cast<uint64_t>(v.value) >> 32));
          } else if constexpr (std::is_same_v<T, Array>) {
            out->push_back(3);
            encodeArray(v, out);
          } else {
            // RawElement brings its own type byte, so none is pushed here.
            out->insert(out->end(), v.bytes.begin(), v.bytes.end());
          }
        },
        element.value);
  }
}

// Encodes one body; class entries get their offsets from `offsets`.
Bytes encodeBody(const ClassBody& body, const std::map<const ClassBody*, uint32_t>& offsets) {
  Bytes out;
  appendString(&out, body.base());
  if (body.rawCount()) {
    out.insert(out.end(), body.rawCount()->begin(), body.rawCount()->end());
  } else {
    Bytes count = compressedInt(static_cast<int32_t>(body.entries().size()));
    out.insert(out.end(), count.begin(), count.end());
  }
  for (const Entry& e : body.entries()) {
    switch (e.kind) {
      case Entry::kClass: {
        out.push_back(0);
        appendString(&out, e.name);
        uint32_t offset = 0;
        if (e.bodyOffset) {
          offset = *e.bodyOffset;
        } else {
          // While encode() is still measuring, bodies not yet placed give 0 here; the field takes
          // four bytes either way.
          auto it = offsets.find(e.body);
          if (it != offsets.end()) offset = it->second;
        }
        appendU32(&out, offset);
        break;
      }
      case Entry::kValueString:
      case Entry::kValueText:
        out.push_back(1);
        out.push_back(e.kind == Entry::kValueString ? 0 : 4);
        appendString(&out, e.name);
        appendString(&out, e.text);
        break;
      case Entry::kValueFloat: {
        out.push_back(1);
        out.push_back(1);
        appendString(&out, e.name);
        Bytes b = floatBytes(e.floatValue);
        out.insert(out.end(), b.begin(), b.end());
        break;
      }
      case Entry::kValueInt:
        out.push_back(1);
        out.push_back(2);
        appendString(&out, e.name);
        appendU32(&out, static_cast<uint32_t>(e.intValue));
        break;
      case Entry::kValueInt64:
        out.push_back(1);
        out.push_back(6);
        appendString(&out, e.name);
        appendU32(&out, static_cast<uint32_t>(static_cast<uint64_t>(e.intValue)));
        appendU32(&out, static_cast<uint32_t>(static_cast<uint64_t>(e.intValue) >> 32));
        break;
      case Entry::kArray:
        out.push_back(2);
        appendString(&out, e.name);
        encodeArray(e.array, &out);
        break;
      case Entry::kAppend:
        out.push_back(5);
        // Unlike the other named entries, an append puts its flags before the name.
        appendU32(&out, static_cast<uint32_t>(e.flags));
        appendString(&out, e.name);
        encodeArray(e.array, &out);
        break;
      case Entry::kExternal:
        out.push_back(3);
        appendString(&out, e.name);
        break;
      case Entry::kDelete:
        out.push_back(4);
        appendString(&out, e.name);
        break;
      case Entry::kRaw:
        out.insert(out.end(), e.raw.begin(), e.raw.end());
        break;
    }
  }
  return out;
}

}  // namespace

Bytes RapFile::encode() const {
  // Every body reachable from the root, each once, breadth first or depth
  // first (a body's entries in their order, each new body followed by the
  // ones below it).
  std::vector<const ClassBody*> order{root_};
  std::map<const ClassBody*, uint32_t> offsets{{root_, 0}};
  if (depthFirst_) {
    order.clear();
    std::vector<const ClassBody*> stack{root_};
    while (!stack.empty()) {
      const ClassBody* body = stack.back();
      stack.pop_back();
      order.push_back(body);
      const auto& entries = body->entries();
      for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->kind == Entry::kClass && e->body != nullptr && offsets.emplace(e->body, 0).second) {
          stack.push_back(e->body);
        }
      }
    }
  }
  for (size_t i = 0; i < order.size() && !depthFirst_; ++i) {
    for (const Entry& e : order[i]->entries()) {
      if (e.kind == Entry::kClass && e.body != nullptr && offsets.emplace(e.body, 0).second) {
        order.push_back(e.body);
      }
    }
  }
  if (reverseBodies_ && order.size() > 2) {
    std::reverse(order.begin() + 1, order.end());
  }
  // Body sizes do not depend on the offsets, so one pass places them all.
  uint32_t at = 16;
  for (const ClassBody* body : order) {
    offsets[body] = at;
    at += static_cast<uint32_t>(encodeBody(*body, offsets).size());
  }
  Bytes table;
  if (rawEnumTable_) {
    table = *rawEnumTable_;
  } else if (enumTable_) {
    appendU32(&table, static_cast<uint32_t>(enums_.size()));
    for (const auto& [name, value] : enums_) {
      appendString(&table, name);
      appendU32(&table, static_cast<uint32_t>(value));
    }
  }
  Bytes out = armaHeader(table.empty() ? 0 : at);
  for (const ClassBody* body : order) {
    Bytes b = encodeBody(*body, offsets);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

ClassBody& addDoublingChain(ClassBody& start, int levels) {
  ClassBody* level = &start;
  for (int i = 0; i < levels; ++i) {
    // Each step adds one body but two entries to it, so three levels cost three bodies yet give
    // 2^3 = 8 paths to the last. With levels at 0, start itself is returned.
    ClassBody& next = level->addClass("a");
    level->classEntry("b", next);
    level = &next;
  }
  return *level;
}

}  // namespace kolvex::test
