// The two worlds a decode can run in: the real one (files, console, clock,
// dictionaries beside the executable) and an in-memory one for tests,
// benchmarks and fuzzing.
#ifndef KOLVEX_DECODER_HOSTS_H_
#define KOLVEX_DECODER_HOSTS_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "decoder/decode_state.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

/// The tool's host: files in the file system, the console on standard
/// output, and the dictionaries rapTypes.txt and rapComments.txt beside the
/// executable, each read once, at its first lookup.
class SystemHost : public DecodeHost {
 public:
  SystemHost();
  ~SystemHost() override;

  void console(std::string_view text) override;
  std::unique_ptr<platform::InputFile> loadInput(const std::string& path) override;
  bool isSameFile(const std::string& input, const std::string& output) override;
  bool isPlainFileName(std::string_view stem) override;
  std::unique_ptr<ByteSink> createOutput(const std::string& name) override;
  std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName) override;
  int64_t counterTicks() override;
  int64_t counterFrequency() override;
  platform::LocalTime localTime() override;
  TypeDictionary& typeDictionary() override;
  CommentDictionary& commentDictionary() override;

 private:
  std::unique_ptr<TypeDictionary> types_;
  std::unique_ptr<CommentDictionary> comments_;
};

/// A host that keeps every file in memory: inputs placed by the caller,
/// outputs recorded by name when closed (until then a name keeps what it
/// had; a name not there before holds ""), console text collected, a fixed clock
/// (14:03:22 on 07/15/2009, every counter reading one tick later than the
/// last, at 1000 ticks a second) and dictionaries given as text.
class MemoryHost : public DecodeHost {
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

  void console(std::string_view text) override;
  std::unique_ptr<platform::InputFile> loadInput(const std::string& path) override;
  bool isSameFile(const std::string& input, const std::string& output) override;
  bool isPlainFileName(std::string_view stem) override;
  std::unique_ptr<ByteSink> createOutput(const std::string& name) override;
  std::unique_ptr<platform::ScratchFile> createScratch(const std::string& outputName) override;
  int64_t counterTicks() override;
  int64_t counterFrequency() override;
  platform::LocalTime localTime() override;
  TypeDictionary& typeDictionary() override;
  CommentDictionary& commentDictionary() override;

 private:
  int64_t ticks_ = 0;
  TypeDictionary types_;
  CommentDictionary comments_;
};

}  // namespace kolvex

#endif  // KOLVEX_DECODER_HOSTS_H_
