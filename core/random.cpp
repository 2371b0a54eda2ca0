/*
 * A per-thread linear congruential generator: each draw advances the calling thread's state and
 * keeps bits 16 to 30, a value from 0 to 32767. A thread that is never seeded starts from state 1.
 */
#include "core/random.h"

#include <algorithm>

#include "core/clock.h"

namespace gs {
namespace {
thread_local uint32_t random_state = 1;
uint32_t seed_counter = 0;  // main thread only

uint32_t NextDraw() {
  random_state = random_state * 214013u + 2531011u;
  return (random_state >> 16) & 0x7FFFu;
}
}  // namespace

void SeedRandom(std::optional<int32_t> seed) {
  if (seed) {
    // A negative seed is kept as its unsigned bit pattern.
    random_state = static_cast<uint32_t>(*seed);
    return;
  }
  uint32_t s = TickCountMs() + seed_counter;
  // The counter moves by the seed's low byte plus 100, so two seedings in one millisecond differ:
  // tick 1000 with counter 0 seeds 1000 and moves the counter to 332.
  seed_counter = seed_counter + (s & 0xFFu) + 100u;
  random_state = s;
}

int32_t RandomInRange(std::optional<int32_t> min, std::optional<int32_t> max) {
  int64_t lo = min.value_or(0), hi = max.value_or(2147483647);
  lo = std::max<int64_t>(lo, 0);
  hi = std::max<int64_t>(hi, 0);
  // Negative bounds become 0 and the bounds are ordered: min 5 and max 2 give a draw modulo 4
  // added to 2, so 2 to 5.
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) return static_cast<int32_t>(lo);
  int64_t span = hi - lo;
  if (span == 2147483647) span = 2147483646;
  int64_t r = NextDraw();
  return static_cast<int32_t>(lo + r % (span + 1));
}

uint32_t RandomState() {
  return random_state;
}
uint32_t SeedCounter() {
  return seed_counter;
}

}  // namespace gs
