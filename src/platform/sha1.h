// SHA-1, computed incrementally: a PBO ends with the SHA-1 of every byte
// before it, and neither the writer nor the reader holds the whole PBO, so
// the digest takes its input in pieces. One implementation per OS:
// sha1-posix.cc (nettle) and sha1-win32.cc (CNG, bcrypt.dll).
#ifndef KOLVEX_PLATFORM_SHA1_H_
#define KOLVEX_PLATFORM_SHA1_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kolvex::platform {

/// The 20 bytes of a SHA-1 digest.
using Sha1Digest = std::array<uint8_t, 20>;

/// A SHA-1 being computed: update() any number of times, then finish().
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  /// Adds `size` bytes at `data` to the input.
  void update(const void* data, size_t size);
  /// The digest of everything added since construction or the last
  /// finish(), after which the object starts afresh. False only when the
  /// system's hash provider failed (Windows); `digest` is then zeroed.
  [[nodiscard]] bool finish(Sha1Digest* digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The SHA-1 of `data` in one call; false as Sha1::finish.
[[nodiscard]] bool sha1Of(std::span<const uint8_t> data, Sha1Digest* digest);

}  // namespace kolvex::platform

#endif  // KOLVEX_PLATFORM_SHA1_H_
