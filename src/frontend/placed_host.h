// The host of a decode inside a run over a PBO or a folder: the input is
// bytes the run already holds, outputs go to a folder of the run's choosing
// and never replace a file, and every file written or refused is counted.
// Console, clock and dictionaries are those of the host it wraps, so the
// dictionaries are read once for the whole run.
#ifndef KOLVEX_FRONTEND_PLACED_HOST_H_
#define KOLVEX_FRONTEND_PLACED_HOST_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "decoder/decode_state.h"
#include "platform/platform.h"

namespace kolvex {

/// What a run over a PBO or a folder did.
struct RunTally {
  /// Files created and written whole.
  unsigned written = 0;
  /// Of those, main outputs of decoded Rap files.
  unsigned decoded = 0;
  /// Files refused, skipped, already there or failed.
  unsigned notWritten = 0;
  /// Faults told that cost no file, yet make the run fail: a PBO's
  /// checksum that does not match.
  unsigned faults = 0;
};

/// "NAME exists, not replaced\n".
std::string existsLine(std::string_view shown);

/// True, after "NAME exists, not replaced" on `host`'s console, when
/// something (a link included) has the name `path`.
bool refuseExisting(const std::string& path, std::string_view shown, DecodeHost& host);

/// Creates the file `path` for writing unless something of that name
/// exists (a link included): then, or when it cannot be created, returns
/// null and tells why on `host`'s console ("NAME exists, not replaced" or
/// "Cannot create NAME", with `shown` for the name). The one place where
/// these runs create files.
std::unique_ptr<platform::OutputFile> createNewFile(const std::string& path, std::string_view shown,
                                                    DecodeHost& host);

/// Gives `file`, made by createNewFile, its name, unless a file of that
/// name appeared meanwhile: then says "NAME exists, not replaced" on
/// `host`'s console. A failure (kFailed) is the caller's to report.
platform::CommitResult commitNewFile(platform::OutputFile& file, std::string_view shown,
                                     DecodeHost& host);

/// `folder`, the platform's separator and `name`; `name` alone when
/// `folder` is empty.
std::string joinPath(std::string_view folder, std::string_view name);

/// A host that passes every call to `base`; the hosts below change a few.
class ForwardingHost : public DecodeHost {
 public:
  explicit ForwardingHost(DecodeHost& base) : base_(base) {}

  void console(std::string_view text) override { base_.console(text); }
  std::unique_ptr<platform::InputFile> loadInput(const std::string& path) override {
    return base_.loadInput(path);
  }
  bool isSameFile(const std::string& input, const std::string& output) override {
    return base_.isSameFile(input, output);
  }
  bool isPlainFileName(std::string_view stem) override { return base_.isPlainFileName(stem); }
  std::unique_ptr<ByteSink> createOutput(const std::string& name) override {
    return base_.createOutput(name);
  }
  std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName) override {
    return base_.createScratch(outputName);
  }
  std::string shownOutputName(const std::string& name) override {
    return base_.shownOutputName(name);
  }
  int64_t counterTicks() override { return base_.counterTicks(); }
  int64_t counterFrequency() override { return base_.counterFrequency(); }
  platform::LocalTime localTime() override { return base_.localTime(); }
  TypeDictionary& typeDictionary() override { return base_.typeDictionary(); }
  CommentDictionary& commentDictionary() override { return base_.commentDictionary(); }

 protected:
  DecodeHost& base_;
};

class PlacedHost : public ForwardingHost {
 public:
  PlacedHost(DecodeHost& base, RunTally& tally) : ForwardingHost(base), tally_(tally) {}

  /// The next decode reads `input` (whatever path it names), writes its
  /// outputs into the folder `folder` ("" for the current one) and shows
  /// their names with `shownFolder` in front.
  void place(std::span<const uint8_t> input, std::string folder, std::string shownFolder);

  /// Outputs that could not be created since the host was made.
  unsigned refusals() const { return refusals_; }

  std::unique_ptr<platform::InputFile> loadInput(const std::string& path) override;
  bool isSameFile(const std::string& input, const std::string& output) override;
  /// Creates `name` in the folder unless something of that name is there
  /// ("NAME exists, not replaced"); the decoder tells other refusals.
  std::unique_ptr<ByteSink> createOutput(const std::string& name) override;
  /// The output's path inside the folder.
  std::string shownOutputName(const std::string& name) override {
    return joinPath(shownFolder_, name);
  }
  /// Scratch text waits beside the output, in the folder.
  std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName) override {
    return base_.createScratch(joinPath(folder_, outputName));
  }

 private:
  RunTally& tally_;
  std::span<const uint8_t> input_;
  std::string folder_;
  std::string shownFolder_;
  unsigned refusals_ = 0;
};

/// A host that hands an input already read to the next loadInput of its
/// path, and passes everything else to `base`: the file is read once when
/// the front end looks at it before the decode.
class PreloadedHost : public ForwardingHost {
 public:
  PreloadedHost(DecodeHost& base, std::string path, std::unique_ptr<platform::InputFile> input)
      : ForwardingHost(base), path_(std::move(path)), input_(std::move(input)) {}

  std::unique_ptr<platform::InputFile> loadInput(const std::string& path) override;

 private:
  std::string path_;
  std::unique_ptr<platform::InputFile> input_;
};

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_PLACED_HOST_H_
