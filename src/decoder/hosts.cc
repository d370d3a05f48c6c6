#include "decoder/hosts.h"

#include "platform/platform.h"

namespace kolvex {

namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {}
  bool write(const char* data, size_t size) override { return file_->write(data, size); }
  bool close() override { return file_->close(); }

 private:
  std::unique_ptr<platform::OutputFile> file_;
};

class MemoryFileSink : public ByteSink {
 public:
  MemoryFileSink(std::string* text, bool failing) : text_(text), failing_(failing) {}
  bool write(const char* data, size_t size) override {
    if (failing_) return false;
    text_->append(data, size);
    return true;
  }

 private:
  std::string* text_;
  bool failing_;
};

}  // namespace

SystemHost::SystemHost() = default;
SystemHost::~SystemHost() = default;

void SystemHost::console(std::string_view text) { platform::writeConsole(text); }

std::unique_ptr<platform::InputFile> SystemHost::loadInput(const std::string& path) {
  return platform::openInputFile(path);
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

int64_t SystemHost::counterTicks() { return platform::counterTicks(); }
int64_t SystemHost::counterFrequency() { return platform::counterFrequency(); }
platform::LocalTime SystemHost::localTime() { return platform::localTime(); }

TypeDictionary& SystemHost::typeDictionary() {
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
  return std::make_unique<MemoryInput>(it->second);
}

bool MemoryHost::isSameFile(const std::string& input, const std::string& output) {
  return input == output;
}

bool MemoryHost::isPlainFileName(std::string_view stem) { return platform::isPlainFileName(stem); }

std::unique_ptr<ByteSink> MemoryHost::createOutput(const std::string& name) {
  if (refusedOutputs.count(name) != 0) return nullptr;
  std::string& text = outputs[name];
  text.clear();
  return std::make_unique<MemoryFileSink>(&text, failingOutputs.count(name) != 0);
}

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
