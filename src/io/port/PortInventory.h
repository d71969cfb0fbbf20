#pragma once
// The serial ports of this machine, and for each whether this user can use it and, if not,
// what to do about it. `zorvan-cli ports` prints it; the window's "Ports..." dialog shows it;
// the panel and `send` check a single path (a pseudo-terminal, a by-id link) the same way.
//
// Nothing here opens a device: opening a serial line raises its DTR and RTS lines, which
// resets some adapters and devices. Access is judged from the device's owner and mode, the
// lock files serial programs leave, and the open file descriptors under /proc.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The folders Qt's serial port and the older serial programs put their lock files in,
// the temporary folder last.
QStringList DefaultLockDirs();

// Where the inventory looks. The defaults are the system's; tests point them at folders
// of their own.
struct PortRoots {
    // Stable names that udev makes for USB adapters, links to the device.
    QString byIdDir = QStringLiteral("/dev/serial/by-id");
    // Where serial programs leave "LCK..<name>" files naming their pid. Qt takes the first
    // of these that this user may write, so a holder's lock can be in any of them.
    QStringList lockDirs = DefaultLockDirs();
    // The process table: <pid>/comm and the links <pid>/fd/*.
    QString procDir = QStringLiteral("/proc");
};

// Why a device cannot be used; the first that applies, in this order.
enum class PortAccess {
    Usable,        // this user may read and write it, and nobody holds it
    Missing,       // no such path (unplugged, or a wrong name)
    NoPermission,  // this user may not read and write it
    NotSerial,     // the path is not a character device
    Busy,          // another program holds it
};

// A program that holds a device.
struct PortHolder {
    int64_t pid = 0;
    QString program;  // its name (/proc/<pid>/comm, else the lock file's), may be empty
    QString foundIn;  // the lock file, or the /proc/<pid>/fd link, that gave it away
};

struct PortAccessCheck {
    PortAccess state = PortAccess::Usable;
    // Empty when usable; else one or two sentences for the operator: what is wrong with the
    // device and what to do about it.
    QString reason;
    // The group that owns the device (e.g. "dialout"), when it could be named.
    QString group;
    // Every live holder found, whatever the state; a stale lock (its pid gone) is not one.
    QList<PortHolder> holders;
};

// One serial port of the inventory.
struct SerialPortEntry {
    QString device;  // the device path, e.g. /dev/ttyUSB0
    QString description;
    QString manufacturer;
    std::optional<uint16_t> vendorId;   // USB adapters only
    std::optional<uint16_t> productId;  // USB adapters only
    QString serialNumber;               // the adapter's, when it reports one
    QString byIdPath;                   // the /dev/serial/by-id/ link to it, or empty
    QList<int> comPorts;                // the port numbers 1..4 that name it, ascending
    PortAccessCheck access;
};

// Every serial port Qt finds, sorted by device path, each fully described and checked.
QList<SerialPortEntry> ListSerialPorts(const PortRoots& roots = {});

// The same description for any path, listed or not (a pseudo-terminal, a by-id link, a
// missing device): the inventory's details when Qt lists the device it leads to, else only
// the device path, by-id link, port numbers and access. `device` stays as given.
SerialPortEntry DescribeDevice(const QString& device, const PortRoots& roots = {});

// The operator's words for `device` held by `holder`: who, its pid, where it was seen, what to do.
QString PortBusyReason(const QString& device, const PortHolder& holder);

// Whether this user can open `device` for reading and writing, and why not.
PortAccessCheck CheckPortAccess(const QString& device, const PortRoots& roots = {});

// The link in `byIdDir` that leads to the same device as `device`, or empty. When several
// do, the first by name.
QString ByIdPathFor(const QString& device, const QString& byIdDir);

// The port numbers 1..4 that lead to `device` by the program's own map (SerialPort::DevicePathFor:
// $ZORVAN_COM<n>, the setting "Ports/COM<n>", else /dev/ttyS<n-1>), comparing where the
// paths finally lead.
QList<int> ComPortsFor(const QString& device);

// The name Qt's serial port gives its lock file for `device`: "LCK.." then the path without
// "/dev/", every "/" made "_" (/dev/ttyUSB0 -> LCK..ttyUSB0, /tmp/a/ttyA -> LCK.._tmp_a_ttyA).
QString LockFileNameFor(const QString& device);
