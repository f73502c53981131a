// Unpredictable bytes from the system, for names that others must not be able to guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Fills size bytes from the system's random source (getrandom, rand_s). false when it failed.
bool RandomBytes(void* data, std::size_t size);

// 2 * bytes lower-case hexadecimal digits from RandomBytes; "" when it failed.
inline std::string RandomHex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    if (!RandomBytes(raw.data(), raw.size())) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes);
    for (const std::uint8_t b : raw) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace vx
