#pragma once
// The bench of `send` and `station`: loaded once before the first run, and every device's run
// request built from it. The work folder is held from the conversion to the end of the last
// transfer, so nothing else writes the image in between; every device streams the same image
// and keeps its own receive log.

#include <cstdint>
#include <string>
#include <vector>

#include "SendArgs.h"
#include "engine/Bench.h"

// A bench of zorvan-cli that holds its work folder, with --out and --force.
BenchSettings SendBenchSettings(const SendArgs& args);

// In operator mode (settings/OperatorPolicy.h) only a job is loaded: without --job the load is
// refused with kExitRefused before anything is read.
// Asks the password for --unprotect (the protect zone off when it is right), loads the profile
// (with --json its "profile" event as the bench takes it, before the load's messages) and opens
// the firmware. kExitOk to go on (a firmware that could not be read or converted included: the
// runs refuse it), else the exit status to end with.
int LoadSendBench(const SendArgs& args, Bench& bench);

// The image every device streams, as the bench converted it; empty when none was.
const std::vector<uint8_t>& SentImage(const Bench& bench);

// The request of one device's run of what `bench` holds: on `port` (COM1..COM4 a port number,
// any other text a device path, "" the profile's own), its receive log in `logDir`. A firmware
// file that could not be read or converted is still named in the run's record: the run is
// refused for it.
RunRequest DeviceRequest(const Bench& bench, const std::string& port, const std::string& logDir);

// A device's own folder under the work folder, made when missing; never through a link.
bool MakeDeviceFolder(const std::string& path, std::string& why);
