// A repair as byte ranges; see repair_plan.h.
#include "dbase/repair_plan.h"

#include <algorithm>

void plan_write(RepairPlan& plan, std::uint64_t offset, std::span<const std::uint8_t> current,
                std::span<const std::uint8_t> wanted) {
    const auto differs = [&](std::size_t at) {
        return at >= current.size() || current[at] != wanted[at];
    };
    for (std::size_t at = 0; at < wanted.size();) {
        if (!differs(at)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < wanted.size() && differs(end)) ++end;
        ByteRange range = {offset + at,
                           {},
                           {wanted.begin() + static_cast<std::ptrdiff_t>(at),
                            wanted.begin() + static_cast<std::ptrdiff_t>(end)}};
        const std::size_t old_end = std::min(end, current.size());
        if (at < old_end) {
            range.old_bytes.assign(current.begin() + static_cast<std::ptrdiff_t>(at),
                                   current.begin() + static_cast<std::ptrdiff_t>(old_end));
        }
        plan.ranges.push_back(std::move(range));
        at = end;
    }
}

std::vector<std::uint8_t> count_bytes(std::uint32_t count) {
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

std::vector<std::uint8_t> rebuilt_head(std::span<const std::uint8_t> template_head,
                                       std::uint32_t head_length, std::uint32_t count,
                                       std::uint16_t header_length) {
    std::vector<std::uint8_t> head(template_head.begin(), template_head.begin() + head_length);
    const std::vector<std::uint8_t> count_field = count_bytes(count);
    std::copy(count_field.begin(), count_field.end(), head.begin() + 4);
    head[8] = static_cast<std::uint8_t>(header_length);
    head[9] = static_cast<std::uint8_t>(header_length >> 8);
    return head;
}
