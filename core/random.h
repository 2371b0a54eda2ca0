// Seeded random numbers: one generator state per thread, seeded from the
// clock on request.
#pragma once

#include <cstdint>
#include <optional>

namespace gs {

void SeedRandom(std::optional<int32_t> seed = {});
int32_t RandomInRange(std::optional<int32_t> min = {}, std::optional<int32_t> max = {});

// The calling thread's generator state (for tests).
uint32_t RandomState();
uint32_t SeedCounter();

}  // namespace gs
