// zorvan-cli ports: the serial ports of this machine and whether this user can use each, so
// that a production line finds its adapter, and what keeps it from it, before a run.

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "JsonMessenger.h"
#include "TextTable.h"
#include "port/PortInventory.h"

namespace {

// Usage text for --help and for usage errors; kExitPort is folded in with std::to_string, so the
// status named here is the one RunPorts returns.
const std::string kPortsUsage =
    "Usage: zorvan-cli ports [--json] [--device PATH]...\n"
    "List the serial ports, their USB adapters, stable names and port numbers, and whether\n"
    "you can use each one (and if not, why and what to do).\n"
    "\n"
    "Options:\n"
    "  --device PATH  check PATH as well, listed or not (a pseudo-terminal, a by-id link);\n"
    "                 the exit status is " + std::to_string(kExitPort) + " when one of them cannot be used\n"
    "  --json         one {\"event\":\"port\",...} line per port instead of the table\n"
    "  --help         show this text\n";

// Gives the lowercase word used both in the table's STATUS column and in the JSON "access" field.
// Usable breaks out to the single return after the switch, so any value without a case of its own
// also reads "usable".
const char* AccessName(PortAccess access)
{
    switch (access) {
    case PortAccess::Missing: return "missing";
    case PortAccess::NoPermission: return "no-permission";
    case PortAccess::NotSerial: return "not-serial";
    case PortAccess::Busy: return "busy";
    case PortAccess::Usable: break;
    }
    return "usable";
}

// Four lowercase hex digits per id, joined by a colon: vendor 0x403 and product 0x6001 give
// "0403:6001". When either id is unknown the result is empty, so the USB cell stays blank rather
// than showing half a pair.
QString UsbId(const SerialPortEntry& e)
{
    if (!e.vendorId || !e.productId) return {};
    return QStringLiteral("%1:%2").arg(*e.vendorId, 4, 16, QLatin1Char('0')).arg(*e.productId, 4, 16, QLatin1Char('0'));
}

// Joins the port numbers as COM names with commas: {1, 3} gives "COM1,COM3", and an empty list
// gives an empty cell.
QString ComNames(const SerialPortEntry& e)
{
    QStringList names;
    for (const int n : e.comPorts)
        names << QStringLiteral("COM%1").arg(n);
    return names.join(QLatin1Char(','));
}

// One object per port. "usable" is a boolean taken from the same state as the "access" word, so a
// reader can test either. COM names and holders become arrays, each holder an object with its pid,
// program and foundIn.
QJsonObject PortEvent(const SerialPortEntry& e)
{
    QJsonArray com;
    for (const int n : e.comPorts)
        com.append(QStringLiteral("COM%1").arg(n));
    QJsonArray holders;
    for (const PortHolder& h : e.access.holders)
        holders.append(QJsonObject{{"pid", qint64(h.pid)}, {"program", h.program}, {"foundIn", h.foundIn}});
    QJsonObject event{{"event", "port"},
                      {"device", e.device},
                      {"description", e.description},
                      {"manufacturer", e.manufacturer},
                      {"serialNumber", e.serialNumber},
                      {"byId", e.byIdPath},
                      {"com", com},
                      {"usable", e.access.state == PortAccess::Usable},
                      {"access", AccessName(e.access.state)},
                      {"reason", e.access.reason},
                      {"group", e.access.group},
                      {"holders", holders}};
    // The USB ids are inserted only when known, so an unknown id leaves its key out instead of
    // writing an empty string. They use the same four-digit hex form as UsbId.
    if (e.vendorId) event.insert("usbVendorId", QStringLiteral("%1").arg(*e.vendorId, 4, 16, QLatin1Char('0')));
    if (e.productId) event.insert("usbProductId", QStringLiteral("%1").arg(*e.productId, 4, 16, QLatin1Char('0')));
    return event;
}

void PrintTable(const QList<SerialPortEntry>& entries)
{
    // With nothing listed and nothing named by --device, a hint is printed in place of a table
    // that would hold only its header.
    if (entries.isEmpty()) {
        std::puts("No serial ports found. A USB adapter shows up as /dev/ttyUSB* or /dev/ttyACM* once it is "
                  "plugged in.");
        return;
    }
    // The first row is the header; FormatTable sizes each column over the header and every port
    // row alike.
    std::vector<QStringList> rows{{QStringLiteral("DEVICE"), QStringLiteral("DESCRIPTION"), QStringLiteral("USB"),
                                   QStringLiteral("SERIAL"), QStringLiteral("BY-ID"), QStringLiteral("PORT"),
                                   QStringLiteral("STATUS")}};
    for (const SerialPortEntry& e : entries) {
        // Only the last path part of the by-id link is kept to keep the column narrow:
        // "/dev/serial/by-id/usb-X-if00" gives "usb-X-if00".
        const QString byId = e.byIdPath.section(QLatin1Char('/'), -1);
        rows.push_back({e.device, e.description, UsbId(e), e.serialNumber, byId, ComNames(e),
                        QString::fromLatin1(AccessName(e.access.state))});
    }
    std::fputs(FormatTable(rows).c_str(), stdout);
    // After the table, each unusable port's reason follows on its own line after a blank line, in
    // table order, so a long explanation does not widen a column.
    for (const SerialPortEntry& e : entries) {
        if (e.access.state != PortAccess::Usable) std::printf("\n%s\n", qPrintable(e.access.reason));
    }
}

// Prints the problem, a blank line and the full usage to standard error, then returns kExitUsage.
int UsageError(const std::string& what)
{
    std::fprintf(stderr, "zorvan-cli ports: %s\n\n%s", what.c_str(), kPortsUsage.c_str());
    return kExitUsage;
}

// Arguments are read in order: --help returns at once when it is reached, but an unknown argument
// before it fails first.
int RunPorts(const std::vector<std::string>& args)
{
    bool json = false;
    QStringList devices;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kPortsUsage.c_str(), stdout);
            return kExitOk;
        }
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--device") {
            // The word after --device is always taken as the path, even one that starts with a
            // dash; i is moved past it so it is not read again as an option.
            if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError("--device needs a path");
            devices << QString::fromStdString(args[++i]);
        } else {
            return UsageError(UnknownArgument(args[i]));
        }
    }

    // Only the devices named with --device decide the exit status. A listed port that cannot be
    // used is shown but does not change the status. With no --device, allNamedUsable stays true.
    QList<SerialPortEntry> entries = ListSerialPorts();
    bool allNamedUsable = true;
    for (const QString& device : devices) {
        const SerialPortEntry entry = DescribeDevice(device);
        allNamedUsable = allNamedUsable && entry.access.state == PortAccess::Usable;
        // A named device that the list already holds under the same path is not shown twice.
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&device](const SerialPortEntry& e) { return e.device == device; });
        // A named device that matches a listed path exactly replaces that entry in place, keeping
        // its row position. A by-id link to a listed port is a different string, so it gets a row
        // of its own.
        if (same != entries.end())
            *same = entry;
        else
            entries.push_back(entry);
    }
    if (json) {
        for (const SerialPortEntry& e : entries)
            PrintJsonLine(PortEvent(e));
    } else {
        PrintTable(entries);
    }
    // Flushed before the status is returned so that every line is out before the process ends.
    std::fflush(stdout);
    return allNamedUsable ? kExitOk : kExitPort;
}

// The command name, its synopsis, its handler and its option help, handed to CliRegistration when
// this object is constructed at static initialization.
CliRegistration reg("ports",
                    "ports [--json] [--device PATH]...\n"
                    "                      list the serial ports and whether each can be used; opens none",
                    RunPorts,
                    "  --device PATH        also describe PATH (a pseudo-terminal, a by-id link); exit " + std::to_string(kExitPort) +
                        " when it\n"
                    "                       cannot be used\n"
                    "  --json               one {\"event\":\"port\",...} object a line instead of the table\n");

}  // namespace
