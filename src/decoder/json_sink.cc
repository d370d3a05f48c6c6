/*
 * Turns the walk's calls into JSON text, written out as the calls come. The state between calls is
 * mostly one flag, needComma_: opening an object or array clears it, finishing a member or
 * container sets it, and key() reads it to place the comma. No stack is needed, because a closed
 * container is itself a member of the one around it, where the flag must then be true.
 */
#include "decoder/json_sink.h"

#include <cstring>

#include "decoder/json_text.h"
#include "decoder/rap_walk_inl.h"
#include "dictionaries/cp1252.h"

namespace kolvex {

template class RapWalk<JsonSink>;

void JsonSink::key(std::string_view name, int32_t depth) {
  if (needComma_) out_.put(',');
  out_.endLine();
  out_.writeTabs(depth + 1);
  string(name);
  out_.write(": ");
  needComma_ = true;
}

void JsonSink::closeObject(int32_t depth) {
  // An object without members closes right after its opening brace, as {}.
  if (needComma_) {
    out_.endLine();
    out_.writeTabs(depth);
  }
  out_.put('}');
  needComma_ = true;
}

void JsonSink::string(std::string_view bytes) {
  // Written in place, run by run; only bytes of 0x80 and above, which may
  // need converting, take a detour through memory.
  out_.put('"');
  while (!bytes.empty()) {
    size_t plain = plainJsonLength(bytes);
    out_.write(bytes.substr(0, plain));
    bytes.remove_prefix(plain);
    if (bytes.empty()) break;
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      char escape[6];
      out_.write(std::string_view(escape, formatJsonEscape(bytes[0], escape)));
      bytes.remove_prefix(1);
      continue;
    }
    // The whole run of high bytes is converted in one piece, so that no multi-byte UTF-8 sequence
    // is split.
    size_t high = 1;
    while (high < bytes.size() && static_cast<unsigned char>(bytes[high]) >= 0x80) ++high;
    escaped_.clear();
    appendUtf8FromMixed(bytes.substr(0, high), &escaped_);
    out_.write(escaped_);
    bytes.remove_prefix(high);
  }
  out_.put('"');
}

void JsonSink::scalar(const Scalar& value) {
  // Room for the longest number and the 16 bytes writeShort reads.
  char text[kJsonNumberRoom];
  switch (value.kind) {
    case Scalar::kString:
      string(value.text);
      return;
    case Scalar::kFloat: {
      uint32_t bits;
      std::memcpy(&bits, &value.floatValue, sizeof bits);
      // The top 12 bits of the product pick one of 4096 slots; floats that share a slot replace
      // each other.
      FloatMemo& memo = floats_[(bits * 0x9E3779B1u) >> (32 - kFloatMemoBits)];
      // Bit 32 marks a filled slot: 0.0f has bits 0 but key 4294967296, never the 0 of an empty
      // slot.
      uint64_t key = bits | (1ull << 32);
      if (memo.key != key) {
        // At most 15 bytes ("-1.17549435e-38"): a memo holds every one.
        size_t size = formatJsonFloat(value.floatValue, text);
        std::memcpy(memo.text, text, sizeof memo.text);
        memo.size = static_cast<uint8_t>(size);
        memo.key = key;
      }
      out_.writeShort(memo.text, memo.size);
      return;
    }
    case Scalar::kInt:
    case Scalar::kInt64:
      out_.writeInt(value.intValue);
      return;
    case Scalar::kUnknown:
      break;
  }
  out_.write("null");
}

void JsonSink::beginBody(std::string_view base, int32_t, int32_t depth) {
  // The root object is opened by beginDocument, before its "#enum".
  if (depth != 0) {
    // At depth 0 the flag is left alone: after "#enum" it is true, so the root's next member gets
    // its comma.
    out_.put('{');
    needComma_ = false;
  }
  if (!base.empty()) {
    key("#base", depth);
    string(base);
  }
}

void JsonSink::endBody(int32_t, int32_t depth, BodyEnd) {
  closeObject(depth);
  if (depth == 0) out_.endLine();
}

void JsonSink::replayBody(BodyRecord&& record) {
  out_.writeBlock(std::move(record.text), record.textBytes);
  needComma_ = true;
}

void JsonSink::beginArray(std::string_view name, bool append, int32_t depth) {
  key(name, depth);
  // Kept for endArray, which must close the "#append" object too; nested arrays do not touch it.
  append_ = append;
  out_.write(append ? "{\"#append\": [" : "[");
  needComma_ = false;
}

void JsonSink::endArray(int32_t) {
  out_.write(append_ ? "]}" : "]");
  needComma_ = true;
}

void JsonSink::beginEnums(int32_t) {
  key("#enum", 0);
  out_.put('{');
  needComma_ = false;
}

void JsonSink::enumConstant(std::string_view name, int32_t value) {
  key(name, 1);
  out_.writeInt(value);
}

// Constants stand two tabs in (depth 1), so their closing brace goes one tab in, level with
// "#enum".
void JsonSink::endEnums() { closeObject(1); }

}  // namespace kolvex
