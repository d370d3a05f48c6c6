// Checks the Windows platform services (src/platform/platform-win32.cc)
// directly, where the end-to-end runs cannot reach: the file-name rules case
// by case, file identity through other spellings, reads of things that are
// not disk files, outputs replaced whole, scratch files, the executable's
// path, the counter and the clock. Built for
// Windows, run under Wine in an empty scratch directory:
//
//   kolvex_platform_check.exe
//
// Prints one line per failed check and a summary; exits 1 on any failure.
// Last it writes "a\nb\n" through writeConsole, which the caller checks
// arrives as "a\r\nb\r\n".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sha1.h"

namespace {

using namespace kolvex::platform;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
  }
}

bool writeFile(const std::string& path, std::string_view bytes) {
  std::unique_ptr<OutputFile> file = createOutputFile(path);
  return file && file->write(bytes.data(), bytes.size()) && file->commit() == CommitResult::kCommitted;
}

// The names in the current directory that hold ".kolvex-": temporaries.
int temporariesLeft() {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (std::strstr(found.cFileName, ".kolvex-") != nullptr) ++count;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

}  // namespace

int main() {
  // Stems of root class files. Windows maps CON, PRN, AUX, NUL, COM1-9 and
  // LPT1-9 to devices whatever follows the first dot, ignores trailing dots
  // and blanks, and reads ":" as a drive or a stream.
  struct NameCase {
    const char* stem;
    bool plain;
  };
  const NameCase names[] = {
      {"", true},          {"Vehicle", true},    {"CfgVehicles", true}, {".", false},
      {"..", false},       {"a/b", false},       {"a\\b", false},       {"CON", false},
      {"con", false},      {"Con.txt", false},   {"CON .x", false},     {"nul", false},
      {"Aux", false},      {"PRN", false},       {"COM1", false},       {"com9", false},
      {"LPT1.hpp", false}, {"lpt9", false},      {"COM0", true},        {"COM10", true},
      {"LPT", true},       {"NULx", true},       {"CONSOLE", true},     {"xCON", true},
      {" CON", true},      {"a:b", false},       {"C:", false},         {"x.", false},
      {"x ", false},       {" x", true},         {"a.b", true},         {"...x", true},
      {"COM\xB9", false},  {"LPT\xB3.x", false}, {"COM\xB4", true},
  };
  for (const NameCase& c : names) {
    check(isPlainFileName(c.stem) == c.plain,
          std::string("isPlainFileName(\"") + c.stem + "\") should be " + (c.plain ? "true" : "false"));
  }

  // Files written in binary mode keep CR LF and lone LF as they are.
  const std::string bytes = "one\r\ntwo\nthree\r\r\n\x1a end";
  check(writeFile("Data.bin", bytes), "createOutputFile/write/close Data.bin");
  std::vector<uint8_t> read;
  check(readWholeFile("Data.bin", &read) && std::string(read.begin(), read.end()) == bytes,
        "readWholeFile gives back the bytes written, CR LF, LF and Ctrl-Z untouched");
  check(writeFile("Empty.bin", ""), "createOutputFile Empty.bin");
  read.assign(3, 0);
  check(readWholeFile("Empty.bin", &read) && read.empty(), "readWholeFile of an empty file");
  check(writeFile("Data.bin", "x") && readWholeFile("Data.bin", &read) && read.size() == 1,
        "createOutputFile empties an existing file");
  // Until the commit the earlier file stays; an output dropped leaves it
  // and no temporary; the no-replace commit keeps an existing file.
  {
    std::unique_ptr<OutputFile> file = createOutputFile("Data.bin");
    check(file && file->write("new", 3), "createOutputFile over an existing file");
    check(readWholeFile("Data.bin", &read) && read.size() == 1, "the earlier file stays until the commit");
    check(temporariesLeft() == 1, "one temporary while the output is written");
  }
  check(readWholeFile("Data.bin", &read) && read.size() == 1 && temporariesLeft() == 0,
        "an output dropped leaves the earlier file and no temporary");
  {
    std::unique_ptr<OutputFile> file = createOutputFile("Data.bin");
    check(file && file->write("xy", 2) && file->commit(CommitMode::kNoReplace) == CommitResult::kExists,
          "kNoReplace over an existing file gives kExists");
    check(readWholeFile("Data.bin", &read) && read.size() == 1 && temporariesLeft() == 0,
          "kNoReplace keeps the existing file, no temporary");
    std::unique_ptr<OutputFile> fresh = createOutputFile("Fresh.bin");
    check(fresh && fresh->write("f", 1) && fresh->commit(CommitMode::kNoReplace) == CommitResult::kCommitted &&
              readWholeFile("Fresh.bin", &read) && read.size() == 1,
          "kNoReplace places a new name");
  }
  {
    std::unique_ptr<ScratchFile> scratch = createScratchFile("Joined.bin");
    std::string big(3 << 20, 'z');
    big[12345] = '\n';
    check(scratch && scratch->write(big.data(), big.size()) && scratch->size() == big.size(),
          "createScratchFile/write");
    std::unique_ptr<OutputFile> file = createOutputFile("Joined.bin");
    check(file && file->write("<", 1) && scratch && file->writeScratch(*scratch) && file->write(">", 1) &&
              file->commit() == CommitResult::kCommitted,
          "writeScratch into an output");
    check(readWholeFile("Joined.bin", &read) && std::string(read.begin(), read.end()) == "<" + big + ">",
          "the scratch file's bytes in order between the others");
  }
  check(temporariesLeft() == 0, "no temporary or scratch file left");
  check(!createOutputFile("."), "createOutputFile refuses a directory");
  for (const char* notAFile : {"NUL", "CON", "nul.bin", ".", "Missing.bin", "\\\\.\\pipe\\kolvex-none"}) {
    check(!readWholeFile(notAFile, &read), std::string("readWholeFile refuses ") + notAFile);    check(!openInputFile(notAFile, nullptr), std::string("openInputFile refuses ") + notAFile);
  }
  check(writeFile("Data.bin", bytes), "createOutputFile Data.bin again");
  {
    std::unique_ptr<InputFile> input = openInputFile("Data.bin", nullptr);
    check(input && std::string(input->bytes().begin(), input->bytes().end()) == bytes,
          "openInputFile gives back the bytes written");
  }
  {
    // Read in parts on threads of their own, each through a handle of its
    // own: the same bytes, in sizes that do not divide evenly.
    std::string large((3 << 20) + 5, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + (i >> 9));
    check(writeFile("Large.bin", large), "createOutputFile Large.bin");
    for (unsigned (*parts)(uint64_t) : {+[](uint64_t) { return 5u; }, +[](uint64_t) { return 64u; }}) {
      std::unique_ptr<InputFile> input = openInputFile("Large.bin", parts);
      check(input && std::string(input->bytes().begin(), input->bytes().end()) == large,
            "openInputFile in " + std::to_string(parts(0)) + " parts gives back the bytes written");
    }
  }

  // One file under other spellings is the same file; others are not.
  std::string exe = executablePath();
  std::string dir = exe.substr(0, exe.find_last_of('\\'));
  check(exe.size() > 4 && exe.substr(exe.size() - 4) == ".exe" && dir.size() < exe.size(),
        "executablePath is the .exe's full path: \"" + exe + "\"");
  check(writeFile("Other.bin", "y"), "createOutputFile Other.bin");
  for (const char* same : {"Data.bin", "DATA.BIN", "data.bin", ".\\Data.bin", "./Data.bin"}) {
    check(sameFile("Data.bin", same), std::string("sameFile(\"Data.bin\", \"") + same + "\")");
  }
  for (const char* other : {"Other.bin", "Missing.bin", "NUL", "."}) {
    check(!sameFile("Data.bin", other), std::string("!sameFile(\"Data.bin\", \"") + other + "\")");
  }
  check(sameFile(exe, exe), "sameFile of the executable with itself");

  // The counter runs forward at a positive rate; the clock is a local date.
  int64_t first = counterTicks();
  int64_t second = counterTicks();
  check(counterFrequency() > 0 && second >= first, "counter: positive frequency, monotonic ticks");
  LocalTime now = localTime();
  check(now.year >= 2020 && now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31 &&
            now.hour >= 0 && now.hour <= 23 && now.minute >= 0 && now.minute <= 59 && now.second >= 0 &&
            now.second <= 60,
        "localTime gives a plausible date and time");

  // SHA-1 through CNG: a known digest, whole and in two pieces, and the
  // object reused after finish().
  {
    const std::string abc = "abc";
    const Sha1Digest expected = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    Sha1Digest digest{};
    check(sha1Of({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}, &digest) &&
              digest == expected,
          "sha1Of(\"abc\")");
    Sha1 sha1;
    sha1.update("zz", 2);
    check(sha1.finish(&digest), "Sha1::finish");
    sha1.update("a", 1);
    sha1.update("bc", 2);
    check(sha1.finish(&digest) && digest == expected, "Sha1 in pieces after a finish");
  }

  std::printf("%s: %d failed\n", failures == 0 ? "platform checks passed" : "platform checks", failures);
  std::fflush(stdout);
  initStdio();
  writeConsole("a\nb\n");
  flushConsole();
  return failures == 0 ? 0 : 1;
}
