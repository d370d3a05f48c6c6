// The tool's own input and output path with no decoding between: reads the
// input as a decode does (whole, into fresh memory), writes a text of the
// given size through a TextWriter into held chunks, and writes those to a
// new file that replaces the one of that name, as a decode's main output is
// written. What it takes is what any decode of that input to that size of
// text takes besides the decoding itself; run_tool.sh times it beside the
// tool and the copy floor.
//
// With "streamed" after the arguments, the text goes through the writer's
// own buffer straight to the new file instead, as it would if a decode
// wrote its body while it is made: what is left of the path when the text
// is not held.
//
//   kolvex_bench_held_floor INPUT TEXT_BYTES OUTPUT [streamed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "decoder/text_writer.h"
#include "decoder/thread_policy.h"
#include "frontend/placements.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace kolvex;
  bool streamed = argc == 5 && std::string(argv[4]) == "streamed";
  if (argc != 4 && !streamed) {
    std::fprintf(stderr, "usage: %s INPUT TEXT_BYTES OUTPUT [streamed]\n", argv[0]);
    return 2;
  }
  std::unique_ptr<platform::InputFile> input = platform::openInputFile(argv[1], &inputReadParts);
  if (!input) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  uint64_t textBytes = std::strtoull(argv[2], nullptr, 10);

  // Every input byte is looked at once, as the decode reads it.
  uint64_t sum = 0;
  for (uint8_t byte : input->bytes()) sum += byte;

  // Lines of 32 bytes with their line ends (CR LF, or LF alone where the
  // sink takes the text as it is), in the held chunks of the main output
  // or straight to the file.
  auto writeText = [textBytes](ByteSink* sink) {
    TextWriter out(sink);
    static constexpr char kLine[] = "\t\tscope = 2;\t// 0123456789abcde";
    static_assert(sizeof kLine - 1 == 31);
    std::string_view line(kLine, sink->wantsCrlf() ? 30 : 31);
    for (uint64_t written = 0; written + 32 <= textBytes; written += 32) out.writeLine(line);
    out.flush();
  };

  std::unique_ptr<ByteSink> output = createReplacingOutput(argv[3]);
  bool ok = output != nullptr;
  if (ok && streamed) {
    writeText(output.get());
  } else if (ok) {
    CrlfText body;
    writeText(&body);
    ok = body.writeTo(*output);
  }
  ok = ok && output->close();
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return sum == 1 ? 3 : 0;  // keeps the sum from being left out
}
