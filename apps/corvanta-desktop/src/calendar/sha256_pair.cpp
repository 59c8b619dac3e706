#include "calendar/sha256_pair.hpp"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace corvanta::desktop::Sha256Pair {

namespace {

std::atomic<bool> enabled{true};

}  // namespace

// Relaxed order is enough because the flag guards no other data.
void setEnabled(bool on) {
    enabled.store(on, std::memory_order_relaxed);
}

#if defined(__x86_64__)

namespace {

// Loaded four at a time with an aligned load, which requires the 16-byte alignment.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

#define CORVANTA_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// One lane: the state as the instructions hold it (ABEF and CDGH), the four message words
// in flight and the state at the block's start.
struct Lane {
    __m128i abef;
    __m128i cdgh;
    __m128i w[4];
    __m128i abefStart;
    __m128i cdghStart;
};

CORVANTA_SHA_TARGET inline void load(Lane& lane, const State& state, const unsigned char* block) {
    // SHA-256 reads its message big-endian, so the bytes of each word are reversed: 61 62 63 80 in
    // memory becomes 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data()));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4));
    dcba = _mm_shuffle_epi32(dcba, 0xb1);           // cdab
    hgfe = _mm_shuffle_epi32(hgfe, 0x1b);           // efgh
    lane.abef = _mm_alignr_epi8(dcba, hgfe, 8);     // abef
    lane.cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);  // cdgh
    lane.abefStart = lane.abef;
    lane.cdghStart = lane.cdgh;
    for (int i = 0; i < 4; ++i) {
        lane.w[i] = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * i)),
            byteSwap);
    }
}

// Rounds 4i to 4i + 3, scheduling the message words still to come.
CORVANTA_SHA_TARGET inline void rounds(Lane& lane, int i) {
    __m128i& current = lane.w[i & 3];
    __m128i& previous = lane.w[(i - 1) & 3];
    __m128i& next = lane.w[(i + 1) & 3];
    __m128i message = _mm_add_epi32(
        current, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + std::ptrdiff_t{4} * i)));
    // Two rounds use the low two message words and yield the new ABEF, while the old ABEF becomes
    // the new CDGH. The fields thus swap roles here and swap back in the second call.
    lane.cdgh = _mm_sha256rnds2_epu32(lane.cdgh, lane.abef, message);
    // Completes the four words for step i + 1. The first 16 words come from the block, so this
    // starts at i = 3, and step 15 has no successor.
    if (i >= 3 && i <= 14) {
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, previous, 4));
        next = _mm_sha256msg2_epu32(next, current);
    }
    message = _mm_shuffle_epi32(message, 0x0e);
    lane.abef = _mm_sha256rnds2_epu32(lane.abef, lane.cdgh, message);
    // Begins the words needed three steps later. It overwrites the previous words, so it must
    // follow their use above.
    if (i >= 1 && i <= 12) {
        previous = _mm_sha256msg1_epu32(previous, current);
    }
}

CORVANTA_SHA_TARGET inline void store(const Lane& lane, State& state) {
    const __m128i abef = _mm_add_epi32(lane.abef, lane.abefStart);
    const __m128i cdgh = _mm_add_epi32(lane.cdgh, lane.cdghStart);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()),
                     _mm_blend_epi16(feba, dchg, 0xf0));  // dcba
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4),
                     _mm_alignr_epi8(dchg, feba, 8));  // hgfe
}

bool detect() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool ssse3 = (ecx & (1U << 9)) != 0;
    const bool sse41 = (ecx & (1U << 19)) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // SHA support is reported in leaf 7, which older CPUs lack.
    const bool sha = (ebx & (1U << 29)) != 0;
    return ssse3 && sse41 && sha;
}

}  // namespace

bool available() {
    // Detection runs once, but the switch is read on each call.
    static const bool has = detect();
    return has && enabled.load(std::memory_order_relaxed);
}

CORVANTA_SHA_TARGET void compress(State& a, const unsigned char* blockA, State& b,
                                  const unsigned char* blockB) {
    Lane first;
    Lane second;
    load(first, a, blockA);
    load(second, b, blockB);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        rounds(first, i);
        rounds(second, i);
    }
    store(first, a);
    store(second, b);
}

#undef CORVANTA_SHA_TARGET

#else

bool available() {
    return false;
}

void compress(State&, const unsigned char*, State&, const unsigned char*) {}

#endif

}  // namespace corvanta::desktop::Sha256Pair
