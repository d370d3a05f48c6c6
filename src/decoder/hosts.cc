/*
 * Carries out what a decode asks of its surroundings, once by passing the calls on to the platform
 * layer and once from maps and strings in memory. Both hosts hand out inputs, sinks and scratch
 * files as owned objects, with null for one that cannot be had. Output goes through a sink: bytes
 * are written first, and closing it puts them under the output's name. The in-memory objects point
 * back into their host's members, so they have to be destroyed before the host is.
 */
#include "decoder/hosts.h"

#include <algorithm>
#include <cstring>

#include "decoder/thread_policy.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {}
  bool write(const char* data, size_t size) override { return file_->write(data, size); }
  bool writeAll(std::span<const platform::OutputPiece> pieces) override {
    return file_->writePieces(pieces);
  }
  bool writeScratch(platform::ScratchFile& scratch) override { return file_->writeScratch(scratch); }
  // The file takes its name only here; one destroyed unclosed removes its
  // temporary, and whatever had the name stays.
  bool close() override {
    // A repeated close gives the first one's answer and does not commit again, even when that
    // commit failed.
    if (closed_) return committed_;
    closed_ = true;
    committed_ = file_->commit(platform::CommitMode::kReplace) == platform::CommitResult::kCommitted;
    return committed_;
  }

 private:
  std::unique_ptr<platform::OutputFile> file_;
  bool closed_ = false;
  bool committed_ = false;
};

// A scratch file of a MemoryHost: bytes in chunks of 1 MB, so that a large
// one is never copied to grow it.
class MemoryScratch : public platform::ScratchFile {
 public:
  // The counter belongs to the host: it goes up here and down in the destructor, so the host has
  // to outlive the scratch file.
  explicit MemoryScratch(int* live) : live_(live) { ++*live_; }
  ~MemoryScratch() override { --*live_; }
  bool write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      size_t used = static_cast<size_t>(size_ % kChunk);
      // A remainder of 0 means that there is no chunk yet or that the last one is exactly full.
      // With 1048570 bytes stored, a write of 10 puts 6 in the first chunk, comes back here with 0
      // and puts the other 4 in a new one.
      if (used == 0) chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
      size_t n = std::min(size, kChunk - used);
      std::memcpy(chunks_.back().get() + used, p, n);
      p += n;
      size -= n;
      size_ += n;
    }
    return true;
  }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* data, size_t size) override {
    // Subtracting after the first test keeps the check from overflowing, as offset + size could.
    // Of 10 bytes, a read of 3 at offset 8 is refused whole, since 2 are left; a read of 0 at
    // offset 10 succeeds.
    if (offset > size_ || size_ - offset < size) return false;
    char* p = static_cast<char*>(data);
    while (size > 0) {
      size_t at = static_cast<size_t>(offset % kChunk);
      size_t n = std::min(size, kChunk - at);
      // Offset 1500000 falls in chunk 1 at byte 451424, so at most 597152 bytes are copied before
      // the next chunk.
      std::memcpy(p, chunks_[static_cast<size_t>(offset / kChunk)].get() + at, n);
      p += n;
      offset += n;
      size -= n;
    }
    return true;
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  uint64_t size_ = 0;
  int* live_;
};

// An output of a MemoryHost: like a file, it takes its place among the
// host's outputs only when closed, whole.
class MemoryFileSink : public ByteSink {
 public:
  // `place` points at a value in the host's map, which stays put while other names are added; that
  // entry must not be erased before the sink is closed.
  MemoryFileSink(std::string* place, bool failing) : place_(place), failing_(failing) {}
  bool write(const char* data, size_t size) override {
    if (failing_) return false;
    text_.append(data, size);
    return true;
  }
  bool close() override {
    // Clearing the pointer makes a second close harmless: it would otherwise replace the finished
    // output with the moved-from text.
    if (place_ != nullptr) *place_ = std::move(text_);
    place_ = nullptr;
    return true;
  }

 private:
  std::string* place_;
  std::string text_;
  bool failing_;
};

}  // namespace

SystemHost::SystemHost() = default;
SystemHost::~SystemHost() = default;

void SystemHost::console(std::string_view text) { platform::writeConsole(text); }

std::unique_ptr<platform::InputFile> SystemHost::loadInput(const std::string& path) {
  return platform::openInputFile(path, &inputReadParts);
}

bool SystemHost::isSameFile(const std::string& input, const std::string& output) {
  return platform::sameFile(input, output);
}

bool SystemHost::isPlainFileName(std::string_view stem) { return platform::isPlainFileName(stem); }

std::unique_ptr<ByteSink> SystemHost::createOutput(const std::string& name) {
  std::unique_ptr<platform::OutputFile> file = platform::createOutputFile(name);
  if (!file) return nullptr;
  return std::make_unique<FileSink>(std::move(file));
}

std::unique_ptr<platform::ScratchFile> SystemHost::createScratch(const std::string& outputName) {
  return platform::createScratchFile(outputName);
}

int64_t SystemHost::counterTicks() { return platform::counterTicks(); }
int64_t SystemHost::counterFrequency() { return platform::counterFrequency(); }
platform::LocalTime SystemHost::localTime() { return platform::localTime(); }

TypeDictionary& SystemHost::typeDictionary() {
  // Built by the first call, without a lock, so that call has to finish before another thread
  // makes one. The reference stays good as long as the host.
  if (!types_) types_ = std::make_unique<TypeDictionary>(dictionaryPath("rapTypes.txt"));
  return *types_;
}

CommentDictionary& SystemHost::commentDictionary() {
  if (!comments_) {
    comments_ = std::make_unique<CommentDictionary>(dictionaryPath("rapComments.txt"));
  }
  return *comments_;
}

MemoryHost::MemoryHost(std::string typesText, std::string commentsText)
    : types_(TypeDictionary::fromText(std::move(typesText))),
      comments_(CommentDictionary::fromText(std::move(commentsText))) {}

MemoryHost::~MemoryHost() = default;

void MemoryHost::console(std::string_view text) { consoleText.append(text); }

namespace {

// An input of a MemoryHost, used where it is: the host outlives the decode.
class MemoryInput : public platform::InputFile {
 public:
  explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<platform::InputFile> MemoryHost::loadInput(const std::string& path) {
  auto it = inputs.find(path);
  if (it == inputs.end()) return nullptr;
  // The input views the vector in the map without copying it, so that vector must not be changed
  // or removed while the input is in use. An empty vector still gives an input, of no bytes.
  return std::make_unique<MemoryInput>(it->second);
}

bool MemoryHost::isSameFile(const std::string& input, const std::string& output) {
  // Names are compared as plain text: "a" and "./a" count as different files here.
  return input == output;
}

bool MemoryHost::isPlainFileName(std::string_view stem) { return platform::isPlainFileName(stem); }

std::unique_ptr<ByteSink> MemoryHost::createOutput(const std::string& name) {
  // Tested before the map is indexed, because indexing adds the name: a refused output leaves no
  // entry behind.
  if (refusedOutputs.count(name) != 0) return nullptr;
  return std::make_unique<MemoryFileSink>(&outputs[name], failingOutputs.count(name) != 0);
}

std::unique_ptr<platform::ScratchFile> MemoryHost::createScratch(const std::string&) {
  if (!scratchFiles) return nullptr;
  ++scratchFilesMade;
  return std::make_unique<MemoryScratch>(&scratchFilesLive);
}

// The first reading is 1, and the readings 5 and 8 lie 3 ms apart, so measured times depend on the
// number of calls alone.
int64_t MemoryHost::counterTicks() { return ++ticks_; }
int64_t MemoryHost::counterFrequency() { return 1000; }

platform::LocalTime MemoryHost::localTime() {
  platform::LocalTime t;
  t.year = 2009;
  t.month = 7;
  t.day = 15;
  t.hour = 14;
  t.minute = 3;
  t.second = 22;
  return t;
}

TypeDictionary& MemoryHost::typeDictionary() { return types_; }
CommentDictionary& MemoryHost::commentDictionary() { return comments_; }

}  // namespace kolvex
