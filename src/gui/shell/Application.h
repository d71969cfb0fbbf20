#pragma once
// The desktop program: start-up, the bench the window shows, the file choices, and the
// commands that load what the bench holds (Choose MCU Module, Open..., New, files dropped or
// handed over by a second start) or that are the program's own (Ports..., About).

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "dialogs/QtMessenger.h"
#include "engine/Bench.h"
#include "settings/OperatorPolicy.h"
#include "shell/FileChooser.h"

class MainWindow;

class Application : public QObject {
    Q_OBJECT
public:
    // Null arguments: message boxes and file dialogs.
    explicit Application(Messenger* messenger = nullptr, FileChooser* chooser = nullptr);
    ~Application() override;

    // False: the program ends now with ExitCode().
    bool Start(const std::vector<std::string>& args);
    int ExitCode() const { return m_exitCode; }

    Bench& Workbench() { return m_bench; }
    const Bench& Workbench() const { return m_bench; }
    Messenger& Messages() { return *m_messenger; }
    FileChooser& Chooser() { return *m_chooser; }
    MainWindow* Window() const { return m_window.get(); }
    // The window's title: the open firmware file's name, "Untitled" while none is open.
    QString Title() const;

    // Commands.
    void ChooseProfile();
    // Reads `path` as the model profile, with the messages of Choose MCU Module.
    void LoadProfileFile(const QString& path);
    // The "Ports..." command: the dialog that maps COM1 to COM4 to devices.
    void ChoosePorts();
    void ShowAbout();
    void NewFirmware();
    void ChooseFirmware();
    // File > Open Job...: a production job chosen, then opened as OpenJobFile opens it.
    void ChooseJob();
    // Loads the production job at `path` into the bench as the machine's policy allows
    // (settings/OperatorPolicy.h): its seal checked, its pair converted and compared, or
    // refused with what does not hold and nothing left to send. True when it holds.
    bool OpenJobFile(const QString& path);
    // The system settings name operator mode: jobs only, the protect zone never off.
    bool OperatorMode() const { return m_policy.operatorMode; }

    // Opens a firmware file as the Open command does once a file is chosen; also used for the
    // command line, dropped files and files handed over by a second start.
    bool OpenFirmwareFile(const QString& path);

    // Files dropped on the window or handed over by a second start: a ".m08" file is loaded
    // as the model profile, a ".zjob" as a production job, any other is opened as firmware
    // (in operator mode only jobs are taken). While a programming run or a
    // conversion is under way they wait, the status bar says so, and they are opened in the
    // order they came once it has ended: the run streams the image that an open rewrites.
    void OpenWhenFree(const QStringList& paths);
    // A file that a second start of the program handed over; the window comes to the front.
    void OnFileHandedOver(const QString& path);
    // Opens the files that waited, unless a run or a conversion is (still) under way.
    void OpenWaitingFiles();
    QStringList WaitingFiles() const { return m_waitingOpens; }
    // A programming run or a conversion is under way.
    bool IsBusy() const { return m_bench.Busy(); }

    QStringList RecentFiles() const;

signals:
    // A line for the status bar about an open; empty: the note is over.
    void statusNote(const QString& text);

private:
    bool OpenNow(const QString& path);
    void LoadLastProfileQuietly();
    void OpenOrLoadNow(const QString& path);
    void RegisterDocumentTypeQuietly();

    std::unique_ptr<QtMessenger> m_qtMessenger;
    std::unique_ptr<DialogFileChooser> m_dialogChooser;
    Messenger* m_messenger;
    FileChooser* m_chooser;
    Bench m_bench;
    OperatorPolicy m_policy;  // read once at the start, from the system settings alone
    bool m_openNoteShown = false;        // an open left a note in the status bar that stays
    bool m_openingProfileFirst = false;  // the profile is chosen for a firmware about to open
    int m_exitCode = 0;
    QStringList m_waitingOpens;
    bool m_openingWaiting = false;
    std::unique_ptr<MainWindow> m_window;
};
