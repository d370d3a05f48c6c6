#include "frontend/placed_host.h"

#include "decoder/text_writer.h"
#include "platform/directories.h"

namespace kolvex {

namespace {

// An input the run holds; the run outlives the decode that reads it.
class SpanInput : public platform::InputFile {
 public:
  explicit SpanInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// Counts the file as written once it was placed whole under its name.
class CountedSink : public ByteSink {
 public:
  CountedSink(std::unique_ptr<platform::OutputFile> file, std::string shown, DecodeHost& host,
              RunTally& tally)
      : file_(std::move(file)), shown_(std::move(shown)), host_(host), tally_(tally) {}
  bool write(const char* data, size_t size) override {
    ok_ = file_->write(data, size) && ok_;
    return ok_;
  }
  bool close() override {
    if (closed_) return ok_;
    closed_ = true;
    ok_ = ok_ && commitNewFile(*file_, shown_, host_) == platform::CommitResult::kCommitted;
    file_.reset();
    if (ok_) {
      ++tally_.written;
    } else {
      ++tally_.notWritten;
    }
    return ok_;
  }

 private:
  std::unique_ptr<platform::OutputFile> file_;
  std::string shown_;
  DecodeHost& host_;
  RunTally& tally_;
  bool ok_ = true;
  bool closed_ = false;
};

}  // namespace

std::string existsLine(std::string_view shown) {
  return std::string(shown) + " exists, not replaced\n";
}

bool refuseExisting(const std::string& path, std::string_view shown, DecodeHost& host) {
  if (!platform::pathExists(path)) return false;
  host.console(existsLine(shown));
  return true;
}

std::unique_ptr<platform::OutputFile> createNewFile(const std::string& path, std::string_view shown,
                                                    DecodeHost& host) {
  // Checked first, so that the message comes before any work and a link of
  // that name is never written through; commitNewFile checks again as it
  // places the file, for one that appears meanwhile.
  if (refuseExisting(path, shown, host)) return nullptr;
  std::unique_ptr<platform::OutputFile> file = platform::createOutputFile(path);
  if (!file) host.console("Cannot create " + std::string(shown) + "\n");
  return file;
}

platform::CommitResult commitNewFile(platform::OutputFile& file, std::string_view shown,
                                     DecodeHost& host) {
  platform::CommitResult result = file.commit(platform::CommitMode::kNoReplace);
  if (result == platform::CommitResult::kExists) host.console(existsLine(shown));
  return result;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty()) path += platform::kPathSeparator;
  path.append(name);
  return path;
}

void PlacedHost::place(std::span<const uint8_t> input, std::string folder,
                       std::string shownFolder) {
  input_ = input;
  folder_ = std::move(folder);
  shownFolder_ = std::move(shownFolder);
}

std::unique_ptr<platform::InputFile> PlacedHost::loadInput(const std::string&) {
  return std::make_unique<SpanInput>(input_);
}

bool PlacedHost::isSameFile(const std::string&, const std::string&) {
  // Outputs never replace a file, so none can replace the input.
  return false;
}

std::unique_ptr<ByteSink> PlacedHost::createOutput(const std::string& name) {
  std::string path = joinPath(folder_, name);
  std::string shown = shownOutputName(name);
  std::unique_ptr<platform::OutputFile> file;
  if (!refuseExisting(path, shown, base_)) file = platform::createOutputFile(path);
  if (!file) {
    ++refusals_;
    ++tally_.notWritten;
    return nullptr;
  }
  return std::make_unique<CountedSink>(std::move(file), shown, base_, tally_);
}

std::unique_ptr<platform::InputFile> PreloadedHost::loadInput(const std::string& path) {
  if (input_ && path == path_) return std::move(input_);
  return base_.loadInput(path);
}

}  // namespace kolvex
