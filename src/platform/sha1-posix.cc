// SHA-1 from nettle, the distribution's maintained cryptography library.
#include "platform/sha1.h"

#include <nettle/sha1.h>

namespace kolvex::platform {

struct Sha1::State {
  sha1_ctx context;
};

Sha1::Sha1() : state_(std::make_unique<State>()) { sha1_init(&state_->context); }

Sha1::~Sha1() = default;

void Sha1::update(const void* data, size_t size) {
  if (size == 0) return;
  sha1_update(&state_->context, size, static_cast<const uint8_t*>(data));
}

bool Sha1::finish(Sha1Digest* digest) {
  // sha1_digest also resets the context for the next input.
  sha1_digest(&state_->context, digest->size(), digest->data());
  return true;
}

bool sha1Of(std::span<const uint8_t> data, Sha1Digest* digest) {
  Sha1 sha1;
  sha1.update(data.data(), data.size());
  return sha1.finish(digest);
}

}  // namespace kolvex::platform
