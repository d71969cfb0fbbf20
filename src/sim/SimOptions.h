#pragma once
// Command line of zorvan-loader-sim: the loader's record size and address form, and the
// faults it can be told to show.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimProtocol.h"

struct SimOptions {
    int recordSize = 16;                     // 16, 32 or 128
    int addressWidth = 16;                   // 16 or 24
    std::optional<sim::Bytes> flashCommand;  // expected text before the CR; none: any
    bool loop = false;
    std::string reportPath;

    enum class ReadyMode {
        Ready,
        NotReady,
        Custom,
        Silent
    };
    ReadyMode readyMode = ReadyMode::Ready;
    sim::Bytes customReady;

    std::map<int, int> refuse;  // distinct record number (1-based) -> refusals
    int garbageFrame = 0;       // record frame number (arrival order), 0: none
    int garbageRecoverMs = -1;  // answer the garbage frame properly after this
    int splitMs = 0;
    int flashDelayMs = 0;
    bool wireTime = false;
    int hangupAfter = 0;    // record frame number (arrival order), 0: none
    int silentAfter = 0;    // record frames after this one go unanswered, 0: none
    int byteGapMs = 0;      // pause before every answer byte but the first
    int faultSessions = 0;  // with loop: sessions that show the faults, 0: all
    int expectCommandBaud = 0;
    int expectProgramBaud = 0;
};

enum class SimParse {
    Run,
    Help,
    Version,
    Error
};

// The same loader without any of its faults: what a loop serves after its fault sessions.
SimOptions WithoutFaults(const SimOptions& options);

SimParse ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);
std::string SimUsage();
