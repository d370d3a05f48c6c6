// Runs every query of the profile cases through the real Windows profile
// calls and through our emulations of them (tests/tools/profile_api.h, on
// top of kolvex::ProfileFile), and checks that return values and buffers are
// equal byte for byte. Built for Windows, run under Wine:
//
//   kolvex_profile_check.exe Z:\path\to\shared\profile-cases
//
// The queries are queries-cmds*.tsv: id, call, file ({DIR} is the folder
// given), section, key, default, buffer size. Rows left out, as in the
// recorded-answers unit test:
// - N (section names), ST and XT (summaries of long answers) and W (file
//   writes): calls or records the dictionaries do not use;
// - <NULL> sections or keys: the key and section-name lists, which the
//   dictionaries never ask for (the emulations do not model them);
// - files not named under {DIR}: they test how Windows resolves relative and
//   bare paths, not how a file reads;
// - cache.*: they were recorded around rewrites of the file.
// Every buffer size is checked, not just the dictionaries' 2048 bytes: the
// emulations follow the calls' cutting rules for every size.
// The real calls come from <windows.h>; without NOMINMAX its min and max
// macros would break std::min.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dictionaries/profile_file.h"
#include "tools/case_files.h"
#include "tools/profile_api.h"

namespace {

using kolvex::ProfileFile;
namespace api = kolvex::profile_api;
using kolvex::test::escape;
using kolvex::test::readLines;
using kolvex::test::splitTabs;
using kolvex::test::unescape;

// A call's outcome: its return value and its whole buffer, the bytes it did
// not write left at 0xCC.
struct Outcome {
  uint32_t ret = 0;
  std::string buffer;
  bool operator==(const Outcome& other) const { return ret == other.ret && buffer == other.buffer; }
};

constexpr char kUntouched = '\xCC';

// The emulation's answer, its written bytes laid over a buffer of `size`.
Outcome fromAnswer(const api::Answer& answer, uint32_t size) {
  Outcome outcome{answer.ret, std::string(size, kUntouched)};
  outcome.buffer.replace(0, std::min<size_t>(answer.written.size(), size), answer.written, 0, size);
  if (answer.written.size() > size)
    outcome.buffer += answer.written.substr(size);  // shows an overrun
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolvex_profile_check DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::map<std::string, ProfileFile> files;
  int checked = 0;
  int skipped = 0;
  int differences = 0;
  int overruns = 0;
  for (const char* suffix : {"", "2", "3"}) {
    std::vector<std::string> queries = readLines(dir + "\\queries-cmds" + suffix + ".tsv");
    if (queries.empty()) {
      std::printf("FAIL: no queries in %s\\queries-cmds%s.tsv\n", dir.c_str(), suffix);
      return 1;
    }
    for (const std::string& line : queries) {
      std::vector<std::string> q = splitTabs(line);
      if (q.size() < 7) {
        std::printf("FAIL: malformed query line: %s\n", line.c_str());
        return 1;
      }
      const std::string& id = q[0];
      const std::string& call = q[1];
      bool usable = (call == "S" || call == "I" || call == "X") && q[3] != "<NULL>" &&
                    q[4] != "<NULL>" && q[2].rfind("{DIR}\\\\", 0) == 0 &&
                    id.rfind("cache.", 0) != 0;
      if (!usable) {
        ++skipped;
        continue;
      }
      std::string path = dir + unescape(q[2]).substr(std::string("{DIR}").size());
      auto it = files.find(path);
      if (it == files.end()) it = files.emplace(path, ProfileFile::load(path)).first;
      const ProfileFile& file = it->second;
      std::string section = unescape(q[3]);
      std::string key = unescape(q[4]);
      bool nullDefault = q[5] == "<NULL>";
      std::string defaultValue = nullDefault ? "" : unescape(q[5]);
      uint32_t size = static_cast<uint32_t>(std::strtoul(q[6].c_str(), nullptr, 10));

      Outcome real;
      Outcome ours;
      if (call == "I") {
        int32_t fallback = static_cast<int32_t>(std::strtol(q[5].c_str(), nullptr, 10));
        real.ret = GetPrivateProfileIntA(section.c_str(), key.c_str(), fallback, path.c_str());
        ours.ret = api::getPrivateProfileInt(file, section, key, fallback);
      } else {
        // One byte past the buffer shows a write beyond its end.
        std::string buffer(size + 1, kUntouched);
        if (call == "S") {
          real.ret = GetPrivateProfileStringA(section.c_str(), key.c_str(),
                                              nullDefault ? nullptr : defaultValue.c_str(),
                                              buffer.data(), size, path.c_str());
          ours = fromAnswer(api::getPrivateProfileString(file, section, key, defaultValue, size),
                            size);
        } else {
          real.ret = GetPrivateProfileSectionA(section.c_str(), buffer.data(), size, path.c_str());
          ours = fromAnswer(api::getPrivateProfileSection(file, section, size), size);
        }
        // Only the caller's `size` bytes are compared. Wine's
        // GetPrivateProfileSectionA writes a second NUL past a 1-byte
        // buffer; that is noted, not imitated.
        if (buffer.back() != kUntouched) {
          ++overruns;
          std::printf("note %s: the real call wrote past the end of its %u-byte buffer\n",
                      id.c_str(), size);
        }
        buffer.pop_back();
        real.buffer = buffer;
      }
      ++checked;
      if (!(real == ours)) {
        ++differences;
        std::printf("DIFF %s: %s\n  real: ret=%u buf=\"%s\"\n  ours: ret=%u buf=\"%s\"\n",
                    id.c_str(), line.c_str(), real.ret, escape(real.buffer).c_str(), ours.ret,
                    escape(ours.buffer).c_str());
      }
    }
  }
  if (checked < 200) {
    std::printf("FAIL: only %d queries checked\n", checked);
    return 1;
  }
  std::printf(
      "%d queries answered alike by GetPrivateProfile*A and our reader, %d differ, %d skipped"
      " (%d overruns of the real calls)\n",
      checked - differences, differences, skipped, overruns);
  return differences == 0 ? 0 : 1;
}
