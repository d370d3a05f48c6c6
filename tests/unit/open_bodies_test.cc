// The set of class bodies open on the path to the body being read: it must
// answer as a plain set would, also past the small array it starts with and
// when a body is closed out of order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "decoder/body_effects.h"

namespace kolvex {
namespace {

// Checks every offset in [0, range) against the model.
void expectSameAs(const OpenBodies& bodies, const std::set<uint64_t>& model, uint64_t range) {
  ASSERT_EQ(bodies.size(), model.size());
  for (uint64_t offset = 0; offset < range; ++offset) {
    ASSERT_EQ(bodies.contains(offset), model.contains(offset)) << offset;
  }
}

TEST(OpenBodiesTest, AnswersAsASetAlongDeepPaths) {
  // Paths that go deeper than the array and come back, with a cycle tried
  // at every depth: opening a body on the path again is refused.
  OpenBodies bodies;
  std::set<uint64_t> model;
  std::vector<uint64_t> path;
  for (int round = 0; round < 3; ++round) {
    for (uint64_t depth = 0; depth < 40; ++depth) {
      uint64_t offset = 1000 * (round + 1) + depth * 7;
      ASSERT_TRUE(bodies.open(offset));
      model.insert(offset);
      path.push_back(offset);
      EXPECT_FALSE(bodies.open(path[depth / 2])) << depth;
      EXPECT_FALSE(bodies.open(offset)) << depth;
    }
    expectSameAs(bodies, model, 5000);
    while (path.size() > static_cast<size_t>(10 * round)) {
      bodies.close(path.back());
      model.erase(path.back());
      path.pop_back();
      expectSameAs(bodies, model, 5000);
    }
  }
}

TEST(OpenBodiesTest, ClosesOutOfOrder) {
  std::mt19937 random(7);
  OpenBodies bodies;
  std::set<uint64_t> model;
  for (int step = 0; step < 4000; ++step) {
    uint64_t offset = random() % 64;
    if (random() % 3 != 0) {
      EXPECT_EQ(bodies.open(offset), model.insert(offset).second) << step;
    } else {
      bodies.close(offset);
      model.erase(offset);
    }
    if (step % 16 == 0) expectSameAs(bodies, model, 64);
  }
  expectSameAs(bodies, model, 64);
  bodies.clear();
  expectSameAs(bodies, {}, 64);
}

}  // namespace
}  // namespace kolvex
