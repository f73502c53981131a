// Reading values out of the configuration text.
#pragma once

#include <cstddef>

namespace vx {

enum class DebugKeyState {
    kAbsent,   // the key's text does not occur
    kNoValue,  // it occurs, with no ";" after it
    kValue,    // it occurs; the value is the text up to the next ";"
};

// Finds the first occurrence of key anywhere in text (case-sensitive, inside longer words too). With a
// value, copies it verbatim into value, cut to room - 1 characters. value is "" otherwise.
DebugKeyState DebugFindValue(const char* text, const char* key, char* value, std::size_t room);

// Like atoi: leading white space, an optional sign, decimal digits; anything else gives 0. A number
// beyond the range of int saturates instead of overflowing.
int DebugAtoi(const char* text);

}  // namespace vx
