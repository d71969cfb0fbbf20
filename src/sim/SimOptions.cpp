/*
 * Turns the simulator's argument list into a SimOptions. Each option is applied to the caller's
 * struct as it is met, so a later repeat overrides an earlier one. Checks that involve several
 * options run only once every argument has been taken. WithoutFaults builds the fault-free variant
 * of a parsed set, which a loop serves after its fault sessions.
 */
#include "SimOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

// Accepts only base-10 text that strtol consumes to the end and that lies within [min, max]. errno
// catches values beyond the range of long. Leading whitespace and a sign pass, because strtol
// skips and reads them: "12x" fails, " +5" gives 5. On failure, out is left untouched.
static bool ParseInt(const std::string& text, long min, long max, int& out)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

std::string SimUsage()
{
    return "Usage: zorvan-loader-sim [options]\n"
           "Plays a device's boot loader on a new pseudo-terminal; the first line on standard\n"
           "output is the terminal's path.\n"
           "  --record-size 16|32|128      record size (default 16)\n"
           "  --address-width 16|24        address form (default 16)\n"
           "  --flash-command TEXT         expected command text before the CR (default: any)\n"
           "  --loop                       serve sessions until killed (default: one session)\n"
           "  --report FILE                write what was received when a session ends\n"
           "  --not-ready                  answer the flash command with the not-ready answer\n"
           "  --ready-answer HEX           answer with these bytes instead\n"
           "  --silent                     never answer the flash command\n"
           "  --refuse K:R                 refuse the K-th distinct record R times (repeatable)\n"
           "  --garbage K                  answer the K-th record frame with \"?\\r\", once\n"
           "  --garbage-recover-ms MS      then, after MS, answer that frame properly as well\n"
           "  --split-ms MS                send each answer's first byte, wait MS, then the rest\n"
           "  --flash-delay-ms MS          wait MS before answering each record frame\n"
           "  --wire-time                  pace every byte at the line's baud rate (10 bits)\n"
           "  --hangup-after K             close the terminal after receiving record frame K\n"
           "  --silent-after K             answer no record frame after the K-th\n"
           "  --byte-gap-ms MS             send every answer byte by byte, MS apart\n"
           "  --fault-sessions N           with --loop: only the first N sessions show the faults\n"
           "  --expect-command-baud B      an error if the command arrives at another baud; with\n"
           "                               128-byte records, announce ready only at that baud\n"
           "  --expect-program-baud B      an error if a record frame arrives at another baud\n"
           "  --help                       show this text and end\n"
           "  --version                    show the version and end\n"
           "Exit status: 0 session ended with the end frame (or the hangup asked for),\n"
           "1 protocol errors seen, 2 usage error, 3 session ended without the end frame.\n"
           "With --loop: 0 when stopped by SIGTERM or SIGINT.\n";
}

// Returns Help or Version as soon as either is met, so arguments after it are never looked at. On
// an error, the options already applied stay in o, and error names the offending option.
SimParse ParseSimOptions(const std::vector<std::string>& args, SimOptions& o, std::string& error)
{
    // Counts every occurrence of a ready option, not only distinct ones, so "--silent --silent"
    // also fails the check after the loop.
    int readyModes = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names beginning with "--" are split, and only at the first '=': "--report=a=b"
        // gives the value "a=b". A "-h=x" stays whole and ends up as an unknown option.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Without an inline value, this takes the next argument even when it looks like an option:
        // "--report --loop" makes "--loop" the report path. Advancing i keeps the main loop from
        // reading that argument again.
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto intValue = [&](long min, long max, int& out) {
            std::string v;
            if (!value(v)) return false;
            if (!ParseInt(v, min, max, out)) {
                error = name + ": \"" + v + "\" is not a number from " + std::to_string(min) + " to " +
                    std::to_string(max);
                return false;
            }
            return true;
        };
        // Even an empty inline value, as in "--loop=", counts as a value and is rejected.
        auto flag = [&] {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            return true;
        };

        std::string v;
        if (name == "--help" || name == "-h") {
            return SimParse::Help;
        } else if (name == "--version") {
            return SimParse::Version;
        } else if (name == "--record-size") {
            // The wide numeric range first turns non-numbers into the generic number message; only
            // then is the set of allowed sizes checked.
            if (!intValue(1, 1000, o.recordSize)) return SimParse::Error;
            if (o.recordSize != 16 && o.recordSize != 32 && o.recordSize != 128) {
                error = "--record-size must be 16, 32 or 128";
                return SimParse::Error;
            }
        } else if (name == "--address-width") {
            if (!intValue(1, 1000, o.addressWidth)) return SimParse::Error;
            if (o.addressWidth != 16 && o.addressWidth != 24) {
                error = "--address-width must be 16 or 24";
                return SimParse::Error;
            }
        } else if (name == "--flash-command") {
            if (!value(v)) return SimParse::Error;
            o.flashCommand = sim::Bytes(v.begin(), v.end());
        } else if (name == "--loop") {
            if (!flag()) return SimParse::Error;
            o.loop = true;
        } else if (name == "--report") {
            if (!value(o.reportPath)) return SimParse::Error;
            if (o.reportPath.empty()) {
                error = "--report needs a file name";
                return SimParse::Error;
            }
        } else if (name == "--not-ready") {
            if (!flag()) return SimParse::Error;
            o.readyMode = SimOptions::ReadyMode::NotReady;
            ++readyModes;
        } else if (name == "--ready-answer") {
            if (!value(v)) return SimParse::Error;
            // ParseHex also rejects empty text and any non-hex digit, which all fall under this
            // one message.
            if (!sim::ParseHex(v, o.customReady)) {
                error = "--ready-answer: \"" + v + "\" is not an even number of hex digits";
                return SimParse::Error;
            }
            o.readyMode = SimOptions::ReadyMode::Custom;
            ++readyModes;
        } else if (name == "--silent") {
            if (!flag()) return SimParse::Error;
            o.readyMode = SimOptions::ReadyMode::Silent;
            ++readyModes;
        } else if (name == "--refuse") {
            if (!value(v)) return SimParse::Error;
            auto colon = v.find(':');
            int k = 0, r = 0;
            if (colon == std::string::npos || !ParseInt(v.substr(0, colon), 1, INT_MAX, k) ||
                !ParseInt(v.substr(colon + 1), 1, INT_MAX, r)) {
                error = "--refuse: \"" + v + "\" is not K:R with K and R of 1 or more";
                return SimParse::Error;
            }
            // A repeated K replaces its earlier R, while different Ks build up in the map.
            o.refuse[k] = r;
        } else if (name == "--garbage") {
            if (!intValue(1, INT_MAX, o.garbageFrame)) return SimParse::Error;
        } else if (name == "--garbage-recover-ms") {
            // Zero is a valid delay here, which is why the field defaults to -1 and the check
            // after the loop tests for >= 0.
            if (!intValue(0, 600000, o.garbageRecoverMs)) return SimParse::Error;
        } else if (name == "--split-ms") {
            if (!intValue(0, 600000, o.splitMs)) return SimParse::Error;
        } else if (name == "--flash-delay-ms") {
            if (!intValue(0, 600000, o.flashDelayMs)) return SimParse::Error;
        } else if (name == "--wire-time") {
            if (!flag()) return SimParse::Error;
            o.wireTime = true;
        } else if (name == "--hangup-after") {
            if (!intValue(1, INT_MAX, o.hangupAfter)) return SimParse::Error;
        } else if (name == "--silent-after") {
            if (!intValue(1, INT_MAX, o.silentAfter)) return SimParse::Error;
        } else if (name == "--byte-gap-ms") {
            if (!intValue(0, 600000, o.byteGapMs)) return SimParse::Error;
        } else if (name == "--fault-sessions") {
            if (!intValue(1, INT_MAX, o.faultSessions)) return SimParse::Error;
        } else if (name == "--expect-command-baud") {
            if (!intValue(1, 4000000, o.expectCommandBaud)) return SimParse::Error;
        } else if (name == "--expect-program-baud") {
            if (!intValue(1, 4000000, o.expectProgramBaud)) return SimParse::Error;
        } else {
            error = "unknown option \"" + args[i] + "\"";
            return SimParse::Error;
        }
    }
    // The last of several ready options would already have set readyMode; this check turns any
    // combination, or any repeat, into an error.
    if (readyModes > 1) {
        error = "--not-ready, --ready-answer and --silent exclude each other";
        return SimParse::Error;
    }
    if (o.garbageRecoverMs >= 0 && !o.garbageFrame) {
        error = "--garbage-recover-ms needs --garbage";
        return SimParse::Error;
    }
    // Zero can only mean the option was not given, because its parse demands at least 1.
    if (o.faultSessions && !o.loop) {
        error = "--fault-sessions needs --loop";
        return SimParse::Error;
    }
    return SimParse::Run;
}

// Starts from default-constructed options, so every fault setting returns to its default. These
// are the ready mode and its custom answer, refusals, garbage frame, split and flash delays,
// hangup, silence, byte gap and the fault-session count. The copied fields keep the record shape,
// the loop and report settings, wire time and the baud expectations.
SimOptions WithoutFaults(const SimOptions& options)
{
    SimOptions clean;
    clean.recordSize = options.recordSize;
    clean.addressWidth = options.addressWidth;
    clean.flashCommand = options.flashCommand;
    clean.loop = options.loop;
    clean.reportPath = options.reportPath;
    clean.wireTime = options.wireTime;
    clean.expectCommandBaud = options.expectCommandBaud;
    clean.expectProgramBaud = options.expectProgramBaud;
    return clean;
}
