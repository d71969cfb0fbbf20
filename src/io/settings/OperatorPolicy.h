#pragma once
// What the machine's own settings allow on this station: operator mode, and the release keys
// whose jobs it accepts. Both come from Qt's system scope alone (under /etc/xdg, or the folders
// XDG_CONFIG_DIRS names as Qt reads them), which only root writes: a user's own settings or
// environment cannot switch operator mode off or make a key trusted.
//
//   [Production]
//   OperatorMode=true
//   TrustedKeys=RWQ..., RWQ...      (minisign public keys, the base64 line of each)

#include <string>
#include <vector>

struct OperatorPolicy {
    bool operatorMode = false;
    std::vector<std::string> trustedKeys;  // only asked in operator mode
};

// The policy as the system settings say now; without them, no operator mode.
OperatorPolicy ReadOperatorPolicy();
