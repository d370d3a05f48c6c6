// The tool's world: the console on standard output, the system's clocks,
// and the dictionaries rapTypes.txt and rapComments.txt beside the
// executable, each read once, at its first lookup, for the whole run.
#ifndef KOLVEX_FRONTEND_SYSTEM_WORLD_H_
#define KOLVEX_FRONTEND_SYSTEM_WORLD_H_

#include <memory>

#include "decoder/decode_world.h"
#include "dictionaries/comment_dictionary.h"
#include "dictionaries/type_dictionary.h"

namespace kolvex {

class SystemConsole : public Console {
 public:
  void write(std::string_view text) override;
};

class SystemClock : public Clock {
 public:
  int64_t counterTicks() override;
  int64_t counterFrequency() override;
  platform::LocalTime localTime() override;
};

class SystemDictionaries : public Dictionaries {
 public:
  TypeDictionary& types() override;
  CommentDictionary& comments() override;

 private:
  std::unique_ptr<TypeDictionary> types_;
  std::unique_ptr<CommentDictionary> comments_;
};

/// The three together, for a run.
class SystemWorld {
 public:
  DecodeWorld world() { return DecodeWorld{console_, clock_, dictionaries_}; }

 private:
  SystemConsole console_;
  SystemClock clock_;
  SystemDictionaries dictionaries_;
};

}  // namespace kolvex

#endif  // KOLVEX_FRONTEND_SYSTEM_WORLD_H_
