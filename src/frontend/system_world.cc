/*
 * Forwards console and clock calls to the platform and builds each dictionary on first request.
 */
#include "frontend/system_world.h"

#include "platform/platform.h"

namespace kolvex {

void SystemConsole::write(std::string_view text) { platform::writeConsole(text); }

int64_t SystemClock::counterTicks() { return platform::counterTicks(); }
int64_t SystemClock::counterFrequency() { return platform::counterFrequency(); }
platform::LocalTime SystemClock::localTime() { return platform::localTime(); }

TypeDictionary& SystemDictionaries::types() {
  // Set once and never reset, so returned references last as long as this object.
  if (!types_) types_ = std::make_unique<TypeDictionary>(dictionaryPath("rapTypes.txt"));
  return *types_;
}

CommentDictionary& SystemDictionaries::comments() {
  // Tested apart from types_, so asking for one does not build the other.
  if (!comments_) {
    comments_ = std::make_unique<CommentDictionary>(dictionaryPath("rapComments.txt"));
  }
  return *comments_;
}

}  // namespace kolvex
