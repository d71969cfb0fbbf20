#pragma once
// A count and the noun that agrees with it, as every message, summary, note and panel of the
// program says one.

#include <cstdint>
#include <string>
#include <string_view>

// "1 record", "2 records", "0 records". The words may be a phrase that agrees with the count as
// a whole: CountOf(n, "line after it is", "lines after it are").
inline std::string CountOf(int64_t n, std::string_view one, std::string_view many)
{
    std::string out = std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
    return out;
}
