// Where a decode's outputs go. A single Rap file decodes into the current
// directory, replacing what had the names; inside a PBO or folder run the
// outputs go to a folder of the run's choosing, never replace a file, and
// each is counted in the outcome of the file being decoded.
#ifndef KOLVEX_FRONTEND_PLACEMENTS_H_
#define KOLVEX_FRONTEND_PLACEMENTS_H_

#include <memory>
#include <string>
#include <string_view>

#include "decoder/decode_options.h"
#include "decoder/decode_world.h"
#include "frontend/run_tally.h"
#include "platform/directories.h"

namespace kolvex {

/// The outputs of the Rap file at `inputPath` in the current directory:
/// the main one named by outputName (".json" with kJsonOutput among
/// `options`), root class files under their own names; none that would
/// replace the input, no root class file whose name could reach another
/// directory.
class CurrentFolderPlacement : public OutputPlacement {
 public:
  CurrentFolderPlacement(std::string inputPath, DecodeOptions options);

  std::string mainName() override { return mainName_; }
  std::unique_ptr<ByteSink> createMain() override;
  std::unique_ptr<ByteSink> createRootFile(std::string_view className,
                                           const std::string& fileName) override;
  std::string shownName(const std::string& fileName) override { return fileName; }
  std::unique_ptr<platform::ScratchFile> createScratch() override;

 private:
  std::string inputPath_;
  std::string mainName_;
};

/// The outputs of one decode inside a run: the main one `mainOutput` and the
/// root class files in the open `folder`, shown inside
/// `shownFolder` (names shown as escapeControls shows them), each created
/// only when nothing has its name. Every output counts once in `outcome`:
/// written when it took its name whole (the main one also decoded), not
/// written when it was refused, failed or dropped.
class RunPlacement : public OutputPlacement {
 public:
  RunPlacement(platform::Folder& folder, std::string shownFolder, std::string mainOutput,
               Console& console, Outcome& outcome);

  std::string mainName() override { return shownName(mainOutput_); }
  std::unique_ptr<ByteSink> createMain() override;
  std::unique_ptr<ByteSink> createRootFile(std::string_view className,
                                           const std::string& fileName) override;
  std::string shownName(const std::string& fileName) override;
  std::unique_ptr<platform::ScratchFile> createScratch() override;
  /// "Cannot write output file NAME", the file named.
  std::string failedWriteLine() override;

  /// True once the main output was asked for.
  bool mainAsked() const { return mainAsked_; }

 private:
  std::unique_ptr<ByteSink> create(const std::string& name, bool main);

  platform::Folder& folder_;
  std::string shownFolder_;
  std::string mainOutput_;
  Console& console_;
  Outcome& outcome_;
  bool mainAsked_ = false;
};

/// The output file `path` as a sink that, closed, replaces what had the
/// name (a link is written through); null when it cannot be created.
std::unique_ptr<ByteSink> createReplacingOutput(const std::string& path);

/// "NAME exists, not replaced\n".
std::string existsLine(std::string_view shown);

/// True, after "NAME exists, not replaced" on `console`, when something (a
/// link included) has the name `name` in `folder`.
bool refuseExisting(platform::Folder& folder, const std::string& name, std::string_view shown,
                    Console& console);

/// Creates the file `name` in `folder` for writing unless something of that
/// name exists (a link included): then, or when it cannot be created,
/// returns null and tells why on `console` ("NAME exists, not replaced" or
/// "Cannot create NAME", with `shown` for the name). The one place where
/// these runs create files.
std::unique_ptr<platform::OutputFile> createNewFile(platform::Folder& folder,
                                                    const std::string& name, std::string_view shown,
                                                    Console& console);

/// Gives `file`, made by createNewFile, its name, unless a file of that
/// name appeared meanwhile: then says "NAME exists, not replaced" on
/// `console`. A failure (kFailed) is the caller's to report.
platform::CommitResult commitNewFile(platform::OutputFile& file, std::string_view shown,
                                     Console& console);

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_PLACEMENTS_H_
