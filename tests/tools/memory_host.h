// A decode's world in memory, for tests, benchmarks and fuzzing: inputs
// and outputs by name, the console collected, a fixed clock, dictionaries
// given as text; and decodeFile, which decodes one of its inputs as the
// tool decodes a Rap file named on its command line.
#ifndef KOLVEX_TESTS_TOOLS_MEMORY_HOST_H_
#define KOLVEX_TESTS_TOOLS_MEMORY_HOST_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "decoder/decode_driver.h"
#include "decoder/decode_world.h"
#include "decoder/text_writer.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

/// A host that keeps every file in memory: inputs placed by the caller,
/// outputs recorded by name when closed (until then a name keeps what it
/// had; a name not there before holds ""), console text collected, a fixed clock
/// (14:03:22 on 07/15/2009, every counter reading one tick later than the
/// last, at 1000 ticks a second) and dictionaries given as text.
class MemoryHost : public Console, public Clock, public Dictionaries {
 public:
  explicit MemoryHost(std::string typesText = "", std::string commentsText = "");
  ~MemoryHost() override;

  std::map<std::string, std::vector<uint8_t>> inputs;
  std::map<std::string, std::string> outputs;
  std::string consoleText;
  /// Output names that cannot be created.
  std::set<std::string> refusedOutputs;
  /// Output names whose writes fail.
  std::set<std::string> failingOutputs;
  /// Whether createScratch gives scratch files (kept in memory), how many
  /// it gave and how many are alive.
  bool scratchFiles = true;
  int scratchFilesMade = 0;
  int scratchFilesLive = 0;

  DecodeWorld world() { return DecodeWorld{*this, *this, *this}; }

  void write(std::string_view text) override;
  /// The input `path`; null when there is none.
  virtual std::unique_ptr<platform::InputFile> loadInput(const std::string& path);
  virtual bool isSameFile(const std::string& input, const std::string& output);
  /// The output `name`, kept when closed; null for a refused name.
  virtual std::unique_ptr<ByteSink> createOutput(const std::string& name);
  virtual std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName);
  int64_t counterTicks() override;
  int64_t counterFrequency() override;
  platform::LocalTime localTime() override;
  TypeDictionary& types() override;
  CommentDictionary& comments() override;

 private:
  int64_t ticks_ = 0;
  TypeDictionary types_;
  CommentDictionary comments_;
};

/// The main output's name when it is not the one outputName gives (a file
/// unpacked from an archive keeps its own name, for instance).
struct OutputNaming {
  /// The name passed to the host's createOutput.
  std::string output;
  /// The name the console shows for it.
  std::string shown;
};

/// The outputs of a decode of the input `inputPath` among `host`'s files:
/// named by outputName (".json" with kJsonOutput among `options`) or
/// `naming`, root class files under their names, none that would replace
/// the input or could reach another directory.
class MemoryPlacement : public OutputPlacement {
 public:
  MemoryPlacement(MemoryHost& host, std::string inputPath, const OutputNaming* naming = nullptr,
                  DecodeOptions options = 0);

  std::string mainName() override { return shownMain_; }
  std::unique_ptr<ByteSink> createMain() override;
  std::unique_ptr<ByteSink> createRootFile(std::string_view className,
                                           const std::string& fileName) override;
  std::string shownName(const std::string& fileName) override { return fileName; }
  std::unique_ptr<platform::ScratchFile> createScratch() override;

 private:
  MemoryHost& host_;
  std::string inputPath_;
  std::string main_;
  std::string shownMain_;
};

/// Decodes `host`'s input `path` as the tool decodes a Rap file named on
/// its command line: "Can't open source file" when there is none, its
/// header's form told, its outputs placed by a MemoryPlacement. Returns
/// true when the outputs were all written and hold the whole input (as
/// decodeRap).
bool decodeFile(const std::string& path, DecodeOptions options, MemoryHost& host,
                const DecodeLimits& limits = DecodeLimits(), DecodeReport* report = nullptr,
                const OutputNaming* naming = nullptr);

}  // namespace kolvex

#endif  // KOLVEX_TESTS_TOOLS_MEMORY_HOST_H_
