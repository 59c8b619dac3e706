#pragma once

#include <array>
#include <cstdint>

namespace corvanta::desktop::Sha256Pair {

// SHA-256 chaining state: the eight words a to h.
using State = std::array<std::uint32_t, 8>;

// Whether this CPU has the SHA instructions `compress` needs, and they are not turned off.
[[nodiscard]] bool available();

// Turns the instructions off for this process, or back on, so that callers take their portable
// path on a CPU that has them (for checking that path).
void setEnabled(bool enabled);

// Compresses one 64-byte block into each of two independent states. One compression is a
// single chain of dependent rounds; two interleaved keep the CPU's SHA unit busy for nearly
// the time of one. Only to be called when `available()`.
void compress(State& a, const unsigned char* blockA, State& b, const unsigned char* blockB);

}  // namespace corvanta::desktop::Sha256Pair
