// The walk apart from the config text: a second sink builds the tree of what
// the walk reports, and the tree must be the one the independent reader of
// tests/tools finds in the same bytes, on one thread and with workers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/body_decoder.h"
#include "decoder/rap_walk.h"
#include "decoder/subtree_pool.h"
#include "tools/rap_encoder.h"
#include "tools/rap_tree.h"

namespace kolvex {
namespace {

using test::Array;
using test::Bytes;
using test::ClassBody;
using test::Element;
using test::RapFile;

// Writes what the walk reports as a log of tagged records, so that a body
// decoded on a worker is a block of bytes like any other output; readLog
// makes the tree of the whole log afterwards.
class LogSink {
 public:
  // The writer is held by reference and must outlive the sink. The walk's own sink and each
  // worker's sink get different writers, so the sinks share no state.
  explicit LogSink(TextWriter& out) : out_(out) {}
  void start(BodyEffects&) {}
  uint64_t produced() const { return out_.bytesWritten(); }
  // The two numbers are dropped, here and in the other calls: the log holds names, values and
  // structure only, never a position or an index. That is what lets a body logged elsewhere be
  // spliced in unchanged.
  void beginBody(std::string_view base, int32_t, int32_t) {
    out_.put('B');
    text(base);
  }
  void endBody(int32_t, int32_t, BodyEnd) { out_.put('E'); }
  // Stands in place of a whole B...E record and carries no base, so LogReader leaves both base and
  // entries of such a class empty.
  void emptyBody() { out_.put('Z'); }
  // The block already holds a complete stretch of log written by another LogSink, so it goes in as
  // it is. It must land exactly where the walk would have written the same body, since the reader
  // knows records by their order alone.
  void replayBody(BodyRecord&& record) {
    out_.writeBlock(std::move(record.text), record.textBytes);
  }
  // Runs and entry starts leave no mark in the log. The same file thus gives the same log whether
  // or not its entries were decoded as runs.
  void beginRun(bool) {}
  void beginEntry(int32_t) {}
  // A class is C, its name, then a body record and c. A class "Ab" with an empty base and one
  // int32 entry x = 5 reads "C2;AbB0;V1;xi5;Ec".
  void beginClass(std::string_view name, int32_t, int32_t) {
    out_.put('C');
    text(name);
  }
  void endClass(int32_t) { out_.put('c'); }
  void value(std::string_view name, const Scalar& value, int32_t) {
    out_.put('V');
    text(name);
    scalar(value);
  }
  // Append and plain arrays differ only in the opening tag; both close with 'a', so the reader
  // takes the kind from the opening one.
  void beginArray(std::string_view name, bool append, int32_t) {
    out_.put(append ? 'P' : 'A');
    text(name);
  }
  void endArray(int32_t) { out_.put('a'); }
  void element(const Scalar& element, int32_t, int32_t) {
    out_.put('L');
    scalar(element);
  }
  void beginNestedArray() { out_.put('N'); }
  void endNestedArray(int32_t, int32_t) { out_.put('n'); }
  void externalClass(std::string_view name, int32_t) {
    out_.put('R');
    text(name);
  }
  void deleteEntry(std::string_view name, int32_t) {
    out_.put('D');
    text(name);
  }
  // The enum list is bracketed by M and m and has to come before the root's B, because LogReader
  // looks for it only at the very start.
  void beginEnums(int32_t) { out_.put('M'); }
  void enumConstant(std::string_view name, int32_t value) {
    out_.put('K');
    text(name);
    number(value);
  }
  void endEnums() { out_.put('m'); }
  // A fault may stand between the entries of a body or the elements of an array. The reader checks
  // for F at both places before it takes a tag for anything else.
  void fault(const Fault& fault) {
    out_.put('F');
    number(fault.kind);
    number(static_cast<int64_t>(fault.offset));
  }

 private:
  // The closing ';' keeps a number apart from what follows, which may itself begin with a digit.
  void number(int64_t value) {
    out_.writeInt(value);
    out_.put(';');
  }
  // The length goes first, so the bytes need no escaping and may hold tags, quotes, ';' or line
  // breaks: "a;b" becomes "3;a;b".
  void text(std::string_view bytes) {
    number(static_cast<int64_t>(bytes.size()));
    out_.write(bytes);
  }
  // Each kind has its own letter, so an int32 5 ("i5;") and an int64 5 ("l5;") stay different in
  // the comparison.
  void scalar(const Scalar& value) {
    switch (value.kind) {
      case Scalar::kString:
        out_.put('s');
        text(value.text);
        break;
      case Scalar::kFloat: {
        uint32_t bits;
        // Floats go out as their bit pattern, not as decimal text, so no rounding can hide a
        // difference: 1.5f is written "f1069547520;".
        std::memcpy(&bits, &value.floatValue, 4);
        out_.put('f');
        number(bits);
        break;
      }
      case Scalar::kInt:
        out_.put('i');
        number(value.intValue);
        break;
      case Scalar::kInt64:
        out_.put('l');
        number(value.intValue);
        break;
      case Scalar::kUnknown:
        out_.put('u');
        number(value.code);
        break;
    }
  }

  TextWriter& out_;
};

// Stops the build here, with one plain message, if LogSink no longer meets what the walk asks of a
// sink.
static_assert(EntrySink<LogSink>);

// Reads LogSink's log back into the tree form of tests/tools/rap_tree.h.
class LogReader {
 public:
  explicit LogReader(std::string log) : log_(std::move(log)) {}

  // Reads the log once from front to back, moving at_ along, so it can be called only once per
  // reader, and faults() is complete only after it.
  test::RapTree tree() {
    test::RapTree tree;
    if (peek() == 'M') {
      ++at_;
      // The take() that ends this loop also consumes the closing 'm', which leaves at_ on the
      // root's B.
      while (take() == 'K') {
        test::EnumConstant constant;
        constant.name = text();
        constant.value = static_cast<int32_t>(number());
        tree.enums.push_back(constant);
      }
    }
    expect('B');
    tree.rootBase = text();
    tree.root = body();
    // Whatever follows the root body is kept as a fault, so a log with stray records at its end
    // can't pass for a good one.
    faults_ += log_.substr(at_);
    return tree;
  }
  const std::string& faults() const { return faults_; }

 private:
  // Past the end both peek() and take() give '\0', which no record uses as a tag. The loops in
  // elements() and body() stop on it, so a log cut short between records ends them.
  char peek() const { return at_ < log_.size() ? log_[at_] : '\0'; }
  char take() { return at_ < log_.size() ? log_[at_++] : '\0'; }
  void expect(char tag) {
    char got = take();
    if (got != tag) faults_ += std::string("expected ") + tag + " got " + got + "\n";
  }
  // Expects at_ on the first character of a number and leaves it just behind the ';'.
  int64_t number() {
    size_t end = log_.find(';', at_);
    int64_t value = std::stoll(log_.substr(at_, end - at_));
    at_ = end + 1;
    return value;
  }
  std::string text() {
    size_t size = static_cast<size_t>(number());
    std::string bytes = log_.substr(at_, size);
    at_ += size;
    return bytes;
  }
  test::RapValue scalar() {
    test::RapValue value;
    switch (take()) {
      case 's':
        value.kind = test::RapValue::Kind::kString;
        value.text = text();
        break;
      case 'f': {
        value.kind = test::RapValue::Kind::kFloat;
        uint32_t bits = static_cast<uint32_t>(number());
        std::memcpy(&value.floatValue, &bits, 4);
        break;
      }
      case 'i':
        value.kind = test::RapValue::Kind::kInt32;
        value.int32Value = static_cast<int32_t>(number());
        break;
      case 'l':
        value.kind = test::RapValue::Kind::kInt64;
        value.int64Value = number();
        break;
      // Takes 'u' and also any letter the log format doesn't know.
      default:
        value.kind = test::RapValue::Kind::kUnknown;
        value.code = static_cast<uint8_t>(number());
        break;
    }
    return value;
  }
  // A fault record: kept as "kind;offset;" lines.
  bool fault(char tag) {
    // True means the record was consumed and the caller should go on to the next tag; false leaves
    // at_ untouched.
    if (tag != 'F') return false;
    faults_ += std::to_string(number()) + ";";
    faults_ += std::to_string(number()) + ";\n";
    return true;
  }
  // Called with the opening tag and the name already read; consumes the closing tag as well. The
  // caller passes that tag: 'a' for an entry's array, 'n' for a nested one.
  std::vector<test::RapValue> elements(char end) {
    std::vector<test::RapValue> elements;
    for (char tag = take(); tag != end && tag != '\0'; tag = take()) {
      if (fault(tag)) continue;
      if (tag == 'L') {
        elements.push_back(scalar());
      } else if (tag == 'N') {
        test::RapValue nested;
        nested.kind = test::RapValue::Kind::kArray;
        // The local vector hides the method's name, hence the this->.
        nested.elements = this->elements('n');
        elements.push_back(std::move(nested));
      } else {
        faults_ += std::string("element tag ") + tag + "\n";
      }
    }
    return elements;
  }
  // Called after B and the base have been read, and consumes the matching E. Classes inside
  // recurse through here, so entries keep their order and nesting, duplicates included.
  std::vector<test::RapEntry> body() {
    std::vector<test::RapEntry> entries;
    for (char tag = take(); tag != 'E' && tag != '\0'; tag = take()) {
      if (fault(tag)) continue;
      test::RapEntry entry;
      // All six entry tags are followed by a name, so it is read before the tag is looked at.
      entry.name = text();
      switch (tag) {
        case 'C':
          entry.kind = test::EntryKind::kClass;
          // The other tag to expect here is Z, which take() has then consumed: base and body stay
          // empty and 'c' comes next.
          if (take() == 'B') {
            entry.base = text();
            entry.body = body();
          }
          expect('c');
          break;
        case 'V':
          entry.kind = test::EntryKind::kValue;
          entry.value = scalar();
          break;
        case 'A':
        case 'P':
          entry.kind = tag == 'A' ? test::EntryKind::kArray : test::EntryKind::kAppend;
          entry.value.kind = test::RapValue::Kind::kArray;
          entry.value.elements = elements('a');
          break;
        case 'R':
          entry.kind = test::EntryKind::kExternal;
          break;
        case 'D':
          entry.kind = test::EntryKind::kDelete;
          break;
        default:
          faults_ += std::string("entry tag ") + tag + "\n";
          // Behind an unknown tag the start of the next record can't be told, so the body ends
          // here; the fault noted above makes the test fail.
          return entries;
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::string log_;
  size_t at_ = 0;
  // Collects both the faults the walk reported and breaks in the log's own format, so an empty
  // string rules out both.
  std::string faults_;
};

// A readable form of a tree, for comparing two.
void describe(const test::RapValue& value, std::string* out) {
  using Kind = test::RapValue::Kind;
  // The prefixes keep kinds apart that would otherwise print alike: 5 is an int32, L5 an int64,
  // and f is followed by a float's bits. An array of the first two reads {5,L5,}.
  switch (value.kind) {
    case Kind::kString:
      *out += "\"" + value.text + "\"";
      break;
    case Kind::kFloat: {
      uint32_t bits;
      std::memcpy(&bits, &value.floatValue, 4);
      *out += "f" + std::to_string(bits);
      break;
    }
    case Kind::kInt32:
      *out += std::to_string(value.int32Value);
      break;
    case Kind::kInt64:
      *out += "L" + std::to_string(value.int64Value);
      break;
    case Kind::kArray:
      *out += "{";
      for (const test::RapValue& element : value.elements) {
        describe(element, out);
        *out += ",";
      }
      *out += "}";
      break;
    case Kind::kUnknown:
      *out += "?" + std::to_string(value.code);
      break;
  }
}

void describe(const std::vector<test::RapEntry>& entries, int depth, std::string* out) {
  for (const test::RapEntry& entry : entries) {
    *out += std::string(static_cast<size_t>(depth), ' ') + test::entryKindName(entry.kind) + " " +
            entry.name;
    if (entry.kind == test::EntryKind::kClass) {
      *out += " : " + entry.base + "\n";
      describe(entry.body, depth + 1, out);
      continue;
    }
    // External classes and deletes have a name but no value, so their line ends after the name.
    if (entry.kind != test::EntryKind::kExternal && entry.kind != test::EntryKind::kDelete) {
      *out += " = ";
      describe(entry.value, out);
    }
    *out += "\n";
  }
}

// Both the expected tree and the walked one go through this function, so a failed comparison shows
// the first differing line of two texts of the same form.
std::string describe(const test::RapTree& tree) {
  std::string out;
  for (const test::EnumConstant& constant : tree.enums) {
    out += "enum " + constant.name + "=" + std::to_string(constant.value) + "\n";
  }
  out += "root : " + tree.rootBase + "\n";
  describe(tree.root, 1, &out);
  return out;
}

// A file of random classes, values of every kind, nested arrays, external
// classes, deletes and appends, with bodies shared by several entries.
class RandomConfig {
 public:
  // The same seed repeats the same file within a build. Use an object for one make() only, since
  // shared_ points into that call's RapFile.
  explicit RandomConfig(uint32_t seed) : random_(seed) {}

  /// With `rows`, each root class also holds a class of 40 small classes
  /// without classes of their own.
  Bytes make(int rootClasses, bool rows = false) {
    RapFile file;
    // The bound is drawn anew before each pass. As pick(4) is at most 3, a file gets from none to
    // three enums, with values from -50 to 49.
    for (int i = 0; i < pick(4); ++i) file.addEnum("e" + std::to_string(i), pick(100) - 50);
    if (pick(2) == 0) file.root().setBase("Root");
    for (int i = 0; i < rootClasses; ++i) {
      ClassBody& root = file.root().addClass("Cfg" + std::to_string(i));
      fill(root, 1);
      if (!rows) continue;
      ClassBody& row = root.addClass("Rows");
      // Depth 4 is where fill() stops making classes, so each row holds only 2 to 15 entries of
      // other kinds.
      for (int k = 0; k < 40; ++k) fill(row.addClass("R" + std::to_string(k)), 4);
    }
    file.root().value("version", pick(9));
    return file.encode();
  }

 private:
  // Gives 0 to n - 1; n must be above zero.
  int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  // With just 50 names, repeats within one body are common, and the trees must keep every one of
  // them in order.
  std::string name() { return "n" + std::to_string(pick(50)); }
  Element element(int depth) {
    // Case 5, a nested array, can be drawn only below depth 3. An entry's elements start at depth
    // 0, so arrays nest at most three deep inside it and the recursion ends.
    switch (pick(depth < 3 ? 6 : 5)) {
      case 0:
        return Element(pick(1000) - 500);
      case 1:
        return Element(static_cast<float>(pick(10000)) / 7.0f);
      case 2:
        // Quotes, a line break and ';' in the text show that no reader on the way splits strings
        // at them.
        return Element("s \"" + name() + "\"\n;");
      case 3:
        return Element(test::Text{name()});
      case 4:
        return Element(test::Int64{(int64_t{1} << 40) + pick(99)});
      default: {
        Array nested;
        for (int i = pick(4); i > 0; --i) nested.elements.push_back(element(depth + 1));
        return Element(nested);
      }
    }
  }
  Array array() {
    Array literal;
    for (int i = pick(6); i > 0; --i) literal.elements.push_back(element(0));
    return literal;
  }
  void fill(ClassBody& body, int depth) {
    for (int i = pick(14) + 2; i > 0; --i) {
      // Up to depth 3, two draws in ten make a class; at depth 4 none do. Root classes are filled
      // at depth 1, which bounds the recursion.
      switch (pick(depth < 4 ? 10 : 8)) {
        case 0:
          body.value(name(), pick(100));
          break;
        case 1:
          body.value(name(), static_cast<float>(pick(1000)) * 0.25f);
          break;
        case 2:
          body.value(name(), "text " + name());
          break;
        case 3:
          body.valueInt64(name(), -(int64_t{1} << 35));
          break;
        case 4:
          body.array(name(), array());
          break;
        case 5:
          body.append(name(), array());
          break;
        case 6:
          body.external(name());
          break;
        case 7:
          body.remove(name());
          break;
        default: {
          ClassBody& inner =
              body.addClass("C" + std::to_string(pick(1000)), pick(3) == 0 ? name() : "");
          fill(inner, depth + 1);
          // shared_ is always a class whose own filling is finished, while `body` is still being
          // filled. A shared entry can therefore never point at its own body or one around it, and
          // the file has no cycles. Setting shared_ before the recursive fill() would break this.
          if (shared_ != nullptr && pick(4) == 0) body.classEntry("Shared", *shared_);
          shared_ = &inner;
          break;
        }
      }
    }
  }

  std::mt19937 random_;
  // The class finished last, at any depth; null until the first one is done.
  ClassBody* shared_ = nullptr;
};

struct Walked {
  std::string tree;
  std::string faults;
  std::string console;
  uint64_t fromWorkers = 0;
  uint64_t runs = 0;  // runs of entries among the jobs
};

constexpr int32_t kNesting = 1000;
constexpr uint64_t kBudget = 64ull << 20;

// Walks `bytes` into a LogSink, with `threads` workers (0: none) decoding
// bodies ahead of the walk: the ones below the root classes, or with
// `split` 0 every body without classes, at any depth; with `runs`, rows of
// classes of less than that many bytes as runs of entries of about as much.
Walked walkIntoTree(const Bytes& bytes, unsigned threads, uint64_t split = UINT64_MAX,
                    uint64_t runs = 0) {
  // A view, not a copy: the walk, the plan and the workers' decoders all read the caller's bytes,
  // which must stay in place until the pool is gone.
  std::span<const uint8_t> data(bytes);
  BlockText block(false);
  TextWriter out(&block);
  LogSink sink(out);
  Reader in(data);
  RapWalk<LogSink> walk(in, sink, kNesting, kBudget);
  Walked walked;
  UsedTypeSections sections;
  // Console text is gathered in walked, captured by reference, so the tests can check it beside
  // the tree.
  DecodeEffects effects([&walked](std::string_view text) { walked.console.append(text); },
                        &sections);
  std::unique_ptr<SubtreePool> pool;
  if (threads > 0) {
    ThreadLimits limits;
    limits.workerThreads = static_cast<int32_t>(threads);
    limits.parallelInputBytes = 0;
    limits.walkWaitsForWorkers = true;
    ThreadPolicy policy = threadPolicy(data.size(), threads + 1, limits);
    JobBounds bounds;
    bounds.mostJobs = policy.mostJobs;
    bounds.splitBytes = split;
    // With runs at 0 both bounds keep their defaults.
    if (runs > 0) {
      bounds.leastJobBytes = runs;
      bounds.runBytes = runs;
    }
    JobPlan plan = planJobs(data, bounds);
    // Has to be read before the plan is moved into the pool below.
    walked.runs = plan.runs.size();
    // Every decoder builds a LogSink on the writer it is given, so a worker's text has the same
    // record format as the walk's own and fits into its log.
    auto makeDecoder = [data]() -> std::unique_ptr<BodyDecoder> {
      auto makeSink = [](TextWriter& blockOut) { return std::make_unique<LogSink>(blockOut); };
      return std::make_unique<WalkBodyDecoder<LogSink>>(data, makeSink, kNesting, false);
    };
    pool = std::make_unique<SubtreePool>(data, makeDecoder, std::move(plan), policy);
    // The walk gets a bare pointer, so the pool must live until walkRoot() has returned.
    walk.setSource(pool.get());
  }
  // The last four header bytes are the number walkEnums() takes. Enums are walked before the root
  // because the log needs M ahead of B.
  in.seek(kRapHeaderSize - 4);
  walk.walkEnums(effects, in.readU32());
  walk.walkRoot(effects);
  // The pool is ended before the log is read; the flush then hands the writer's remaining bytes to
  // block, without which take() would miss the tail of the log.
  pool.reset();
  out.flush();
  TextBlock text = block.take();
  LogReader reader(std::string(text.bytes, text.size));
  // tree() comes first because it is what fills faults().
  walked.tree = describe(reader.tree());
  walked.faults = reader.faults();
  walked.fromWorkers = walk.bodiesFromWorkers();
  // A file without enums says so; it is no fault.
  constexpr std::string_view kNoEnums = "No define block\n";
  if (walked.console.starts_with(kNoEnums)) walked.console.erase(0, kNoEnums.size());
  return walked;
}

TEST(WalkTest, TreeSinkFindsTheEncodersTreeOnOneThreadAndSeveral) {
  struct Run {
    unsigned threads;
    uint64_t split;
    uint64_t runs;
  };
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    for (bool rows : {false, true}) {
      SCOPED_TRACE(std::to_string(seed) + (rows ? " with rows of small classes" : ""));
      // One to four root classes: seed 3 gives four, seed 4 gives one.
      Bytes bytes = RandomConfig(seed).make(static_cast<int>(seed % 4) + 1, rows);
      test::RapTree expected;
      ASSERT_TRUE(test::readRapTree(bytes, &expected));
      // The message is evaluated only when the assertion fails, so front() is never called on an
      // empty list.
      ASSERT_TRUE(expected.faults.empty()) << expected.faults.front();
      std::string expectedText = describe(expected);
      // No workers, one, three, three with bodies split at any depth, and that again with runs of
      // about 512 bytes. Without rows the last repeats the one before it, as there are no rows of
      // small classes to group.
      for (auto [threads, split, runs] :
           {Run{0, UINT64_MAX, 0}, Run{1, UINT64_MAX, 0}, Run{3, UINT64_MAX, 0}, Run{3, 0, 0},
            Run{3, 0, rows ? 512u : 0u}}) {
        SCOPED_TRACE(std::to_string(threads) + " workers, split at " + std::to_string(split) +
                     ", runs of " + std::to_string(runs));
        Walked walked = walkIntoTree(bytes, threads, split, runs);
        EXPECT_EQ(walked.tree, expectedText);
        EXPECT_EQ(walked.faults, "");
        EXPECT_EQ(walked.console, "");
        if (threads > 0) {
          // Without this check a pool that delivered nothing would go unnoticed, since the walk's
          // own decoding gives the same tree.
          EXPECT_GT(walked.fromWorkers, 0u);
        }
        if (runs > 0) {
          EXPECT_GT(walked.runs, 0u);
        }
      }
    }
  }
}

// Faults come to the sink with the offset of the byte they were read at.
TEST(WalkTest, FaultsCarryTheOffsetTheyWereReadAt) {
  RapFile file;
  // A good entry goes first, so the expected offset, 10 bytes past the header, differs from the
  // start of the body.
  file.root().value("a", 1);
  file.root().raw({0x09});  // an entry type no encoder writes
  Bytes bytes = file.encode();
  Walked walked = walkIntoTree(bytes, 0);
  // The bad code is the second entry of the root body: after the header,
  // the base name (one 0 byte), the count and the value entry (type,
  // datum type, "a", int32).
  uint64_t where = kRapHeaderSize + 1 + 1 + 8;
  EXPECT_EQ(walked.console,
            "parseClass error: Unknown entry type 9\nat byte " + std::to_string(where) + "\n");
  // The leading 0 is the fault's kind as a number, followed by the same offset the console message
  // names.
  EXPECT_EQ(walked.faults, "0;" + std::to_string(where) + ";\n");
}

}  // namespace
}  // namespace kolvex
