#pragma once

// Test support for the language-model runtime and the engine above it: byte-level tokenizer
// files laid out so that a generated counting model (after id i it emits id i+1) produces a
// known text after a known prompt.

#include <array>
#include <string>
#include <vector>

namespace corvanta_core::ai::testutil {

// A byte-level BPE tokenizer.json without merges or post-processing (a prompt encodes to its
// bytes only): id i stands for the byte `byte_of_id[i]` (ids 0..255), then the `pieces` from
// 256 on (plain vocabulary entries, given as raw bytes: never produced by encoding, decoded to
// their bytes), then the special added tokens `added`.
std::string tokenizer_json(const std::array<unsigned char, 256>& byte_of_id,
                           const std::vector<std::string>& pieces,
                           const std::vector<std::string>& added);

// The identity byte order with the given pairs of ids swapped.
std::array<unsigned char, 256> swapped_bytes(
    const std::vector<std::pair<unsigned char, unsigned char>>& swaps);

}  // namespace corvanta_core::ai::testutil
