// Plain emulations of the three Windows profile calls the dictionaries use,
// GetPrivateProfileStringA, GetPrivateProfileIntA and
// GetPrivateProfileSectionA, on top of ProfileFile: given the same section,
// key, default and buffer size they give the return value and the bytes the
// real call writes into its buffer. They let the recorded answers of the real
// functions be checked against our reader, and a test on Windows (or Wine)
// compare the two directly.
#ifndef KOLVEX_TESTS_TOOLS_PROFILE_API_H_
#define KOLVEX_TESTS_TOOLS_PROFILE_API_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dictionaries/profile_file.h"

namespace kolvex::profile_api {

/// What a call returns and writes.
struct Answer {
  uint32_t ret = 0;
  /// The bytes written from the start of the buffer, in order; bytes the call
  /// leaves alone are not included.
  std::string written;
};

/// GetPrivateProfileStringA(section, key, defaultValue, buffer, bufferSize,
/// file). A null default pointer acts as "". The key must not be null (the
/// key list is not emulated).
Answer getPrivateProfileString(const ProfileFile& file, std::string_view section,
                               std::string_view key, std::string_view defaultValue,
                               uint32_t bufferSize);

/// GetPrivateProfileIntA(section, key, defaultValue, file), as the UINT it
/// returns.
uint32_t getPrivateProfileInt(const ProfileFile& file, std::string_view section,
                              std::string_view key, int32_t defaultValue);

/// GetPrivateProfileSectionA(section, buffer, bufferSize, file).
/// Requires: bufferSize >= 1.
Answer getPrivateProfileSection(const ProfileFile& file, std::string_view section,
                                uint32_t bufferSize);

}  // namespace kolvex::profile_api

#endif  // KOLVEX_TESTS_TOOLS_PROFILE_API_H_
