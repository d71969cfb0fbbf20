#pragma once
// What every command of zorvan-cli that loads a profile or a firmware file adds to its bench:
// the tool's own words for a file it cannot read, and the exit class an open ends with.

#include <functional>

#include "FirmwareArgs.h"
#include "engine/Bench.h"

// An input of `bench` that cannot be read is told as CanReadInput tells it, on standard error,
// naming it "profile" or "firmware file"; a profile that cannot be read ends its load with no
// profile valid. `told`, when set, hears of each such refusal as it is told.
void UseCliInputWords(Bench& bench, std::function<void(BenchInput what)> told = {});

// The exit class of the bench's last open: 0 ready, 3 converted but not ready, 4 refused or not
// readable, 1 anything else (the work folder held by another run included).
int OpenExitClass(const Bench& bench);

// What convert and plan open: the profile of `args` when one is given (else the bench keeps the
// values a file opened before any choice gets), then its firmware file, converted into its
// work folder. The exit class: 4 for a profile that is not valid or cannot be read, else
// OpenExitClass.
int OpenFirmwareArgs(Bench& bench, const FirmwareArgs& args);

// Loads the production job at `path` into `bench` (job/JobBench.h) before any run, as the
// machine's operator policy allows (settings/OperatorPolicy.h): told on the
// bench's messenger (the job's name, revision, id and signer when it holds; what does not hold
// otherwise), with --json a "job" event. kExitOk when it holds, else kExitRefused.
int LoadJobArg(Bench& bench, const std::string& path, bool json);
