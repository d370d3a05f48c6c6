// The real-file check: every real Rap file in the shared corpus decodes
// without an error line, and its text reads back (config_reader) into the
// same tree that rap_tree reads from its bytes; then the text is compared
// byte for byte with the text of that tree, written here without
// dictionaries. The readers and that writer share no code with the decoder,
// so a difference is a fault of the decoder's reading or of its text. The files stay outside the project; without them the cases
// skip, and the synthetic cases below still check the checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "frontend/file_names.h"
#include "tools/memory_host.h"
#include "tools/config_reader.h"
#include "tools/rap_encoder.h"
#include "tools/rap_tree.h"

namespace kolvex {
namespace {

using test::ConfigEntry;
using test::ConfigTree;
using test::ConfigValue;
using test::EntryKind;
using test::RapEntry;
using test::RapTree;
using test::RapValue;

// ---------------------------------------------------------------------------
// What the text of a binary datum must be, worked out here independently of
// the decoder's writers.

// The float text: "%g" of the float widened to double, as the Windows C
// library wrote it (three-digit exponents, "1.#INF" and its kin), after a
// double rounding: the exact decimal expansion is first rounded to 17
// significant digits, then to 6, each time half away from zero on the next
// digit; then ".0" for an integral value within the int32 range. Comparing
// this text exactly, rather than the parsed number within a tolerance,
// also catches a wrong exponent form, a lost ".0" or a one-digit rounding
// slip.
std::string expectedFloatText(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  if (std::isinf(f)) return f > 0 ? "1.#INF" : "-1.#INF";
  if (std::isnan(f)) {
    if ((bits & 0x80000000u) == 0) return "1.#QNAN";
    // Widening makes a signalling NaN quiet (bit 22 set); only the one NaN
    // that is quiet with an empty payload reads as "indefinite".
    return (bits | 0x00400000u) == 0xFFC00000u ? "-1.#IND" : "-1.#QNAN";
  }
  if (f == 0) return "0.0";
  double v = std::fabs(static_cast<double>(f));
  // glibc prints the exact expansion; 160 digits cover every float.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%.160e", v);
  std::string text(buffer);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  auto roundTo = [&](size_t keep) {
    bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep, '0');
    if (!up) return;
    for (size_t i = keep; i-- > 0;) {
      if (digits[i] != '9') {
        ++digits[i];
        return;
      }
      digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    digits.resize(keep);
    ++exponent;
  };
  roundTo(17);
  roundTo(6);
  std::string out = f < 0 ? "-" : "";
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
  };
  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    std::string fraction = trimmed(digits.substr(1));
    if (!fraction.empty()) out += "." + fraction;
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += tail;
  } else if (exponent >= 0) {
    out += digits.substr(0, exponent + 1);
    std::string fraction = trimmed(digits.substr(exponent + 1));
    if (!fraction.empty()) out += "." + fraction;
  } else {
    out += "0." + std::string(-exponent - 1, '0') + trimmed(digits);
  }
  double widened = f;
  if (std::trunc(widened) == widened && widened >= -2147483648.0 && widened <= 2147483647.0) {
    out += ".0";
  }
  return out;
}

bool isBareCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (c >= '0' && c <= '9');
}

// Letters that make a text no number; the small x is not one of them, so
// that hexadecimal numbers such as 0x10 pass.
bool isWordCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z' && c != 'x') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         c == '\\';
}

// Whether the decoder must put a string in quotes: bare are "this", and texts
// of 3 bytes or more that are capitals, digits, "_" and "$" only, or that
// are a number or an arithmetic expression over numbers once the function
// names and operators are blanked out.
bool expectQuoted(const std::string& text) {
  bool quote = !std::all_of(text.begin(), text.end(),
                            [](char c) { return isBareCharacter(static_cast<unsigned char>(c)); });
  std::string work = text;
  static const char* const kBlanked[] = {"acos", "asin", "atan", "cos", "sin", "tan", "random",
                                         "(",    ")",    "+",    "-",   "/",   "%",   "*"};
  for (const char* find : kBlanked) {
    size_t length = std::strlen(find);
    for (size_t at = work.find(find); at != std::string::npos; at = work.find(find)) {
      work.replace(at, length, length, ' ');
    }
  }
  size_t i = 0;
  while (i < work.size() && (work[i] == ' ' || (work[i] >= '\t' && work[i] <= '\r'))) ++i;
  auto isDigit = [&](size_t at) { return at < work.size() && work[at] >= '0' && work[at] <= '9'; };
  bool number = isDigit(i) || (i < work.size() && work[i] == '.' && isDigit(i + 1));
  bool letters = std::any_of(work.begin(), work.end(),
                             [](char c) { return isWordCharacter(static_cast<unsigned char>(c)); });
  if (!letters && number) quote = false;
  if (text.size() < 3) quote = true;
  if (text == "this") quote = false;
  return quote;
}

// The main output has CR LF line ends throughout, also inside strings: a
// line feed in a string that no carriage return precedes gains one.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Texts in failure messages: printable, not too long.
std::string shown(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text.substr(0, 120)) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + (text.size() > 120 ? "\"..." : "\"");
}

std::string describe(const RapValue& value) {
  switch (value.kind) {
    case RapValue::Kind::kString:
      return "string " + shown(value.text);
    case RapValue::Kind::kFloat:
      return "float " + expectedFloatText(value.floatValue);
    case RapValue::Kind::kInt32:
      return "int32 " + std::to_string(value.int32Value);
    case RapValue::Kind::kInt64:
      return "int64 " + std::to_string(value.int64Value);
    case RapValue::Kind::kArray:
      return "array of " + std::to_string(value.elements.size());
    case RapValue::Kind::kUnknown:
      return "unknown type " + std::to_string(value.code);
  }
  return "?";
}

std::string describe(const ConfigValue& value) {
  if (value.isArray) return "array of " + std::to_string(value.elements.size());
  return std::string(value.quoted ? "quoted " : "bare ") + shown(value.text);
}

// ---------------------------------------------------------------------------
// The comparison: the first difference, named by its path, or "".

std::string compareValue(const RapValue& binary, const ConfigValue& text, const std::string& path) {
  std::string expectedText;
  bool expectedQuoted = false;
  switch (binary.kind) {
    case RapValue::Kind::kArray: {
      if (!text.isArray || text.elements.size() != binary.elements.size()) {
        return path + ": binary " + describe(binary) + ", text " + describe(text);
      }
      for (size_t i = 0; i < binary.elements.size(); ++i) {
        std::string difference = compareValue(binary.elements[i], text.elements[i],
                                              path + "[" + std::to_string(i) + "]");
        if (!difference.empty()) return difference;
      }
      return "";
    }
    case RapValue::Kind::kString:
      expectedText = withCrLf(binary.text);
      expectedQuoted = expectQuoted(binary.text);
      break;
    case RapValue::Kind::kFloat:
      expectedText = expectedFloatText(binary.floatValue);
      break;
    case RapValue::Kind::kInt32:
      expectedText = std::to_string(binary.int32Value);
      break;
    case RapValue::Kind::kInt64:
      expectedText = std::to_string(binary.int64Value);
      break;
    case RapValue::Kind::kUnknown:
      return path + ": binary " + describe(binary) + " has no text to compare";
  }
  if (text.isArray || text.text != expectedText || text.quoted != expectedQuoted) {
    return path + ": binary " + describe(binary) + " should read " +
           (expectedQuoted ? "quoted " : "bare ") + shown(expectedText) + ", text " +
           describe(text);
  }
  return "";
}

std::string compareBody(const std::vector<RapEntry>& binary, const std::vector<ConfigEntry>& text,
                        const std::string& path) {
  for (size_t i = 0; i < binary.size() || i < text.size(); ++i) {
    std::string where = path + "#" + std::to_string(i);
    if (i >= text.size()) {
      return where + ": text ends, binary has " + test::entryKindName(binary[i].kind) + " " +
             shown(binary[i].name);
    }
    if (i >= binary.size()) {
      return where + ": binary ends, text has " + test::entryKindName(text[i].kind) + " " +
             shown(text[i].name);
    }
    const RapEntry& b = binary[i];
    const ConfigEntry& t = text[i];
    if (b.kind != t.kind || b.name != t.name) {
      return where + ": binary " + test::entryKindName(b.kind) + " " + shown(b.name) + ", text " +
             test::entryKindName(t.kind) + " " + shown(t.name);
    }
    std::string named = path + "/" + b.name;
    std::string difference;
    switch (b.kind) {
      case EntryKind::kClass:
        if (b.base != t.base) {
          return named + ": binary base " + shown(b.base) + ", text base " + shown(t.base);
        }
        difference = compareBody(b.body, t.body, named);
        break;
      case EntryKind::kValue:
      case EntryKind::kArray:
      case EntryKind::kAppend:
        difference = compareValue(b.value, t.value, named);
        break;
      case EntryKind::kExternal:
      case EntryKind::kDelete:
        break;
    }
    if (!difference.empty()) return difference;
  }
  return "";
}

std::string compareTrees(const RapTree& binary, const ConfigTree& text) {
  if (!text.directives.empty()) return "text has directive " + shown(text.directives[0]);
  // The block stands only when the table has constants; constants with an
  // empty name become comment lines.
  bool block = binary.hasEnumTable && binary.enumCount > 0;
  if (block != text.hasEnumBlock) {
    return std::string("enum block: binary ") + (block ? "has one" : "has none") + ", text " +
           (text.hasEnumBlock ? "has one" : "has none");
  }
  std::vector<test::EnumConstant> enums;
  for (const test::EnumConstant& constant : binary.enums) {
    if (!constant.name.empty()) enums.push_back({upperAscii(constant.name), constant.value});
  }
  for (size_t i = 0; i < enums.size() || i < text.enums.size(); ++i) {
    if (i >= enums.size() || i >= text.enums.size() || enums[i].name != text.enums[i].name ||
        enums[i].value != text.enums[i].value) {
      return "enum constant " + std::to_string(i) + " differs";
    }
  }
  if (binary.rootBase != text.rootBase) {
    return "root base: binary " + shown(binary.rootBase) + ", text " + shown(text.rootBase);
  }
  return compareBody(binary.root, text.root, "");
}

// ---------------------------------------------------------------------------
// The exact text, byte for byte: the tree comparison cannot see the layout
// (indentation, the tab-only line before a class that is not its body's
// first entry, the closing tabs), so the text of the tree is also written
// here, without dictionaries, and compared whole.

void expectedLiteral(const RapValue& array, std::string* out) {
  out->push_back('{');
  for (size_t i = 0; i < array.elements.size(); ++i) {
    if (i != 0) out->append(", ");
    const RapValue& element = array.elements[i];
    switch (element.kind) {
      case RapValue::Kind::kArray:
        expectedLiteral(element, out);
        break;
      case RapValue::Kind::kString: {
        std::string doubled;
        for (char c : element.text) {
          doubled.push_back(c);
          if (c == '"') doubled.push_back('"');
        }
        *out += expectQuoted(element.text) ? "\"" + doubled + "\"" : doubled;
        break;
      }
      case RapValue::Kind::kFloat:
        *out += expectedFloatText(element.floatValue);
        break;
      case RapValue::Kind::kInt32:
        *out += std::to_string(element.int32Value);
        break;
      case RapValue::Kind::kInt64:
        *out += std::to_string(element.int64Value);
        break;
      case RapValue::Kind::kUnknown:
        break;
    }
  }
  out->push_back('}');
}

// A body read at `depth`: its base, its braces (not for the root) and its
// entries, each after `depth` tabs; the caller writes the closing "};".
void expectedBody(const std::string& base, const std::vector<RapEntry>& body, int depth,
                  std::string* out) {
  std::string tabs(depth, '\t');
  if (!base.empty()) *out += ": " + base + " ";
  if (depth != 0) *out += body.empty() ? "{" : "{\n";
  for (size_t i = 0; i < body.size(); ++i) {
    const RapEntry& entry = body[i];
    *out += tabs;
    switch (entry.kind) {
      case EntryKind::kClass:
        if (i != 0) *out += "\n" + tabs;
        *out += "class " + entry.name + " ";
        expectedBody(entry.base, entry.body, depth + 1, out);
        *out += "};\n";
        break;
      case EntryKind::kValue: {
        RapValue wrapped;  // a value is written as a one-element literal is
        wrapped.elements.push_back(entry.value);
        std::string literal;
        expectedLiteral(wrapped, &literal);
        *out += entry.name + " = " + literal.substr(1, literal.size() - 2) + ";\n";
        break;
      }
      case EntryKind::kArray:
      case EntryKind::kAppend:
        *out += entry.name + (entry.kind == EntryKind::kArray ? "[] = " : "[] += ");
        expectedLiteral(entry.value, out);
        *out += ";\n";
        break;
      case EntryKind::kExternal:
        *out += "class " + entry.name + ";\t// External class reference\n";
        break;
      case EntryKind::kDelete:
        *out += "delete " + entry.name + ";\n";
        break;
    }
  }
  if (!body.empty() && depth > 0) *out += std::string(depth - 1, '\t');
}

// The main output after its preamble, CR LF line ends throughout.
std::string expectedText(const RapTree& tree) {
  std::string out;
  if (tree.hasEnumTable && tree.enumCount > 0) {
    out += "enum {\n";
    for (const test::EnumConstant& constant : tree.enums) {
      std::string value = std::to_string(constant.value);
      if (constant.name.empty()) {
        out += "\t //  = " + value + ",\t// Error parsing: Empty enum name\n";
      } else {
        out += "\t" + upperAscii(constant.name) + " = " + value + ",\n";
      }
    }
    out += "};\n\n";
  }
  expectedBody(tree.rootBase, tree.root, 0, &out);
  return withCrLf(out);
}

// The first line where `text` and `expected` differ, or "".
std::string firstDifferentLine(std::string_view text, std::string_view expected) {
  size_t line = 1;
  size_t start = 0;
  for (size_t i = 0; i < text.size() || i < expected.size(); ++i) {
    if (i >= text.size() || i >= expected.size() || text[i] != expected[i]) {
      auto lineOf = [&](std::string_view s) {
        std::string_view rest = start < s.size() ? s.substr(start) : std::string_view();
        return std::string(rest.substr(0, rest.find('\n')));
      };
      return "text line " + std::to_string(line) + " is " + shown(lineOf(text)) + ", expected " +
             shown(lineOf(expected));
    }
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// One file through the decoder and both readers.

struct CheckResult {
  bool decoded = false;
  std::string console;
  std::string output;
  std::string problem;  // the first thing wrong, or ""
  size_t entries = 0;   // entries compared, all levels
};

size_t countEntries(const std::vector<RapEntry>& body) {
  size_t n = body.size();
  for (const RapEntry& entry : body) n += countEntries(entry.body);
  return n;
}

CheckResult checkFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  CheckResult result;
  MemoryHost host;
  host.inputs[name] = bytes;
  result.decoded = decodeFile(name, 0, host);
  result.console = host.consoleText;
  if (!result.decoded) {
    result.problem = "decodeFile returned false";
    return result;
  }
  std::string outputFile = outputName(name);
  std::istringstream lines(host.consoleText);
  for (std::string line; std::getline(lines, line);) {
    if (line != "ArmA format" && line != outputFile && line != "No define block") {
      result.problem = "console line " + shown(line);
      return result;
    }
  }
  if (host.outputs.size() != 1 || host.outputs.count(outputFile) == 0) {
    result.problem = "expected the one output " + outputFile;
    return result;
  }
  result.output = host.outputs[outputFile];
  const std::string& out = result.output;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) {
      result.problem = "bare LF at output byte " + std::to_string(i);
      return result;
    }
  }
  // A body and enum block with no text leave the output empty, without a
  // preamble; otherwise the preamble is three comment lines and a blank
  // line, the first line's time and date from MemoryHost's fixed clock.
  std::string_view body;
  if (!out.empty()) {
    std::string head = "// " + name + " - 14:03:22 07/15/09, generated in ";
    std::string rest =
        " seconds\r\n"
        "// Generated by Kolvex v1.05 by Ostrand\r\n"
        "// Separate rootclasses: Disabled, Automatic comments: Enabled\r\n"
        "\r\n";
    size_t restAt = out.find(rest);
    if (!out.starts_with(head) || restAt == std::string::npos) {
      result.problem = "preamble differs: " + shown(out.substr(0, 200));
      return result;
    }
    body = std::string_view(out).substr(restAt + rest.size());
  }

  RapTree binary;
  if (!test::readRapTree(bytes, &binary)) {
    result.problem = "rap_tree refuses the header";
    return result;
  }
  if (!binary.faults.empty()) {
    result.problem =
        "rap_tree: " + binary.faults[0] + " (" + std::to_string(binary.faults.size()) + " faults)";
    return result;
  }
  ConfigTree text;
  std::string error;
  if (!test::readConfig(body, &text, &error)) {
    result.problem = "config_reader: " + error + " (line count from the body's start)";
    return result;
  }
  result.problem = compareTrees(binary, text);
  if (result.problem.empty()) result.problem = firstDifferentLine(body, expectedText(binary));
  result.entries = countEntries(binary.root);
  return result;
}

// ---------------------------------------------------------------------------
// The real files, one case each.

std::filesystem::path corpusDir() {
  return std::filesystem::path(KOLVEX_SHARED_DIR) / "corpus" / "real";
}

struct CorpusFile {
  std::string name;  // "" when the folder is missing
  std::string form;  // the manifest's form column
};

// The manifest's "form" column for each file; "ArmA" marks a Rap file of the
// form the tool decodes, whatever its extension.
std::map<std::string, std::string> manifestForms(const std::filesystem::path& dir) {
  std::map<std::string, std::string> forms;
  std::ifstream manifest(dir / "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  std::vector<std::string> header;
  for (std::stringstream s(line); std::getline(s, line, '\t');) header.push_back(line);
  auto formColumn = std::find(header.begin(), header.end(), "form") - header.begin();
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    for (std::stringstream s(line); std::getline(s, line, '\t');) cells.push_back(line);
    if (cells.size() > static_cast<size_t>(formColumn)) forms[cells[0]] = cells[formColumn];
  }
  return forms;
}

std::vector<CorpusFile> corpusFiles() {
  std::filesystem::path dir = corpusDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {CorpusFile{}};
  std::map<std::string, std::string> forms = manifestForms(dir);
  std::vector<CorpusFile> files;
  for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = item.path().filename().string();
    if (name == "MANIFEST.tsv" || !item.is_regular_file()) continue;
    files.push_back({name, forms.count(name) ? forms[name] : "not in the manifest"});
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.name; }

class CorpusTest : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusTest, TextReadsBackIntoTheBinaryTree) {
  const CorpusFile& file = GetParam();
  if (file.name.empty()) GTEST_SKIP() << "real-file check skipped: no folder " << corpusDir();
  if (file.form != "ArmA") {
    GTEST_SKIP() << file.name << " skipped: its form is \"" << file.form
                 << "\", not a Rap file of the ArmA form";
  }
  std::ifstream in(corpusDir() / file.name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 16u) << file.name;
  CheckResult result = checkFile(file.name, bytes);
  EXPECT_TRUE(result.decoded) << result.console;
  EXPECT_EQ(result.problem, "") << file.name << "\nconsole:\n" << result.console;
  RecordProperty("entries", static_cast<int>(result.entries));
}

std::string caseName(const testing::TestParamInfo<CorpusFile>& info) {
  if (info.param.name.empty()) return "NoCorpus";
  std::string name;
  for (char c : info.param.name) {
    name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusTest, testing::ValuesIn(corpusFiles()), caseName);

// What the corpus is known to hold (its README counts them): the check
// above is only as good as rap_tree's reading of the rarer codes, so the
// totals must come out the same.
void countCodes(const std::vector<RapEntry>& body, std::map<std::string, int>* counts) {
  for (const RapEntry& entry : body) {
    ++(*counts)[test::entryKindName(entry.kind)];
    if (entry.kind == EntryKind::kValue)
      ++(*counts)["value code " + std::to_string(entry.value.code)];
    countCodes(entry.body, counts);
  }
}

TEST(CorpusTotalsTest, RareCodesAreAllSeen) {
  std::vector<CorpusFile> files = corpusFiles();
  if (files.size() == 1 && files[0].name.empty()) {
    GTEST_SKIP() << "real-file check skipped: no folder " << corpusDir();
  }
  std::map<std::string, int> counts;
  int withEnumTable = 0;
  for (const CorpusFile& file : files) {
    if (file.form != "ArmA") continue;
    std::ifstream in(corpusDir() / file.name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    RapTree tree;
    ASSERT_TRUE(test::readRapTree(bytes, &tree)) << file.name;
    withEnumTable += tree.hasEnumTable;
    countCodes(tree.root, &counts);
  }
  EXPECT_EQ(files.size(), 54u);
  EXPECT_EQ(withEnumTable, 54);
  EXPECT_EQ(counts["delete"], 164);
  EXPECT_EQ(counts["array append"], 49);
  EXPECT_EQ(counts["value code 4"], 1);
}

// ---------------------------------------------------------------------------
// The checker itself, on files written by the test encoder: it must pass a
// sound decode of every kind of entry and datum, and name the entry when the
// text is wrong.

test::RapFile everyKind() {
  test::RapFile file;
  file.addEnum("lowName", -3);
  file.addEnum("", 7);  // an empty name turns into a comment line
  test::ClassBody& root = file.root();
  root.value("version", 2);
  root.valueInt64("huge", -9000000000LL);
  root.value("speed", 1234565.0f);
  root.value("tiny", 1e-5f);
  root.value("inf", INFINITY);
  root.value("model", "\\data\\car.p3d");
  root.value("expr", "2*(3+4)");
  root.value("quote", "say \"hi\"");
  root.value("bareQuote", "1\"2\"3");
  root.value("multiLine", "first\nsecond");
  root.valueText("text", "ABC");
  root.array("mixed", {1, 2.5f, "text", test::Text{"LOUD"}, test::Int64{1LL << 40},
                       test::Array{3, test::Array{}}});
  test::ClassBody& car = root.addClass("Car", "Vehicle");
  car.append("hits", {1, 2});
  car.remove("OldTurret");
  car.external("Wheel");
  car.addClass("Empty");
  root.external("Vehicle");
  return file;
}

TEST(CorpusCheckTest, SoundDecodeOfEveryKindPasses) {
  CheckResult result = checkFile("config.bin", everyKind().encode());
  EXPECT_TRUE(result.decoded);
  EXPECT_EQ(result.problem, "") << result.output;
  EXPECT_EQ(result.entries, 18u);
}

TEST(CorpusCheckTest, RapTreeReadsEveryKind) {
  RapTree tree;
  ASSERT_TRUE(test::readRapTree(everyKind().encode(), &tree));
  EXPECT_EQ(tree.faults, std::vector<std::string>{});
  ASSERT_EQ(tree.enums.size(), 2u);
  EXPECT_EQ(tree.enums[0].name, "lowName");
  EXPECT_EQ(tree.enums[0].value, -3);
  ASSERT_EQ(tree.root.size(), 14u);
  EXPECT_EQ(tree.root[1].value.kind, RapValue::Kind::kInt64);
  EXPECT_EQ(tree.root[1].value.int64Value, -9000000000LL);
  EXPECT_EQ(tree.root[10].value.kind, RapValue::Kind::kString);
  EXPECT_EQ(tree.root[10].value.code, 4);
  const RapValue& mixed = tree.root[11].value;
  ASSERT_EQ(mixed.elements.size(), 6u);
  EXPECT_EQ(mixed.elements[3].code, 4);
  EXPECT_EQ(mixed.elements[4].int64Value, 1LL << 40);
  EXPECT_EQ(mixed.elements[5].elements[1].kind, RapValue::Kind::kArray);
  const RapEntry& car = tree.root[12];
  EXPECT_EQ(car.base, "Vehicle");
  ASSERT_EQ(car.body.size(), 4u);
  EXPECT_EQ(car.body[0].kind, EntryKind::kAppend);
  EXPECT_EQ(car.body[1].kind, EntryKind::kDelete);
  EXPECT_EQ(car.body[2].kind, EntryKind::kExternal);
  EXPECT_EQ(car.body[3].kind, EntryKind::kClass);
}

// Files that would make a naive reader loop, recurse or multiply its work
// without end: rap_tree must stop and say why.
TEST(CorpusCheckTest, RapTreeIsBoundedOnHostileFiles) {
  // A class whose body is the root itself: a cycle.
  test::RapFile cycle;
  cycle.root().classAt("Self", 16);
  RapTree tree;
  ASSERT_TRUE(test::readRapTree(cycle.encode(), &tree));
  ASSERT_FALSE(tree.faults.empty());
  EXPECT_NE(tree.faults[0].find("leads back"), std::string::npos) << tree.faults[0];

  // Twenty levels, each with two entries pointing to the next body: 2^20
  // paths through 20 bodies.
  test::RapFile shared;
  std::vector<test::ClassBody*> levels{&shared.root()};
  for (int i = 0; i < 20; ++i) levels.push_back(&levels.back()->addClass("A"));
  for (int i = 0; i < 20; ++i) levels[i]->classEntry("B", *levels[i + 1]);
  ASSERT_TRUE(test::readRapTree(shared.encode(), &tree,
                                test::RapTreeLimits{.itemBase = 10000, .itemsPerByte = 1}));
  ASSERT_FALSE(tree.faults.empty());
  EXPECT_NE(tree.faults.back().find("budget"), std::string::npos) << tree.faults.back();

  // An array whose count (a five-byte CompressedInt) is far more than the
  // bytes that follow it.
  test::Bytes bytes = test::armaHeader();
  bytes.insert(bytes.end(), {0x00, 0x01, 0x02, 'a', 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
  ASSERT_TRUE(test::readRapTree(bytes, &tree));
  ASSERT_FALSE(tree.faults.empty());
  EXPECT_NE(tree.faults[0].find("elements missing"), std::string::npos) << tree.faults[0];

  EXPECT_FALSE(test::readRapTree(test::Bytes{0x00, 'r', 'a', 'P', 4, 0, 0}, &tree));
}

// The checker must see a wrong text: each mutation of a sound output is a
// fault the decoder could make, and the comparison must name its entry.
struct Mutation {
  const char* what;
  const char* from;
  const char* to;
  const char* named;  // expected in the difference
};

const Mutation kMutations[] = {
    {"float digit", "1.23457e+006.0", "1.23456e+006.0", "/speed"},
    {"two-digit exponent", "1e-005", "1e-05", "/tiny"},
    {"lost .0 mark", "version = 2;", "version = 2.0;", "/version"},
    {"quotes lost", "\"\\data\\car.p3d\"", "\\data\\car.p3d", "/model"},
    {"quotes added", "2*(3+4)", "\"2*(3+4)\"", "/expr"},
    {"int64 cut to 32 bits", "-9000000000", "-410065408", "/huge"},
    {"append read as array", "hits[] += ", "hits[] = ", "/Car#0"},
    {"delete as external", "delete OldTurret;", "class OldTurret;", "/Car#1"},
    {"lost base", "class Car : Vehicle {", "class Car {", "/Car: binary base"},
    {"element dropped", "{3, {}}", "{3}", "/mixed[5]"},
    {"enum name not upper-cased", "LOWNAME", "lowName", "enum constant 0"},
};

TEST(CorpusCheckTest, ComparisonNamesTheWrongEntry) {
  std::vector<uint8_t> bytes = everyKind().encode();
  RapTree binary;
  ASSERT_TRUE(test::readRapTree(bytes, &binary));
  MemoryHost host;
  host.inputs["config.bin"] = bytes;
  ASSERT_TRUE(decodeFile("config.bin", 0, host));
  const std::string sound = host.outputs["config.cpp"];
  for (const Mutation& m : kMutations) {
    SCOPED_TRACE(m.what);
    std::string text = sound;
    size_t at = text.find(m.from);
    ASSERT_NE(at, std::string::npos) << m.from;
    text.replace(at, std::strlen(m.from), m.to);
    ConfigTree config;
    std::string error;
    ASSERT_TRUE(test::readConfig(text, &config, &error)) << error;
    std::string difference = compareTrees(binary, config);
    EXPECT_NE(difference.find(m.named), std::string::npos) << difference;
  }
}

// Layout faults leave the tree as it is; the byte comparison must name the
// line.
const Mutation kLayoutMutations[] = {
    {"separator line lost", "\t\r\n\tclass Empty {};", "\tclass Empty {};", "text line 24"},
    {"closing tabs", "\r\n};\r\nclass Vehicle;", "\r\n\t};\r\nclass Vehicle;", "text line 26"},
    {"blank after a brace", "class Car : Vehicle {", "class Car : Vehicle  {", "text line 20"},
    {"bare LF", "version = 2;\r\n", "version = 2;\n", "text line 6"},
};

TEST(CorpusCheckTest, ByteComparisonNamesTheWrongLine) {
  std::vector<uint8_t> bytes = everyKind().encode();
  RapTree binary;
  ASSERT_TRUE(test::readRapTree(bytes, &binary));
  MemoryHost host;
  host.inputs["config.bin"] = bytes;
  ASSERT_TRUE(decodeFile("config.bin", 0, host));
  const std::string sound = host.outputs["config.cpp"];
  std::string_view body = std::string_view(sound).substr(sound.find("\r\n\r\n") + 4);
  EXPECT_EQ(firstDifferentLine(body, expectedText(binary)), "");
  for (const Mutation& m : kLayoutMutations) {
    SCOPED_TRACE(m.what);
    std::string text(body);
    size_t at = text.find(m.from);
    ASSERT_NE(at, std::string::npos) << m.from;
    text.replace(at, std::strlen(m.from), m.to);
    ConfigTree config;
    std::string error;
    ASSERT_TRUE(test::readConfig(text, &config, &error)) << error;
    EXPECT_EQ(compareTrees(binary, config), "");
    std::string difference = firstDifferentLine(text, expectedText(binary));
    EXPECT_NE(difference.find(m.named), std::string::npos) << difference;
  }
}

// The expected float text, against rows whose text the tool fixes.
TEST(CorpusCheckTest, ExpectedFloatText) {
  auto fromBits = [](uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  const std::pair<float, const char*> kRows[] = {
      {1.0f, "1.0"},
      {fromBits(0x3DCCCCCD), "0.1"},
      {-0.0f, "0.0"},
      {123456.0f, "123456.0"},
      {1000000.0f, "1e+006.0"},
      {1234565.0f, "1.23457e+006.0"},
      {fromBits(0x4EFFFFFF), "2.14748e+009.0"},
      {2147483648.0f, "2.14748e+009"},
      {-2147483648.0f, "-2.14748e+009.0"},
      {fromBits(0x3727C5AC), "1e-005"},
      {fromBits(0x47C34FFA), "100000"},
      {fromBits(0x7F7FFFFF), "3.40282e+038"},
      {fromBits(0x00000001), "1.4013e-045"},
      {fromBits(0xFF800000), "-1.#INF"},
      {fromBits(0x7FC00000), "1.#QNAN"},
      {fromBits(0xFFC00000), "-1.#IND"},
      {fromBits(0xFFC00001), "-1.#QNAN"},
  };
  for (const auto& [value, text] : kRows) EXPECT_EQ(expectedFloatText(value), text) << text;
}

}  // namespace
}  // namespace kolvex
