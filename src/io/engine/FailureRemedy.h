#pragma once
// What the operator is told under a failure of the device or the line: the cause in plain
// words, what to check, and whether the UPS was changed. The run session gives it as the
// detail of the machines' messages, built from the typed cause and the run's figures, so the
// window's box and the command line's second line say the same.

#include <cstdint>
#include <optional>
#include <string>

#include "profile/ModelProfile.h"
#include "protocol/RunEnd.h"

// One failure as the run knows it when its message is shown.
struct FailureFacts {
    RunEnd cause = RunEnd::None;
    bool transfer = false;                  // the transfer had begun: records may have gone out
    int32_t accepted = 0;                   // records the device has taken in this run
    bool recordsSent = false;               // a record frame has gone out in this run
    std::optional<int32_t> recordAddress;   // the record in flight, where the transfer knows it
    std::string device;                     // the serial device the run used
};

// The cause and what to check for a failure of the device or the line; empty for the ends that
// are no failure (success, stop) and for the port's own texts, which say their cause already.
std::string FailureRemedy(const FailureFacts& facts, const ModelProfile& profile);

// Said when the run ended before the first record reached the device.
std::string UnchangedNote();

// The whole detail of a failure's message: the remedy, what the machine said of it
// (`machineDetail`, such as why a file could not be made), then what the UPS holds now.
std::string FailureDetail(const FailureFacts& facts, const ModelProfile& profile, const std::string& machineDetail);
