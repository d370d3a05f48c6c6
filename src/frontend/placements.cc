#include "frontend/placements.h"

#include <utility>

#include "decoder/text_writer.h"
#include "frontend/file_names.h"
#include "platform/directories.h"
#include "platform/platform.h"

namespace kolvex {

namespace {

// An output file as a decode's sink: it replaces what had its name.
class FileSink : public ByteSink {
 public:
  explicit FileSink(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {}
  bool write(const char* data, size_t size) override { return file_->write(data, size); }
  bool writeAll(std::span<const platform::OutputPiece> pieces) override {
    return file_->writePieces(pieces);
  }
  bool writeScratch(platform::ScratchFile& scratch) override {
    return file_->writeScratch(scratch);
  }
  // The file takes its name only here; one destroyed unclosed removes its
  // temporary, and whatever had the name stays.
  bool close() override {
    if (closed_) return committed_;
    closed_ = true;
    committed_ =
        file_->commit(platform::CommitMode::kReplace) == platform::CommitResult::kCommitted;
    return committed_;
  }

 private:
  std::unique_ptr<platform::OutputFile> file_;
  bool closed_ = false;
  bool committed_ = false;
};

// A file of a run: placed only where nothing has its name, and counted
// once: as written when it was placed whole (a main output also as
// decoded), else, closed or dropped unclosed, as not written.
class CountedSink : public ByteSink {
 public:
  CountedSink(std::unique_ptr<platform::OutputFile> file, std::string shown, Console& console,
              Outcome& outcome, bool main)
      : file_(std::move(file)),
        shown_(std::move(shown)),
        console_(console),
        outcome_(outcome),
        main_(main) {}
  ~CountedSink() override {
    if (!closed_) ++outcome_.notWritten;
  }
  bool write(const char* data, size_t size) override {
    ok_ = file_->write(data, size) && ok_;
    return ok_;
  }
  bool close() override {
    if (closed_) return ok_;
    closed_ = true;
    ok_ = ok_ && commitNewFile(*file_, shown_, console_) == platform::CommitResult::kCommitted;
    file_.reset();
    if (ok_) {
      ++outcome_.written;
      if (main_) ++outcome_.decoded;
    } else {
      ++outcome_.notWritten;
    }
    return ok_;
  }

 private:
  std::unique_ptr<platform::OutputFile> file_;
  std::string shown_;
  Console& console_;
  Outcome& outcome_;
  bool main_;
  bool ok_ = true;
  bool closed_ = false;
};

}  // namespace

CurrentFolderPlacement::CurrentFolderPlacement(std::string inputPath, DecodeOptions options)
    : inputPath_(std::move(inputPath)),
      mainName_(outputName(inputPath_, outputExtension(options))) {}

std::unique_ptr<ByteSink> CurrentFolderPlacement::createMain() {
  // An input named like its own output (x.cpp decoded in its directory)
  // would be destroyed by it.
  if (platform::sameFile(inputPath_, mainName_)) return nullptr;
  return createReplacingOutput(mainName_);
}

std::unique_ptr<ByteSink> CurrentFolderPlacement::createRootFile(std::string_view className,
                                                                 const std::string& fileName) {
  // Class names come from the file: one that could reach another
  // directory, or would overwrite the input, is not created.
  if (!platform::isPlainFileName(className) || platform::sameFile(inputPath_, fileName)) {
    return nullptr;
  }
  return createReplacingOutput(fileName);
}

std::unique_ptr<platform::ScratchFile> CurrentFolderPlacement::createScratch() {
  return platform::createScratchFile(mainName_);
}

RunPlacement::RunPlacement(platform::Folder& folder, std::string shownFolder,
                           std::string mainOutput, Console& console, Outcome& outcome)
    : folder_(folder),
      shownFolder_(std::move(shownFolder)),
      mainOutput_(std::move(mainOutput)),
      console_(console),
      outcome_(outcome) {}

std::unique_ptr<ByteSink> RunPlacement::createMain() {
  mainAsked_ = true;
  return create(mainOutput_, true);
}

std::unique_ptr<ByteSink> RunPlacement::createRootFile(std::string_view className,
                                                       const std::string& fileName) {
  // Outputs never replace a file, so none can replace the input. A class
  // whose name could reach another folder gets no file, and that file
  // counts as not written.
  if (!platform::isPlainFileName(className)) {
    ++outcome_.notWritten;
    return nullptr;
  }
  return create(fileName, false);
}

std::string RunPlacement::shownName(const std::string& fileName) {
  return joinPath(shownFolder_, escapeControls(fileName));
}

std::string RunPlacement::failedWriteLine() {
  return "Cannot write output file " + mainName() + "\n";
}

std::unique_ptr<platform::ScratchFile> RunPlacement::createScratch() {
  // Scratch text waits beside the output, in the folder.
  return folder_.createScratch(mainOutput_);
}

std::unique_ptr<ByteSink> RunPlacement::create(const std::string& name, bool main) {
  std::string shown = shownName(name);
  std::unique_ptr<platform::OutputFile> file;
  if (!refuseExisting(folder_, name, shown, console_)) file = folder_.createFile(name);
  if (!file) {
    ++outcome_.notWritten;
    return nullptr;
  }
  return std::make_unique<CountedSink>(std::move(file), shown, console_, outcome_, main);
}

std::unique_ptr<ByteSink> createReplacingOutput(const std::string& path) {
  std::unique_ptr<platform::OutputFile> file = platform::createOutputFile(path);
  if (!file) return nullptr;
  return std::make_unique<FileSink>(std::move(file));
}

std::string existsLine(std::string_view shown) {
  return std::string(shown) + " exists, not replaced\n";
}

bool refuseExisting(platform::Folder& folder, const std::string& name, std::string_view shown,
                    Console& console) {
  if (!folder.exists(name)) return false;
  console.write(existsLine(shown));
  return true;
}

std::unique_ptr<platform::OutputFile> createNewFile(platform::Folder& folder,
                                                    const std::string& name, std::string_view shown,
                                                    Console& console) {
  // Checked first, so that the message comes before any work and a link of
  // that name is never written through; commitNewFile checks again as it
  // places the file, for one that appears meanwhile.
  if (refuseExisting(folder, name, shown, console)) return nullptr;
  std::unique_ptr<platform::OutputFile> file = folder.createFile(name);
  if (!file) console.write("Cannot create " + std::string(shown) + "\n");
  return file;
}

platform::CommitResult commitNewFile(platform::OutputFile& file, std::string_view shown,
                                     Console& console) {
  platform::CommitResult result = file.commit(platform::CommitMode::kNoReplace);
  if (result == platform::CommitResult::kExists) console.write(existsLine(shown));
  return result;
}

}  // namespace kolvex
