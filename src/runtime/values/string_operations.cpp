// Concatenation and the 2-byte integer encoding; see string_operations.h.
#include "runtime/values/string_operations.h"

#include <cstring>

#include "runtime/core/errors.h"
#include "runtime/values/string_space.h"

// Joins strings and converts integers to and from byte pairs, using temporary slots for the
// results. Operands are released only after their bytes have been read, because a release frees
// the block and empties the descriptor.
const StringValue& concat_strings(const StringValue& left, const StringValue& right,
                                  std::source_location site) {
    const RuntimeCall call(site);
    // Summed in 32 bits, so 40000 + 30000 is seen as 70000 and refused, not wrapped to 4464.
    const std::uint32_t length = std::uint32_t{left.length} + right.length;
    if (length > k_max_string_length) raise_error(k_error_illegal_function_call);
    if (length == 0) return k_empty_string;
    // Making the result may move either operand; their descriptors follow, so the copies
    // below read them where they are now.
    const StringValue& result = allocate_temporary(static_cast<std::uint16_t>(length));
    std::uint8_t* bytes = temporary_bytes(result);
    if (left.length != 0) std::memcpy(bytes, left.bytes, left.length);
    if (right.length != 0) std::memcpy(bytes + left.length, right.bytes, right.length);
    release_temporary(left);
    // When both operands are the same temporary, the first release has emptied its descriptor, so
    // this one does nothing.
    release_temporary(right);
    return result;
}

std::int16_t int16_from_bytes(const StringValue& bytes, std::source_location site) {
    const RuntimeCall call(site);
    if (bytes.length < 2) raise_error(k_error_illegal_function_call);
    // Bytes FE FF combine to 0xFFFE, 65534, which the signed cast turns into -2.
    const auto value = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes.bytes[0] | (bytes.bytes[1] << 8)));
    release_temporary(bytes);
    return value;
}

const StringValue& int16_to_bytes(std::int16_t value, std::source_location site) {
    const RuntimeCall call(site);
    const StringValue& result = allocate_temporary(2);
    std::uint8_t* bytes = temporary_bytes(result);
    // Unsigned, so the shift below brings in zeros for negative values too.
    const auto pattern = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(pattern & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(pattern >> 8);
    return result;
}
