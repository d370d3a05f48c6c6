/*
 * Turns a parsed PBO archive into a listing, either aligned text or one JSON document, and holds
 * the command flow that reads an input, classifies it and emits that listing. Control enters at
 * runListMode, which rejects folders, unreadable inputs and anything that is not a whole PBO
 * before a formatter runs. Both formatters walk the same archive in its stored order and share the
 * helpers that name packing methods and checksum results, so the two outputs agree on those words.
 * Each builds its whole result in a string, and no state is kept between calls.
 */
#include "frontend/list_mode.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>

#include "decoder/json_text.h"
#include "frontend/file_names.h"
#include "frontend/input_kind.h"
#include "platform/directories.h"

namespace kolvex {

namespace {

// "Encr": the packing method of encrypted entries.
constexpr uint32_t kPboEncrypted = 0x456E6372;

// The method's name, or null for one that has none.
const char* methodName(uint32_t method) {
  switch (method) {
    case kPboStored:
      return "stored";
    case kPboCompressed:
      return "compressed";
    case kPboEncrypted:
      return "encrypted";
    default:
      return nullptr;
  }
}

const char* checksumName(PboChecksum checksum) {
  switch (checksum) {
    case PboChecksum::kMatches:
      return "ok";
    case PboChecksum::kMismatch:
      return "mismatch";
    // Leaves the switch for the shared return below, which also gives "none" for a value outside
    // the enumeration.
    case PboChecksum::kNone:
      break;
  }
  return "none";
}

// A time stamp (seconds since 1970, UTC) as "YYYY-MM-DD HH:MM:SS"; "-" for
// none (0), which most packers write.
std::string timeText(uint32_t stamp) {
  if (stamp == 0) return "-";
  // Days to the civil date in the proleptic Gregorian calendar, counted in
  // eras of 400 years from 0000-03-01.
  int64_t days = stamp / 86400;
  int64_t seconds = stamp % 86400;
  // Shifts the count so that day 0 is 0000-03-01 instead of 1970-01-01. Starting years in March
  // puts the leap day last, so it never moves the months before it. For stamp 951782400, days is
  // 11016 and z 730484, which gives era 4 and dayOfEra 146096, the last day of an era.
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399. The
  // example day gives 145999 / 365 = 399, and dayOfYear 365.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March on repeat in groups of five that span 153 days. Day 365 gives index 11, and
  // then day 365 - 337 + 1 = 29.
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  // January and February close a year that began the March before, so they need one more: 399 +
  // 1600 + 1 makes the example 2000-02-29.
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64,
                year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

void appendMember(std::string_view key, std::string* out) {
  appendJsonString(key, out);
  out->append(": ");
}

void appendEntryJson(const PboEntry& entry, std::string* out) {
  out->append("{");
  appendMember("name", out);
  appendJsonString(entry.name, out);
  out->append(", ");
  appendMember("method", out);
  // A named method becomes a JSON string, any other a JSON number, so a reader of "method" must
  // accept both types.
  if (const char* name = methodName(entry.packingMethod)) {
    appendJsonString(name, out);
  } else {
    appendJsonInt(entry.packingMethod, out);
  }
  const std::pair<const char*, uint64_t> numbers[] = {{"size", entry.dataSize},
                                                      {"originalSize", entry.originalSize},
                                                      {"timestamp", entry.timeStamp},
                                                      {"offset", entry.dataOffset}};
  for (const auto& [key, value] : numbers) {
    out->append(", ");
    appendMember(key, out);
    appendJsonInt(static_cast<int64_t>(value), out);
  }
  out->append("}");
}

}  // namespace

std::string pboListingText(const PboArchive& archive) {
  std::string text = "Properties:\n";
  for (const auto& [key, value] : archive.properties) {
    text += "  " + escapeControls(key) + " = " + escapeControls(value) + "\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "Entries:\n  %-10s %10s %10s  %-19s %10s  %s\n", "method",
                "size", "original", "time stamp", "offset", "name");
  text += line;
  for (const PboEntry& entry : archive.entries) {
    // Holds the fallback for a method without a name: "0x", eight hex digits and the terminator
    // take 11 bytes.
    char method[16];
    const char* name = methodName(entry.packingMethod);
    std::snprintf(method, sizeof method, "0x%08X", entry.packingMethod);
    std::snprintf(line, sizeof line, "  %-10s %10" PRIu32 " %10" PRIu32 "  %-19s %10" PRIu64 "  ",
                  name != nullptr ? name : method, entry.dataSize, entry.originalSize,
                  timeText(entry.timeStamp).c_str(), entry.dataOffset);
    // The name is joined outside the fixed buffer, so a long one is not cut by snprintf.
    text += line + escapeControls(entry.name) + "\n";
  }
  text += std::string("Checksum: ") + checksumName(checkPboChecksum(archive)) + "\n";
  return text;
}

std::string pboListingJson(const PboArchive& archive) {
  std::string json = "{\n  \"properties\": [";
  // Properties go out as pairs in an array rather than as object members, which keeps their order
  // and any repeated key.
  for (size_t i = 0; i < archive.properties.size(); ++i) {
    json += i == 0 ? "\n    [" : ",\n    [";
    appendJsonString(archive.properties[i].first, &json);
    json += ", ";
    appendJsonString(archive.properties[i].second, &json);
    json += "]";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  json += archive.properties.empty() ? "],\n  \"entries\": [" : "\n  ],\n  \"entries\": [";
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    json += i == 0 ? "\n    " : ",\n    ";
    appendEntryJson(archive.entries[i], &json);
  }
  json += archive.entries.empty() ? "],\n" : "\n  ],\n";
  json += "  \"checksum\": ";
  appendJsonString(checksumName(checkPboChecksum(archive)), &json);
  json += "\n}\n";
  return json;
}

int runListMode(const std::string& path, bool json, const InputOpener& open,
                const ListOutput& output) {
  std::string shown = escapeControls(path);
  std::string notPbo = "-list lists PBO archives only: " + shown + " is not one\n";
  if (platform::isFolder(path)) {
    output.messages(notPbo);
    return 1;
  }
  std::unique_ptr<platform::InputFile> input;
  switch (readInput(open, &input)) {
    case InputRead::kRead:
      break;
    case InputRead::kCannotOpen:
      output.messages("Can't open source file\n");
      return 1;
    case InputRead::kOutOfMemory:
      output.messages("Out of memory, " + shown + " not listed\n");
      return 1;
  }
  std::span<const uint8_t> data = input->bytes();
  // What is listed is what a run would unpack.
  PboArchive archive;
  // Only kPbo goes on to the listing. The switch has no default, so a new InputKind without a case
  // here would reach the listing as well.
  switch (inputKind(path, data, &archive)) {
    case InputKind::kPbo:
      break;
    case InputKind::kCutPbo:
      output.messages(shown + ": the header list is cut short, not listed\n");
      return 1;
    case InputKind::kArmaRap:
    case InputKind::kOtherRap:
    case InputKind::kOther:
      output.messages(notPbo);
      return 1;
  }
  // The listing is handed over in one call after every check has passed, so a refused input yields
  // messages alone. A checksum mismatch is part of the listing and still returns 0.
  output.listing(json ? pboListingJson(archive) : pboListingText(archive));
  return 0;
}

}  // namespace kolvex
