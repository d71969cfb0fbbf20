#pragma once
// Whether an open device is a pseudo-terminal. A pseudo-terminal has no modem lines, so the
// loader's "lower DTR" step cannot apply to it; on every other device a failed DTR change is
// a real failure of the port.

// True for the slave end (Unix98 majors 136 to 143, or a name under /dev/pts/) and for the
// master end of a pseudo-terminal; false for everything else and for a closed descriptor.
bool IsPseudoTerminal(int fd);
