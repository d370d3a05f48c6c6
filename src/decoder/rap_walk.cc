/*
 * Words the faults of a walk for the console. faultLine gives the message for a fault's kind, and
 * placeLine gives the line after it, with the byte offset and the classes open there.
 * RapWalk::report sends the two in that order, leaving out the place for the output limit. Neither
 * function keeps state between calls.
 */
#include "decoder/rap_walk.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/compiler.h"

namespace kolvex {

namespace {

KOLVEX_PRINTF_FORMAT(2, 3) void format(FaultText* line, const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int n = std::vsnprintf(line->text, sizeof line->text, pattern, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the whole text would have, even when it cut it: 120 characters
  // for a 100-byte buffer give size 99, the characters stored before the NUL.
  line->size =
      static_cast<size_t>(n) < sizeof line->text ? static_cast<size_t>(n) : sizeof line->text - 1;
}

}  // namespace

FaultText faultLine(const Fault& fault) {
  FaultText line;
  // One field serves two readings: a code or count printed with %d, or an offset or byte limit
  // that needs all 64 bits.
  int number = static_cast<int>(fault.number);
  uint64_t offset = static_cast<uint64_t>(fault.number);
  switch (fault.kind) {
    case Fault::kUnknownEntryType:
      format(&line, "parseClass error: Unknown entry type %d\n", number);
      break;
    case Fault::kUnknownValueType:
      format(&line, "parseValue error: unknown value element %d\n", number);
      break;
    case Fault::kUnknownElementType:
      format(&line, "; // Error, unknown array element %d\n", number);
      break;
    case Fault::kElementsPastEnd:
      format(&line, "parseArray error: end of input, %d elements not read\n", number);
      break;
    case Fault::kBodyNestedTooDeeply:
      format(&line,
             "parseClass error: Class body at offset %" PRIu64 " nested too deeply, not read\n",
             offset);
      break;
    case Fault::kBodyAlreadyOpen:
      format(&line,
             "parseClass error: Class body at offset %" PRIu64
             " is already being read, not read again\n",
             offset);
      break;
    case Fault::kArrayNestedTooDeeply:
      format(&line, "parseArray error: Array at offset %" PRIu64 " nested too deeply, not read\n",
             offset);
      break;
    case Fault::kOutputLimit:
      format(&line, "Output limit of %" PRIu64 " bytes reached, decode stopped\n", offset);
      break;
    case Fault::kBodyPastEnd:
      format(&line, "parseClass error: end of input, body not read\n");
      break;
    case Fault::kArrayPastEnd:
      format(&line, "parseArray error: end of input, array not read\n");
      break;
    case Fault::kEnumsPastEnd:
      format(&line, "enum block error: end of input after %d of %d constants\n", number,
             static_cast<int>(fault.total));
      break;
  }
  return line;
}

// Offset 300 with classes A and B open gives "at byte 300 in A/B"; with none open, just "at byte
// 300".
std::string placeLine(uint64_t offset, std::span<const std::string_view> openClasses) {
  std::string line = "at byte " + std::to_string(offset);
  const char* separator = " in ";
  for (std::string_view name : openClasses) {
    line += separator;
    separator = "/";
    for (char c : name) {
      // Unsigned, since a signed char of 0x80 or more would be negative and pass the test for
      // control characters.
      unsigned char b = static_cast<unsigned char>(c);
      // Escaping control bytes keeps the place on one line: a line feed in a name shows as \x0A.
      if (b < 0x20 || b == 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        line += "\\x";
        line += kHex[b >> 4];
        line += kHex[b & 15];
      } else {
        line += c;
      }
    }
  }
  line += '\n';
  return line;
}

}  // namespace kolvex
