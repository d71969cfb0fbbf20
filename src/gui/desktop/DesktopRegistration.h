#pragma once
// The program's registration with the desktop for the current user: what "/RegServer"
// installs, what "/UnregServer" takes away again, and what every start refreshes quietly.
//
// Under the user's data folder (XDG_DATA_HOME, default ~/.local/share):
//   applications/zorvan-program.desktop        the program, Exec = this executable with --desktop %f
//   mime/packages/Zorvan.Document.xml          ".s19" as application/x-zorvan-document,
//                                              "Zorvan Document"; the file is named after the
//                                              document type's identifier "Zorvan.Document"
//   icons/hicolor/{48x48,128x128,scalable}/{apps,mimetypes}/...   the two icons
//   zorvan-program/desktop-registration        which folders, files and entries the
//                                              registration itself created, so that
//                                              unregistering can take exactly those away and
//                                              leave the rest as it was, and which program
//                                              made it
// Under the user's config folder (XDG_CONFIG_HOME, default ~/.config):
//   mimeapps.list, [Default Applications]: application/x-zorvan-document=zorvan-program.desktop
//   (only while no other program is the user's choice for the type)
//
// Afterwards the desktop's caches are refreshed with update-mime-database and
// update-desktop-database where they are installed; unregistering rebuilds them, and removes
// an applications/mimeinfo.cache that only came about through the registration (without the
// tool, it takes our entry out of the cache by hand). The contents come from the program's
// resources (":/res/..."), the same files a system-wide installation puts in place.
//
// The start-up pass never puts a per-user launcher in front of an installed program, and two
// builds side by side do not take the registration from each other:
// - a system desktop entry of ours (applications/zorvan-program.desktop under one of the
//   system data folders) whose program exists means the program is installed: the start-up
//   pass writes nothing for the user, and takes away a registration of its own that starts
//   another program or one that is gone;
// - otherwise a registration that another program made is left alone while that program
//   exists, and taken over once it is gone (a deleted build tree); "/RegServer" always takes
//   it over;
// - files the user put there by hand (not on the record) are never touched by the start-up
//   pass.

#include <QString>
#include <QStringList>

class DesktopRegistration {
public:
    static constexpr const char* kMimeType = "application/x-zorvan-document";
    static constexpr const char* kDesktopId = "zorvan-program.desktop";

    // `executable`: the program the desktop entry starts; empty means this process's own file.
    // `systemDataDirs`: where a system-wide installation keeps its desktop entry.
    explicit DesktopRegistration(const QString& executable = {},
                                 QStringList systemDataDirs = DefaultSystemDataDirs());

    // XDG_DATA_DIRS, or /usr/local/share and /usr/share when it is unset or empty; relative
    // entries are ignored, as the base directory rules ask.
    static QStringList DefaultSystemDataDirs();

    // "/RegServer": installs what is missing or different and waits for the cache tools.
    bool Register();
    // "/UnregServer": removes exactly what the registration installed, and the folders and
    // shared entries it created; everything else stays as it was.
    bool Unregister();
    // Start-up: with the rules above, installs what is missing or different, rewrites nothing
    // that is already right, starts the cache tools without waiting for them (only when
    // something changed), and never reports to the operator. False when something could not
    // be written (a read-only home).
    bool RegisterQuietly();

    // What went wrong in the last call, for the debug output.
    QStringList Errors() const { return m_errors; }

    QString DataHome() const { return m_dataHome; }
    QString ConfigHome() const { return m_configHome; }

    // The desktop entry's Exec value for `executable`: the program quoted and escaped as
    // desktop entries require, followed by the file field code.
    static QString ExecValue(const QString& executable);
    // The program an Exec value starts (its first argument, unquoted and unescaped); empty
    // when there is none.
    static QString ExecProgram(const QString& execValue);

private:
    enum class Mode {
        Explicit,
        Quiet
    };
    bool Install(Mode mode);
    bool Remove(Mode mode);
    // The program the system's own desktop entry starts, when it exists; empty otherwise.
    QString SystemProgram() const;

    QString m_executable;
    QStringList m_systemDataDirs;
    QString m_dataHome;
    QString m_configHome;
    QStringList m_errors;
};
