#pragma once
// The firmware check's findings in one line that says whether Send may go ahead: "4 notes,
// none holds Send back", "2 findings hold Send back, 3 notes do not". The profile's own
// warnings are not counted: they are told with the profile.

#include <string>
#include <vector>

#include "convert/FirmwareCheck.h"

// Empty when there is no finding of the firmware's own.
std::string FindingsLine(const std::vector<FirmwareFinding>& findings);
// Findings of the firmware's own that hold Send back (findings beyond those kept that hold
// Send back count as one).
int HoldingFindingCount(const std::vector<FirmwareFinding>& findings);
