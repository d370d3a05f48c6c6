// The Rap format: binarized game configuration files (config.bin, binarized
// .rvmat and .bisurf), their codes, and the read primitives the decoder
// shares.
//
// Layout (all numbers little-endian):
//   header   00 'r' 'a' 'P' | 00 00 00 00 08 00 00 00 | enumOffset:u32
//   body     baseName:string  entryCount:CompressedInt  entries...
//   entry    type:u8, then by type:
//              0 class      name:string bodyOffset:u32
//              1 value      valueType:u8 name:string data
//              2 array      name:string ArrayBody
//              3 external   name:string
//              4 delete     name:string
//              5 append     flags:i32 name:string ArrayBody
//   value    0 string  1 float32  2 int32  4 string  6 int64
//   array    elementCount:CompressedInt, then per element type:u8 and data:
//              0 string  1 float32  2 int32  3 nested ArrayBody  4 string
//              6 int64
//   enums    enumCount:i32, then enumCount times name:string value:i32
//
// The whole input is held in memory; a Reader is a cursor over it with the
// semantics of a C stream: a byte read at the end of input reads as EOF, a
// 4-byte read at the end gets the bytes that remain, and a seek may go
// anywhere, also beyond the end, where every read sees the end of input.
#ifndef KOLVEX_DECODER_RAP_FORMAT_H_
#define KOLVEX_DECODER_RAP_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kolvex {

inline constexpr size_t kRapHeaderSize = 16;

/// The first byte of every entry.
enum EntryType : uint8_t {
  kClassEntry = 0,
  kValueEntry = 1,
  kArrayEntry = 2,
  kExternalClassEntry = 3,
  kDeleteEntry = 4,
  kArrayAppendEntry = 5,
};

/// The type of a value entry's data.
enum ValueElementType : uint8_t {
  kValueString = 0,
  kValueFloat = 1,
  kValueInt = 2,
  kValueText = 4,  // a string written by newer encoders, read as type 0
  kValueInt64 = 6,
};

/// The type of an array element.
enum ArrayElementType : uint8_t {
  kElementString = 0,
  kElementFloat = 1,
  kElementInt = 2,
  kElementArray = 3,
  kElementText = 4,  // read exactly as type 0
  kElementInt64 = 6,
};

/// The result of reading a byte at the end of input.
inline constexpr int kEndOfInput = -1;

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  /// The next byte (0-255), or kEndOfInput at the end of input.
  int readByte() {
    if (pos_ >= data_.size()) return kEndOfInput;
    return data_[pos_++];
  }

  /// The next byte, with the end of input reading as 0xFF.
  uint8_t readCode() {
    int b = readByte();
    return b == kEndOfInput ? 0xFF : static_cast<uint8_t>(b);
  }

  /// The next byte, where the input is known to hold it.
  /// Requires: !atEnd().
  uint8_t readPresentByte() { return data_[pos_++]; }

  /// Reads up to `size` bytes into `out`, the ones past the end of input
  /// left 0. Returns the number of bytes that were there.
  size_t readBytes(void* out, size_t size) {
    std::memset(out, 0, size);
    size_t n = remaining() < size ? remaining() : size;
    if (n > 0) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  uint32_t readU32() {
    uint8_t b[4];
    if (pos_ < data_.size() && data_.size() - pos_ >= 4) {
      // The common case in one load, with no byte-wise copy to stall on.
      std::memcpy(b, data_.data() + pos_, 4);
      pos_ += 4;
    } else {
      readBytes(b, 4);
    }
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }

  int32_t readI32() { return static_cast<int32_t>(readU32()); }

  int64_t readI64() {
    uint64_t low = readU32();
    uint64_t high = readU32();
    return static_cast<int64_t>(low | high << 32);
  }

  float readF32() {
    uint32_t bits = readU32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  uint64_t tell() const { return pos_; }
  /// Moves to `pos`; a position beyond the end reads as the end of input.
  void seek(uint64_t pos) { pos_ = pos; }

  uint64_t size() const { return data_.size(); }
  bool atEnd() const { return pos_ >= data_.size(); }
  uint64_t remaining() const { return atEnd() ? 0 : data_.size() - pos_; }

  std::span<const uint8_t> data() const { return data_; }

 private:
  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

/// readCompressedInt past its first byte `first` (0x80 or more).
int32_t readLongCompressedInt(Reader& in, int first);

/// Reads one CompressedInt. The value starts as the first byte, all eight
/// bits of it; while the last byte read has bit 7 set, the next byte bk (k =
/// 1, 2, ...) adds (bk - 1) * k * 128, modulo 2^32. For one and two bytes
/// this is plain base 128; longer encodings follow this rule, which is the
/// one the format's readers have always applied. At the end of input the
/// value read so far is the result.
inline int32_t readCompressedInt(Reader& in) {
  int b = in.readByte();
  if (b == kEndOfInput) return 0;  // nothing there: no items
  // Most counts take one byte.
  if (b < 0x80) return b;
  return readLongCompressedInt(in, b);
}

/// readString for a field that does not end within the next sixteen bytes
/// of the input, or where the input has fewer left; the field's first
/// `clean` bytes are known to hold no end.
std::string_view readLongString(Reader& in, size_t clean);

#if defined(__SSE2__)
// Bit i set where byte i of the 16 at `at` ends a string: its NUL, or 0xFF,
// which a read past the end of the input gives.
inline unsigned stringEnds16(const uint8_t* at) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()),
                              _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(0xFF))));
  return static_cast<unsigned>(_mm_movemask_epi8(ends));
}

// The string at `begin` (the reader's place), which ends where the lowest
// bit of `mask` (not 0) says; the reader goes past its end.
inline std::string_view takeStringInPlace(Reader& in, const uint8_t* begin, unsigned mask) {
  size_t length = static_cast<size_t>(std::countr_zero(mask));
  in.seek(in.tell() + length + 1);
  return std::string_view(reinterpret_cast<const char*>(begin), length);
}
#endif

/// Reads one string field: its bytes up to the terminating 0x00, which is
/// consumed. A 0xFF byte or the end of input also ends the field (the 0xFF
/// is consumed and not part of the text). The field is read whole, however
/// long. Gives a view into the input.
///
/// The view is returned, not stored through a pointer: kept in registers, it
/// is not written to memory in halves and read back whole, which stalls the
/// load until the stores are done (a string element or value paid that).
inline std::string_view readString(Reader& in) {
#if defined(__SSE2__)
  // Names and most strings end within sixteen bytes: one block, looked at
  // in place, without a call.
  if (in.remaining() >= 16) {
    const uint8_t* begin = in.data().data() + in.tell();
    unsigned mask = stringEnds16(begin);
    if (mask != 0) return takeStringInPlace(in, begin, mask);
    return readLongString(in, 16);
  }
#endif
  return readLongString(in, 0);
}
inline void readString(Reader& in, std::string_view* text) { *text = readString(in); }

/// readString for string data, which are often longer than names: the
/// field's first 32 bytes are looked at in place, in two blocks.
inline std::string_view readStringDatum(Reader& in) {
#if defined(__SSE2__)
  if (in.remaining() >= 32) {
    const uint8_t* begin = in.data().data() + in.tell();
    unsigned mask = stringEnds16(begin) | stringEnds16(begin + 16) << 16;
    if (mask != 0) return takeStringInPlace(in, begin, mask);
    return readLongString(in, 32);
  }
#endif
  return readString(in);
}

/// An entry's type code and the fields in front of its data.
struct EntryHead {
  uint8_t type = 0xFF;      // an EntryType, or another code (0xFF at the end of input)
  std::string_view name;    // every known type has one
  uint8_t valueType = 0;    // kValueEntry: the type of its datum
  uint64_t bodyOffset = 0;  // kClassEntry: where its body starts
};

/// Reads an entry's type code and, for a known type, what comes before its
/// data: a class entry's name and body offset (the whole entry), a value
/// entry's datum type and name, an array's name, an append's flags (1 in
/// every known file, not needed for the text) and name, an external class's
/// or a delete's name. After an unknown code nothing more is read: the
/// entry's length is unknown, so its body ends there.
inline EntryHead readEntryHead(Reader& in) {
  EntryHead head;
  head.type = in.readCode();
  switch (head.type) {
    case kClassEntry:
      head.name = readString(in);
      head.bodyOffset = in.readU32();
      break;
    case kValueEntry:
      head.valueType = in.readCode();
      head.name = readString(in);
      break;
    case kArrayAppendEntry:
      in.readI32();
      head.name = readString(in);
      break;
    case kArrayEntry:
    case kExternalClassEntry:
    case kDeleteEntry:
      head.name = readString(in);
      break;
    default:
      break;
  }
  return head;
}

/// Reads past the data of the entry whose head was just read: a value's
/// datum (nothing for an unknown datum type), an array's body.
void skipEntryData(Reader& in, const EntryHead& head);

/// Reads past one ArrayBody, nested arrays included, without recursion (an
/// explicit stack), so that nesting of any depth costs no stack. Stops at
/// the end of input.
void skipArrayBody(Reader& in);

}  // namespace kolvex

#endif  // KOLVEX_DECODER_RAP_FORMAT_H_
