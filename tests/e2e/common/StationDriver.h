#pragma once
// Driving `zorvan-cli station` as an operator at its keyboard: keys at a person's pace, waits
// that end when the station does, and the slot lines of its screen counted by state.

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"

namespace e2e {

inline constexpr int kStationWaitMs = 30000;          // only a program that hangs takes this long
inline constexpr useconds_t kPersonKeyUs = 150000;    // between a person's keys: never a scan

// How many lines of `out` show slot `slot` in `state` (a regular expression).
inline int StateLines(const std::string& out, int slot, const std::string& state)
{
    const std::regex line("^" + std::to_string(slot) + " \\S+ +" + state + "( |$)");
    std::istringstream in(out);
    int n = 0;
    for (std::string text; std::getline(in, text);)
        n += std::regex_search(text, line) ? 1 : 0;
    return n;
}

// Pumps the station's output until `done`; false when it ends first or takes too long.
inline bool WaitWhileRunning(Child& station, const std::function<bool()>& done)
{
    const auto start = Clock::now();
    while (!done()) {
        if (!station.Running() || MsSince(start) > kStationWaitMs) return false;
        station.Pump(20);
    }
    return true;
}

// Each key as a person presses it.
inline void PressAtPersonsPace(Child& station, const std::string& keys)
{
    for (const char k : keys) {
        station.Write(std::string(1, k));
        ::usleep(kPersonKeyUs);
    }
}

}  // namespace e2e
