#include "decoder/json_sink.h"

#include "decoder/json_text.h"
#include "decoder/rap_walk_inl.h"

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
  if (needComma_) {
    out_.endLine();
    out_.writeTabs(depth);
  }
  out_.put('}');
  needComma_ = true;
}

void JsonSink::string(std::string_view bytes) {
  if (isPlainJsonText(bytes)) {
    out_.put('"');
    out_.write(bytes);
    out_.put('"');
    return;
  }
  escaped_.clear();
  appendJsonString(bytes, &escaped_);
  out_.write(escaped_);
}

void JsonSink::scalar(const Scalar& value) {
  // Room for the longest number and the 16 bytes writeShort reads.
  char text[kJsonNumberRoom];
  switch (value.kind) {
    case Scalar::kString:
      string(value.text);
      return;
    case Scalar::kFloat:
      out_.writeShort(text, formatJsonFloat(value.floatValue, text));
      return;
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

void JsonSink::endEnums() { closeObject(1); }

}  // namespace kolvex
