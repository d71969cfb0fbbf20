#pragma once
// What one programming run is asked to do: the profile, the converted image and where its
// work files are, the device, the protect zone, and what goes into the run record. The run
// session, its pre-flight and the preview of that pre-flight all take it as it is.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/WorkFiles.h"
#include "convert/FirmwareCheck.h"
#include "profile/ModelProfile.h"

// A production job as its runs name it: its name, revision, id and its signer's key id (empty
// when the job is not signed), and the units it is for (none: no quantity). No id: no job.
struct RunJob {
    std::string name;
    std::string revision;
    std::string id;
    std::string signer;
    std::optional<int64_t> quantity;
    bool Set() const { return !id.empty(); }
};

struct RunRequest {
    std::string source = "cli";  // "window" or "cli", for the run record
    ModelProfile profile;        // its port number names the device unless `device` is set
    std::string profilePath;
    std::string firmwarePath;
    std::string firmwareSha256;  // of the firmware bytes the conversion read
    bool imageReady = false;     // converted, and nothing holds Send back
    // The firmware opened for this run could not be read, or the conversion refused it: the
    // run is refused for the firmware, not merely for an image that is not ready.
    bool firmwareRefused = false;
    // The bytes converted for this run, which the image on disk must still hold; unset: the
    // image on disk as the pre-flight reads it. Shared with the conversion that made them:
    // a request copies no image.
    std::shared_ptr<const std::vector<uint8_t>> image;
    std::vector<FirmwareFinding> findings;       // the firmware check's, in that conversion
    // What the findings that hold Send back do to the run: refuse it (image-refused), ask
    // the operator (No: cancelled) or let it go with a word.
    SendHoldBack holdBack = SendHoldBack::Refuse;
    // The findings were told and weighed already, once for many runs (a station's units): a
    // forced run lets them go without a word, and its record still says what it overrode.
    bool findingsTold = false;
    std::string imagePath = kImageFileName;
    std::string logPath = kReceiveLogFileName;
    std::string workFolder;       // "" is the current directory
    bool workFolderHeld = false;  // the caller holds it already, since its conversion
    std::string device;           // a device path; empty: the profile's port number
    // Asked at every record; unset: on.
    std::function<int()> protectZone;
    bool record = true;     // append the run record to the run log
    QString runLogPath;     // empty: DefaultRunLogPath()
    QString deviceLockDir;  // empty: DeviceLock::DefaultDir()
    // A production station's unit: its serial number, the station's host name and the slot
    // (from 1). Each goes into the run record only when set.
    std::string unitId;
    std::string station;
    int slot = 0;
    // The production job the run is of; none: a profile and a firmware chosen by hand.
    RunJob job;
};
