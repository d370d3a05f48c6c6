// SHA-1 from Windows' own CNG provider (bcrypt.dll, Windows Vista and
// later): no library of ours to ship or keep up to date.
#include "platform/sha1.h"

#include <algorithm>

#include "platform/port.h"
// After port.h: the lean <windows.h> leaves the cryptography API out.
#include <bcrypt.h>

namespace kolvex::platform {

struct Sha1::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  // A fresh hash object, the algorithm provider opened on first use.
  void start() {
    hash = nullptr;
    if (algorithm == nullptr &&
        !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) {
      algorithm = nullptr;
      failed = true;
      return;
    }
    // No object buffer and no flags: CNG keeps the hash state itself.
    failed = !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    if (failed) hash = nullptr;
  }

  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha1::Sha1() : state_(std::make_unique<State>()) { state_->start(); }

Sha1::~Sha1() = default;

void Sha1::update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0 && !state_->failed) {
    // BCryptHashData takes a ULONG count: pieces of at most 1 GB.
    ULONG piece = static_cast<ULONG>(std::min<size_t>(size, size_t{1} << 30));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0))) {
      state_->failed = true;
    }
    bytes += piece;
    size -= piece;
  }
}

bool Sha1::finish(Sha1Digest* digest) {
  digest->fill(0);
  bool ok = !state_->failed &&
            BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest->data(),
                                            static_cast<ULONG>(digest->size()), 0));
  if (!ok) digest->fill(0);
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  state_->start();
  return ok;
}

bool sha1Of(std::span<const uint8_t> data, Sha1Digest* digest) {
  Sha1 sha1;
  sha1.update(data.data(), data.size());
  return sha1.finish(digest);
}

}  // namespace kolvex::platform
