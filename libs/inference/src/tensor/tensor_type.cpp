/*
 * Holds the table of block layouts for tensor element types and derives names and row sizes from
 * it. A raw id goes through tensor_type_traits, and the other two functions go through the same
 * lookup, so an id missing from the switch is unknown to all three.
 */
#include "tensor/tensor_type.hpp"

namespace corvanta_inference {

std::optional<TensorTypeTraits> tensor_type_traits(uint32_t type) {
    // The enum has a fixed underlying type, so casting an arbitrary id is well defined. Ids
    // without a case, such as 4 or 5, drop out of the switch to the nullopt below.
    switch (static_cast<TensorType>(type)) {
        case TensorType::F32:
            return TensorTypeTraits{"F32", 1, 4, true};
        case TensorType::F16:
            return TensorTypeTraits{"F16", 1, 2, true};
        case TensorType::Q4_0:
            return TensorTypeTraits{"Q4_0", 32, 18, true};
        case TensorType::Q4_1:
            return TensorTypeTraits{"Q4_1", 32, 20, false};
        case TensorType::Q5_0:
            return TensorTypeTraits{"Q5_0", 32, 22, false};
        case TensorType::Q5_1:
            return TensorTypeTraits{"Q5_1", 32, 24, false};
        case TensorType::Q8_0:
            return TensorTypeTraits{"Q8_0", 32, 34, true};
        case TensorType::Q8_1:
            return TensorTypeTraits{"Q8_1", 32, 36, false};
        case TensorType::Q2_K:
            return TensorTypeTraits{"Q2_K", 256, 84, false};
        case TensorType::Q3_K:
            return TensorTypeTraits{"Q3_K", 256, 110, false};
        case TensorType::Q4_K:
            return TensorTypeTraits{"Q4_K", 256, 144, true};
        case TensorType::Q5_K:
            return TensorTypeTraits{"Q5_K", 256, 176, true};
        case TensorType::Q6_K:
            return TensorTypeTraits{"Q6_K", 256, 210, true};
        case TensorType::Q8_K:
            // A type that is not runnable still has its sizes here, and row_size does not look at
            // the flag. Callers that want to compute with a row must check it themselves.
            return TensorTypeTraits{"Q8_K", 256, 292, false};
        case TensorType::I8:
            return TensorTypeTraits{"I8", 1, 1, false};
        case TensorType::I16:
            return TensorTypeTraits{"I16", 1, 2, false};
        case TensorType::I32:
            return TensorTypeTraits{"I32", 1, 4, false};
        case TensorType::I64:
            return TensorTypeTraits{"I64", 1, 8, false};
        case TensorType::F64:
            return TensorTypeTraits{"F64", 1, 8, false};
        case TensorType::BF16:
            return TensorTypeTraits{"BF16", 1, 2, true};
    }
    return std::nullopt;
}

std::string_view tensor_type_name(TensorType type) {
    const auto t = tensor_type_traits(static_cast<uint32_t>(type));
    return t ? t->name : std::string_view("unknown");
}

std::optional<size_t> row_size(TensorType type, uint64_t elements) {
    const auto t = tensor_type_traits(static_cast<uint32_t>(type));
    // 4096 elements of Q4_K make 16 blocks of 144 bytes, 2304 in all, while 100 elements are
    // refused. Zero elements pass and give 0 bytes, which is different from nullopt.
    if (!t || elements % t->block_size != 0) {
        return std::nullopt;
    }
    const uint64_t blocks = elements / t->block_size;
    uint64_t bytes = 0;
    // The element count can be any 64-bit value: 2^61 elements of F64 would need 2^64 bytes and
    // wrap to 0 without this check.
    if (__builtin_mul_overflow(blocks, t->type_size, &bytes)) {
        return std::nullopt;
    }
    return static_cast<size_t>(bytes);
}

}  // namespace corvanta_inference
