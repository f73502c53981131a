// Reads fuzzer input as a stream of small decisions; past the end every read gives 0 or an empty piece,
// so a short input still makes a whole, deterministic run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    std::uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | U8() << 8); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(U16()) | static_cast<std::uint32_t>(U16()) << 16; }
    std::int32_t I32() {
        const std::uint32_t u = U32();
        std::int32_t v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    // A value in [0, n); 0 for n == 0.
    std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : U32() % n; }
    bool Bool() { return (U8() & 1) != 0; }
    // Up to n bytes taken from the input as they are.
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        const std::size_t left = m_size - m_pos;
        if (n > left) n = left;
        std::vector<std::uint8_t> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Stops the run with a message libFuzzer reports as a crash, with the input that caused it.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// With VX_FUZZ_VERBOSE set, a fuzzer describes each step it takes (to replay a crashing input by hand).
inline bool FuzzVerbose() {
    static const bool verbose = std::getenv("VX_FUZZ_VERBOSE") != nullptr;
    return verbose;
}
#define FUZZ_LOG(...)                                         \
    do {                                                      \
        if (FuzzVerbose()) std::fprintf(stderr, __VA_ARGS__); \
    } while (0)
