#pragma once
// The exit classes of the command-line programs: a production line's scripts tell from the
// number alone what went wrong, so each class keeps its number for good. Every run outcome has
// one (OutcomeExitClass); zorvan-cli's --help, the README and the man page list them.

enum class ExitClass : int {
    Ok = 0,             // success
    Failed = 1,         // anything else
    Usage = 2,          // the command line was wrong
    NotReady = 3,       // converted but not ready; check: findings
    Refused = 4,        // the profile or the firmware was refused
    Port = 5,           // port unusable: missing, permission, busy, unplugged
    DeviceSilent = 6,   // the device was not ready or did not answer
    RecordRefused = 7,  // a record was refused three times
    Stopped = 8,        // stopped or cancelled (SIGINT, SIGTERM, SIGHUP)
};

// The process's exit status for the class.
constexpr int ExitStatus(ExitClass exitClass) { return static_cast<int>(exitClass); }

// Every class, in the order of their numbers.
inline constexpr ExitClass kAllExitClasses[] = {
    ExitClass::Ok,     ExitClass::Failed,       ExitClass::Usage,         ExitClass::NotReady, ExitClass::Refused,
    ExitClass::Port,   ExitClass::DeviceSilent, ExitClass::RecordRefused, ExitClass::Stopped,
};
