#pragma once
// The application object: start-up, the one model profile, the image-ready flag, the
// document/frame/view trio, and the commands it handles itself (About, Choose MCU Module).

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "dialogs/QtMessenger.h"
#include "profile/ModelProfile.h"
#include "view/ViewHost.h"

class MainWindow;
class Document;
class QWidget;

// Where file choices come from: the real file dialogs, or a test's script.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString ChooseProfile(QWidget* parent) = 0;   // empty: cancelled
    virtual QString ChooseFirmware(QWidget* parent) = 0;  // empty: cancelled
};

class DialogFileChooser : public FileChooser {
public:
    QString ChooseProfile(QWidget* parent) override;
    QString ChooseFirmware(QWidget* parent) override;
};

// Passes every message on, and keeps the first one shown since Arm(): the panel tells why
// the last open left no image ready in the words that open used.
class FirstMessageNote : public Messenger {
public:
    void SetTarget(Messenger* target) { m_target = target; }
    void Arm() { m_first.reset(); }
    std::string First() const { return m_first.value_or(std::string()); }

protected:
    MsgAnswer Present(const OperatorMessage& message) override
    {
        if (!m_first) m_first = message.text;
        return m_target->ShowWithDetail(message.text, message.detail, message.icon, message.buttons);
    }

private:
    Messenger* m_target = nullptr;
    std::optional<std::string> m_first;
};

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

class Application : public QObject, public ViewHost {
    Q_OBJECT
public:
    // Null arguments: message boxes and file dialogs.
    explicit Application(Messenger* messenger = nullptr, FileChooser* chooser = nullptr);
    ~Application() override;

    static Application* Instance();

    // False: the program ends now with ExitCode().
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance();
    int ExitCode() const { return m_exitCode; }

    const ModelProfile& Profile() const override { return m_profile; }
    bool& ImageReady() { return m_imageReady; }
    bool IsImageReady() const override { return m_imageReady; }
    std::optional<std::vector<uint8_t>> ConvertedImage() const override;
    std::vector<FirmwareFinding> FirmwareFindings() const override;
    QString FirmwarePath() const override;
    std::string FirmwareSha256() const override;
    QString ProfilePath() const override;
    std::string ProfileFile() const override { return m_profileFile; }
    FirmwareState Firmware() const override { return m_firmware; }

    Messenger& Messages() override { return *m_messenger; }
    FileChooser& Chooser() { return *m_chooser; }
    MainWindow* MainFrame() const { return m_mainFrame.get(); }
    Document* ActiveDocument() const { return m_doc.get(); }

    // Commands.
    void LoadModelProfile();
    // Reads `path` as the model profile, with the messages of Choose MCU Module.
    void LoadProfileFile(const QString& path);
    // The "Ports..." command: the dialog that maps COM1 to COM4 to devices.
    void OnPorts();
    void OnAppAbout();
    void OnFileNew();
    void OnFileOpen();

    // Opens a firmware file as the Open command does once a file is chosen; also used for the
    // command line, dropped files and files handed over by a second start.
    bool OpenDocumentFile(const QString& path);

    // Files dropped on the window or handed over by a second start: a ".m08" file is loaded
    // as the model profile, any other is opened as firmware. While a programming run
    // or a conversion is under way they wait, the status bar says so, and they are opened in
    // the order they came once it has ended: the run reads "tmp.bin" that an open rewrites.
    void OpenWhenFree(const QStringList& paths);
    // A file that a second start of the program handed over; the window comes to the front.
    void OnFileHandedOver(const QString& path);
    // Opens the files that waited, unless a run or a conversion is (still) under way.
    void OpenWaitingFiles();
    QStringList WaitingFiles() const { return m_waitingOpens; }
    // A programming run or a conversion is under way.
    bool IsBusy() const;

    QStringList RecentFiles() const;

signals:
    void documentChanged();

private:
    bool OpenNow(const QString& path);
    void LoadLastProfileQuietly();
    void OpenOrLoadNow(const QString& path);
    void AddToRecentFiles(const QString& path);
    void RegisterDocumentTypeQuietly();

    ModelProfile m_profile;
    std::string m_profileFile;
    FirmwareState m_firmware;
    bool m_imageCleared = false;  // New has put the converted image aside
    bool m_openNoteShown = false; // an open left a note in the status bar that stays
    bool m_openingProfileFirst = false;  // the profile is chosen for a firmware about to open
    FirstMessageNote m_openNote;  // between the document and the messenger
    bool m_imageReady = false;
    int m_exitCode = 0;
    QStringList m_waitingOpens;
    bool m_openingWaiting = false;
    std::unique_ptr<QtMessenger> m_qtMessenger;
    std::unique_ptr<DialogFileChooser> m_dialogChooser;
    Messenger* m_messenger;
    FileChooser* m_chooser;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<MainWindow> m_mainFrame;
};
