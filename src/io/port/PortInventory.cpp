/*
 * Judges serial devices without opening them. CheckPortAccess stats the path, names its owning
 * group, and collects holders, first from lock files in every lock folder and then from descriptor
 * links under the process folder. It then picks one state in this order: no permission, not a
 * character device, busy. Describe, DescribeDevice and ListSerialPorts add Qt's port details, the
 * by-id link and the port numbers to that check. Paths are compared by where they finally lead
 * (Destination), so a link and its target match.
 */
#include "port/PortInventory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "port/SerialPort.h"

namespace {

// Lock files and comm files are a few bytes; anything longer is not one of them.
constexpr qint64 kSmallFileLimit = 256;

// Where a path finally leads; a path that leads nowhere compares as itself, cleaned.
QString Destination(const QString& path)
{
    // canonicalFilePath() is empty when the path or a link along it does not exist. In that case
    // the cleaned absolute path is used, so "/dev/./ttyS9" compares as "/dev/ttyS9".
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which callers read as no pid or no name.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(kSmallFileLimit);
}

QStringList SortedEntries(const QString& dir)
{
    QStringList names;
    // A missing or unreadable folder gives an empty list, which ends the scan.
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QFile::decodeName(e->d_name);
    }
    ::closedir(d);
    // Sorting makes scans, and every "first by name" result, independent of the order readdir()
    // returns.
    names.sort();
    return names;
}

QString LinkTarget(const QString& link)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
    // readlink() adds no terminating null. A result that fills the whole buffer may have been cut
    // short, so it is treated like a failure: no target.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {};
    return QFile::decodeName(QByteArray(target, static_cast<qsizetype>(n)));
}

QString ProgramName(const PortRoots& roots, int64_t pid)
{
    // comm ends in a newline, which is trimmed away. The result is empty when the process is gone
    // or cannot be read.
    return QString::fromLocal8Bit(ReadSmallFile(QStringLiteral("%1/%2/comm").arg(roots.procDir).arg(pid)))
        .trimmed();
}

bool IsAlive(const PortRoots& roots, int64_t pid)
{
    // A pid of zero or below from a lock file never counts as alive. Otherwise a process is alive
    // when its folder exists.
    return pid > 0 && QFileInfo::exists(QStringLiteral("%1/%2").arg(roots.procDir).arg(pid));
}

void AddHolder(QList<PortHolder>& holders, PortHolder holder)
{
    for (const PortHolder& h : holders) {
        // Holders are unique by pid and the first entry found is kept. Because lock files are
        // scanned before descriptors, a process found both ways is reported with its lock file.
        if (h.pid == holder.pid) return;
    }
    holders.push_back(std::move(holder));
}

// A lock file holds the pid in text on its first line (Qt adds the program's name and the
// host on the next ones). A lock whose pid is gone is stale: Qt opens the port anyway.
void HoldersFromLockFiles(const QString& device, const PortRoots& roots, QList<PortHolder>& holders)
{
    // Up to three spellings are tried: the path as given, where it leads, and its by-id link. For
    // example, a by-id link to /dev/ttyUSB0 yields LCK..ttyUSB0 and LCK..serial_by-id_<link name>;
    // duplicates are dropped when spellings coincide.
    QStringList names{LockFileNameFor(device), LockFileNameFor(Destination(device))};
    const QString byId = ByIdPathFor(device, roots.byIdDir);
    if (!byId.isEmpty()) names << LockFileNameFor(byId);
    names.removeDuplicates();
    for (const QString& dir : roots.lockDirs) {
        for (const QString& name : names) {
            const QString path = dir + QLatin1Char('/') + name;
            const QList<QByteArray> lines = ReadSmallFile(path).split('\n');
            bool ok = false;
            // A missing lock file gives an empty first line, so ok is false and the file is
            // skipped, just like one whose pid is gone.
            const int64_t pid = lines.value(0).trimmed().toLongLong(&ok);
            if (!ok || !IsAlive(roots, pid)) continue;
            QString program = ProgramName(roots, pid);
            // When comm cannot be read, the lock file's second line is used instead, which is the
            // program name Qt writes.
            if (program.isEmpty()) program = QString::fromLocal8Bit(lines.value(1).trimmed());
            AddHolder(holders, {pid, program, path});
        }
    }
}

// The number N of a pseudo-terminal's slave end /dev/pts/N; -1 for every other path.
int PseudoTerminalIndex(const QString& destination)
{
    static const QString prefix = QStringLiteral("/dev/pts/");
    if (!destination.startsWith(prefix)) return -1;
    bool ok = false;
    // "/dev/pts/3" gives 3. Any remainder that is not a number, such as "ptmx", fails toInt and
    // gives -1.
    const int index = destination.mid(prefix.size()).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

// Whether descriptor `fd` of a process is the master end of pseudo-terminal `index`: the
// kernel names the slave's number in the descriptor's "tty-index" line.
bool IsMasterOf(const QString& procDir, const QString& pid, const QString& fd, int index)
{
    const QByteArray info = ReadSmallFile(QStringLiteral("%1/%2/fdinfo/%3").arg(procDir, pid, fd));
    for (const QByteArray& line : info.split('\n')) {
        if (!line.startsWith("tty-index:")) continue;
        bool ok = false;
        // mid(10) skips the ten characters of "tty-index:". The first such line decides the
        // answer.
        return line.mid(10).trimmed().toInt(&ok) == index && ok;
    }
    return false;
}

// Programs that have the device open without a lock file (a terminal program, `cat`). Only
// the processes this user may look into can be seen, which is all of them for root. A
// pseudo-terminal's far end (a simulated device, which holds the master and keeps the slave
// open to watch the line's settings) is the device itself, not a program in the way.
void HoldersFromProcess(const QString& device, const PortRoots& roots, QList<PortHolder>& holders)
{
    // Descriptor links name the path the kernel opened, so each target is compared both with where
    // the device leads and with the path as given.
    const QString destination = Destination(device);
    const int ptyIndex = PseudoTerminalIndex(destination);
    for (const QString& entry : SortedEntries(roots.procDir)) {
        bool ok = false;
        const int64_t pid = entry.toLongLong(&ok);
        // Entries that are not positive numbers, such as "self", are not processes and are
        // skipped.
        if (!ok || pid <= 0) continue;
        const QString fdDir = QStringLiteral("%1/%2/fd").arg(roots.procDir, entry);
        QString holding;
        bool farEnd = false;
        // Every descriptor is scanned even after a match, because a master descriptor found later
        // still marks the process as the device's far end rather than a holder.
        for (const QString& fd : SortedEntries(fdDir)) {
            const QString link = fdDir + QLatin1Char('/') + fd;
            const QString target = LinkTarget(link);
            if (target.isEmpty()) continue;
            if (target == destination || target == device) {
                if (holding.isEmpty()) holding = link;
            } else if (ptyIndex >= 0 && target.endsWith(QStringLiteral("ptmx")) &&
                       IsMasterOf(roots.procDir, entry, fd, ptyIndex)) {
                farEnd = true;
            }
        }
        if (!holding.isEmpty() && !farEnd) AddHolder(holders, {pid, ProgramName(roots, pid), holding});
    }
}

bool ProcessHasGroup(gid_t gid)
{
    if (::getegid() == gid) return true;
    // A first call with zero returns the count of supplementary groups. The effective group is
    // checked separately above because it need not appear in that list.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the group database puts this user in `gid`, though this session may predate it.
bool UserListedInGroup(gid_t gid)
{
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // getgrouplist() returns -1 when 64 slots are too few and sets count to the size it needs, so
    // one retry with that size is enough.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

QString GroupName(gid_t gid)
{
    const group* g = ::getgrgid(gid);
    // A group with no entry in the database is shown by its number.
    return g != nullptr ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

QString PermissionReason(const QString& device, const struct stat& st, const QString& group)
{
    // Joining the owning group can only help when the group has both read and write. Otherwise the
    // generic message shows the permission bits as four octal digits, so crw-rw---- appears as
    // "0660".
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && !ProcessHasGroup(st.st_gid)) {
        if (UserListedInGroup(st.st_gid))
            return QStringLiteral(
                       "You may not use %1 yet: you are in the group \"%2\" that owns it, but this session "
                       "started before you were added. Log out and in again.")
                .arg(device, group);
        return QStringLiteral(
                   "You may not use %1: it belongs to the group \"%2\" and you are not in it. Add yourself "
                   "with sudo usermod -aG %2 $USER, then log in again.")
            .arg(device, group);
    }
    return QStringLiteral(
               "You may not read and write %1 (group \"%2\", mode %3). Ask the administrator to give your "
               "user access to it.")
        .arg(device, group)
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

}  // namespace

QString PortBusyReason(const QString& device, const PortHolder& holder)
{
    // %3 appears twice in the message, so the pid shows both in the description and in the kill
    // command.
    const QString who = holder.program.isEmpty() ? QStringLiteral("another program")
                                                 : QStringLiteral("\"%1\"").arg(holder.program);
    return QStringLiteral(
               "%1 is in use by %2 (pid %3, seen in %4). Close that program, or end it with kill %3, then "
               "try again.")
        .arg(device, who)
        .arg(holder.pid)
        .arg(holder.foundIn);
}

namespace {

SerialPortEntry Describe(const QString& device, const QSerialPortInfo* info, const PortRoots& roots)
{
    SerialPortEntry entry;
    entry.device = device;
    // Without Qt's info, only the fields found from the file system are filled.
    if (info != nullptr) {
        entry.description = info->description();
        entry.manufacturer = info->manufacturer();
        if (info->hasVendorIdentifier()) entry.vendorId = info->vendorIdentifier();
        if (info->hasProductIdentifier()) entry.productId = info->productIdentifier();
        entry.serialNumber = info->serialNumber();
    }
    entry.byIdPath = ByIdPathFor(device, roots.byIdDir);
    entry.comPorts = ComPortsFor(device);
    entry.access = CheckPortAccess(device, roots);
    return entry;
}

}  // namespace

QStringList DefaultLockDirs()
{
    QStringList dirs{QStringLiteral("/var/lock"),        QStringLiteral("/run/lock"),
                     QStringLiteral("/etc/locks"),       QStringLiteral("/var/spool/locks"),
                     QStringLiteral("/var/spool/uucp"),  QStringLiteral("/tmp"),
                     QStringLiteral("/var/tmp"),         QStringLiteral("/var/lock/lockdev"),
                     QDir::tempPath()};
    // Removes QDir::tempPath() when it equals one of the fixed folders, so each folder is scanned
    // once.
    dirs.removeDuplicates();
    return dirs;
}

QString LockFileNameFor(const QString& device)
{
    QString name = device;
    // Only a leading "/dev/" is removed, so /tmp/a/ttyA keeps its first slash and becomes
    // "_tmp_a_ttyA".
    if (name.startsWith(QLatin1String("/dev/"))) name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString ByIdPathFor(const QString& device, const QString& byIdDir)
{
    const QString destination = QFileInfo(device).canonicalFilePath();
    // A device that leads nowhere has no by-id link, and the folder is not scanned.
    if (destination.isEmpty()) return {};
    for (const QString& name : SortedEntries(byIdDir)) {
        QString link = byIdDir + QLatin1Char('/') + name;
        if (QFileInfo(link).canonicalFilePath() == destination) return link;
    }
    return {};
}

QList<int> ComPortsFor(const QString& device)
{
    const QString destination = Destination(device);
    QList<int> ports;
    // Each of the numbers 1 to 4 is resolved through the program's own map. Several numbers may
    // lead to the same device, and all of them are listed.
    for (int n = 1; n <= 4; ++n) {
        if (Destination(SerialPort::DevicePathFor(n)) == destination) ports << n;
    }
    return ports;
}

PortAccessCheck CheckPortAccess(const QString& device, const PortRoots& roots)
{
    PortAccessCheck check;
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    if (device.isEmpty() || ::stat(path.constData(), &st) != 0) {
        const int error = device.isEmpty() ? ENOENT : errno;
        // An empty path is treated like a missing one. EACCES from stat() means a folder on the
        // path cannot be entered; any other error counts as Missing.
        check.state = error == EACCES ? PortAccess::NoPermission : PortAccess::Missing;
        check.reason = error == EACCES
            ? QStringLiteral("You may not reach %1: a folder on its path is closed to you. Check the path.")
                  .arg(device)
            : QStringLiteral("%1 does not exist. Check that the adapter is plugged in and that the path is right.")
                  .arg(device.isEmpty() ? QStringLiteral("The empty device path") : device);
        return check;
    }
    check.group = GroupName(st.st_gid);
    // Holders are collected before the state is chosen, so they are reported even when the state
    // is NoPermission or NotSerial.
    HoldersFromLockFiles(device, roots, check.holders);
    HoldersFromProcess(device, roots, check.holders);

    if (::access(path.constData(), R_OK | W_OK) != 0) {
        check.state = PortAccess::NoPermission;
        check.reason = PermissionReason(device, st, check.group);
    } else if (!S_ISCHR(st.st_mode)) {
        check.state = PortAccess::NotSerial;
        check.reason = QStringLiteral("%1 is not a serial device. Check the device path.").arg(device);
    } else if (!check.holders.isEmpty()) {
        check.state = PortAccess::Busy;
        // The message names only the first holder, which is a lock-file holder whenever any was
        // found.
        check.reason = PortBusyReason(device, check.holders.front());
    }
    return check;
}

SerialPortEntry DescribeDevice(const QString& device, const PortRoots& roots)
{
    const QString destination = Destination(device);
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        // Matching by destination lets a by-id link or other alias pick up the details of the
        // device it leads to, while the entry keeps the path exactly as given.
        if (Destination(info.systemLocation()) == destination) return Describe(device, &info, roots);
    }
    return Describe(device, nullptr, roots);
}

QList<SerialPortEntry> ListSerialPorts(const PortRoots& roots)
{
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        entries.push_back(Describe(info.systemLocation(), &info, roots));
    // Entries are sorted as plain strings, so /dev/ttyS0 comes before /dev/ttyUSB0.
    std::sort(entries.begin(), entries.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.device < b.device; });
    return entries;
}
