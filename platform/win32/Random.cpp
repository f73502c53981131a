// rand_s is declared only when this is defined before the first include of stdlib.h.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/Random.h"

#include <cstdint>
#include <cstring>

namespace vx {

bool RandomBytes(void* data, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) return false;
        const std::size_t n = size < sizeof value ? size : sizeof value;
        std::memcpy(out, &value, n);
        out += n;
        size -= n;
    }
    return true;
}

}  // namespace vx
