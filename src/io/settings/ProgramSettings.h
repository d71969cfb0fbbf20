#pragma once
// The program's own per-user settings: their identity (organisation and application, as the
// program names them), the serial port map, and the recent files. The
// protect-zone password is kept in them too (PasswordStore.h).

#include <QRect>
#include <QString>
#include <QStringList>

class QSettings;

// Names the running program after the settings' identity, so Qt finds its per-user files
// where every version before kept them.
void ApplyProgramIdentity();

// The settings every part of the program shares. Their file is made, or closed up, to be
// readable and writable by its owner only before anything is written to it.
QSettings* NewProgramSettings();

// The device the operator mapped to port number `port` ("Ports/COM<n>"); empty when none.
// Only reads: looking up a port never creates the settings file.
QString ConfiguredPortDevice(int port);

// Maps port number `port` (1 to 4) to `device`; an empty device removes the mapping, so the
// port falls back to its default. False when the settings could not be written.
bool SetConfiguredPortDevice(int port, const QString& device);

// The model profile chosen last while it read as valid; empty when none. The window loads it
// again at its next start.
QString LastProfile();
// Remembers `path` as the last profile; an empty path forgets it. False when the settings
// could not be written.
bool SetLastProfile(const QString& path);

// Most recent first, at most `count`.
QStringList RecentFiles(int count);
// Puts `path` first; the oldest fall off beyond `count`.
void AddToRecentFiles(const QString& path, int count);

// The sound at the end of every run of the window's Send: on unless the operator switched it
// off. False from the setter when the settings could not be written.
bool SoundAtRunEnd();
bool SetSoundAtRunEnd(bool on);

// The main window's place when it was last closed: its normal geometry (without the frame)
// in the desktop's logical pixels, and whether it was maximized. An empty rect when none is
// kept.
struct WindowPlace {
    QRect rect;
    bool maximized = false;
};
WindowPlace LastWindowPlace();
// False when the settings could not be written.
bool SetLastWindowPlace(const WindowPlace& place);
