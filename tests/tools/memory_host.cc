/*
 * Runs a decode with no real files. decodeFile sets a MemoryPlacement over the host and hands
 * decodeRapFile a loader for the input, the placement and the host's world. The placement turns
 * down outputs that would replace the input and passes other requests to the host. The sinks and
 * scratch files the host gives out point back into its own members, so the host must outlive them.
 */
#include "tools/memory_host.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/text_writer.h"
#include "frontend/file_names.h"
#include "frontend/input_kind.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// A scratch file of a MemoryHost: bytes in chunks of 1 MB, so that a large
// one is never copied to grow it.
class MemoryScratch : public platform::ScratchFile {
 public:
  // The counter belongs to the host and follows the lifetime of the object, so a count above 0
  // after a decode shows a scratch file still held.
  explicit MemoryScratch(int* live) : live_(live) { ++*live_; }
  ~MemoryScratch() override { --*live_; }
  bool write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      size_t used = static_cast<size_t>(size_ % kChunk);
      // An offset of 0 means that there is no chunk yet or that the last one is full. With 6 bytes
      // left in a chunk, a write of 10 copies 6, adds a chunk and copies 4.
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
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow of
    // offset + size. A range that passes the end fails whole, with nothing copied; reading 0 bytes
    // at the very end succeeds.
    if (offset > size_ || size_ - offset < size) return false;
    char* p = static_cast<char*>(data);
    while (size > 0) {
      size_t at = static_cast<size_t>(offset % kChunk);
      size_t n = std::min(size, kChunk - at);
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
  MemoryFileSink(std::string* place, bool failing) : place_(place), failing_(failing) {}
  bool write(const char* data, size_t size) override {
    if (failing_) return false;
    text_.append(data, size);
    return true;
  }
  bool close() override {
    // Clearing the pointer makes a second close harmless; it would otherwise overwrite the output
    // with the moved-from text.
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

MemoryHost::MemoryHost(std::string typesText, std::string commentsText)
    : types_(TypeDictionary::fromText(std::move(typesText))),
      comments_(CommentDictionary::fromText(std::move(commentsText))) {}

MemoryHost::~MemoryHost() = default;

void MemoryHost::write(std::string_view text) { consoleText.append(text); }

namespace {

// An input of a MemoryHost, used where it is: the host outlives the decode.
class MemoryInput : public platform::InputFile {
 public:
  // Holds a view of the host's vector, not a copy, so that vector must not be resized or erased
  // while the input is in use.
  explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<platform::InputFile> MemoryHost::loadInput(const std::string& path) {
  auto it = inputs.find(path);
  if (it == inputs.end()) return nullptr;
  return std::make_unique<MemoryInput>(it->second);
}

// Compares the names as they are: "a.bin" and "./a.bin" count as two files.
bool MemoryHost::isSameFile(const std::string& input, const std::string& output) {
  return input == output;
}

std::unique_ptr<ByteSink> MemoryHost::createOutput(const std::string& name) {
  // Tested before outputs[name] below, which would add the refused name to the outputs.
  if (refusedOutputs.count(name) != 0) return nullptr;
  // A std::map leaves its elements in place when others are added, so the sink's pointer stays
  // good while more outputs are created. Erasing the name before the sink is closed would break
  // it.
  return std::make_unique<MemoryFileSink>(&outputs[name], failingOutputs.count(name) != 0);
}

std::unique_ptr<platform::ScratchFile> MemoryHost::createScratch(const std::string&) {
  if (!scratchFiles) return nullptr;
  ++scratchFilesMade;
  return std::make_unique<MemoryScratch>(&scratchFilesLive);
}

// Durations depend on the number of readings alone, not on the machine: readings 3 and 5 are 2 ms
// apart at 1000 ticks a second.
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

TypeDictionary& MemoryHost::types() { return types_; }
CommentDictionary& MemoryHost::comments() { return comments_; }

// Members are initialized in the order of their declaration, and main_ reads inputPath_ as
// shownMain_ reads main_, so that order must stay. naming is read here only and not kept.
MemoryPlacement::MemoryPlacement(MemoryHost& host, std::string inputPath,
                                 const OutputNaming* naming, DecodeOptions options)
    : host_(host),
      inputPath_(std::move(inputPath)),
      main_(naming != nullptr ? naming->output : outputName(inputPath_, outputExtension(options))),
      shownMain_(naming != nullptr ? naming->shown : main_) {}

std::unique_ptr<ByteSink> MemoryPlacement::createMain() {
  if (host_.isSameFile(inputPath_, main_)) return nullptr;
  return host_.createOutput(main_);
}

std::unique_ptr<ByteSink> MemoryPlacement::createRootFile(std::string_view className,
                                                          const std::string& fileName) {
  // Both tests come before createOutput, since MemoryHost enters a name in its outputs as soon as
  // the sink is made.
  if (!platform::isPlainFileName(className) || host_.isSameFile(inputPath_, fileName)) {
    return nullptr;
  }
  return host_.createOutput(fileName);
}

std::unique_ptr<platform::ScratchFile> MemoryPlacement::createScratch() {
  // MemoryHost ignores this name, but createScratch is virtual and an override may use it.
  return host_.createScratch(main_);
}

bool decodeFile(const std::string& path, DecodeOptions options, MemoryHost& host,
                const DecodeLimits& limits, DecodeReport* report, const OutputNaming* naming) {
  MemoryPlacement placement(host, path, naming, options);
  // The input is loaded through the callback, so a missing one reaches decodeRapFile as a null
  // pointer.
  return decodeRapFile([&] { return host.loadInput(path); }, inputDisplayName(path), placement,
                       options, host.world(), limits, report);
}

}  // namespace kolvex
