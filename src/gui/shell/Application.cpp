#include "shell/Application.h"

#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "base/VersionText.h"
#include "shell/CommandLine.h"
#include "dialogs/PortsDialog.h"
#include "desktop/DesktopRegistration.h"
#include "settings/ProgramSettings.h"
#include "shell/MainWindow.h"
#include "shell/Document.h"
#include "view/SendPanel.h"

namespace {

Application* g_theApp = nullptr;
constexpr int kRecentFileCount = 4;
// How many files may wait for a run or a conversion to end: far more than an operator drops
// or hands over meanwhile, and a bound on what other programs can pile up.
constexpr qsizetype kMaxWaitingOpens = 32;

}  // namespace

// ---------------------------------------------------------------------------------------------

QString DialogFileChooser::ChooseProfile(QWidget* parent)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("(*.m08)"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

QString DialogFileChooser::ChooseFirmware(QWidget* parent)
{
    QFileDialog dlg(parent, QStringLiteral("Open"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("s19 files(*.s19)"), QStringLiteral("All Files (*)")});
    dlg.setDefaultSuffix(QStringLiteral("s19"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

// ---------------------------------------------------------------------------------------------

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Zorvan Program"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/res/about.png")));
    picture->setFixedSize(317, 81);
    auto* version = new QLabel(QStringLiteral("Zorvan Program Version 20090619"), this);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    auto* copyright = new QLabel(QString::fromLatin1(kCopyrightLine), this);
    copyright->setObjectName(QStringLiteral("copyright"));
    copyright->setAlignment(Qt::AlignCenter);
    // A window manager may show no close box; OK closes the box without the Escape key.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(version);
    layout->addWidget(copyright);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---------------------------------------------------------------------------------------------

static void InitResources() { Q_INIT_RESOURCE(resources); }

Application::Application(Messenger* messenger, FileChooser* chooser)
{
    InitResources();
    g_theApp = this;
    if (!messenger) {
        m_qtMessenger = std::make_unique<QtMessenger>();
        messenger = m_qtMessenger.get();
    }
    if (!chooser) {
        m_dialogChooser = std::make_unique<DialogFileChooser>();
        chooser = m_dialogChooser.get();
    }
    m_messenger = messenger;
    m_chooser = chooser;
    m_openNote.SetTarget(m_messenger);
}

Application::~Application()
{
    m_mainFrame.reset();
    m_doc.reset();
    if (g_theApp == this) g_theApp = nullptr;
}

Application* Application::Instance() { return g_theApp; }

bool Application::Start(const std::vector<std::string>& args)
{
    // 1. The switches that register or unregister the program and end.
    switch (ScanModuleSwitch(args)) {
    case ModuleSwitch::UnregServer:
        m_exitCode = DesktopRegistration().Unregister() ? 0 : 1;
        return false;
    case ModuleSwitch::RegServer:
        m_exitCode = DesktopRegistration().Register() ? 0 : 1;
        return false;
    case ModuleSwitch::None: break;
    }

    // 3-4. Settings live under the organisation key; the recent-file list is kept there.
    ApplyProgramIdentity();

    // 6. The ".s19" type is (re)registered with the desktop at every start, quietly.
    RegisterDocumentTypeQuietly();

    // 7. Client start: no document and no window; nothing holds the program alive after it.
    const StartupCommand cmd = ParseCommandLine(args);
    switch (cmd.kind) {
    case StartupCommand::Kind::Embedding: return true;
    case StartupCommand::Kind::RegServer: m_exitCode = DesktopRegistration().Register() ? 0 : 1; return false;
    case StartupCommand::Kind::UnregServer:
    case StartupCommand::Kind::Unregister: m_exitCode = DesktopRegistration().Unregister() ? 0 : 1; return false;
    default: break;
    }

    // The profile chosen last, when it still reads as valid: the operator carries on where
    // the last start ended. Quietly: its messages were seen when it was chosen.
    LoadLastProfileQuietly();

    // 5, 8. Document, frame and view; then a new document or the named file.
    m_doc = std::make_unique<Document>(m_profile, m_openNote, m_imageReady);
    m_mainFrame = std::make_unique<MainWindow>(*this);
    if (m_qtMessenger) m_qtMessenger->SetParent(m_mainFrame.get());
    if (!m_mainFrame->BuildBars()) {
        m_mainFrame.reset();
        m_exitCode = 1;
        return false;
    }
    if (cmd.kind == StartupCommand::Kind::OpenFile) {
        if (!OpenFirmwareFile(QFile::decodeName(cmd.file.c_str()))) {
            m_mainFrame.reset();
            m_exitCode = 1;
            return false;
        }
    } else {
        NewFirmware();
    }
    m_mainFrame->show();
    // 9. Files dropped on the window are accepted by the frame itself.
    return true;
}

void Application::RegisterDocumentTypeQuietly()
{
    DesktopRegistration registration;
    if (!registration.RegisterQuietly())
        qDebug() << "Desktop registration incomplete:" << registration.Errors().join(QStringLiteral("; "));
}

void Application::ChooseProfile()
{
    const QString path = m_chooser->ChooseProfile(m_mainFrame.get());
    if (path.isEmpty()) {
        m_profile.valid = false;
        emit documentChanged();
        return;
    }
    LoadProfileFile(path);
}

void Application::LoadLastProfileQuietly()
{
    const QString path = LastProfile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    ModelProfile profile;
    if (!ReadModelProfile(QFile::encodeName(path).toStdString(), profile) || !profile.valid) return;
    m_profile = profile;
    m_profileFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
}

void Application::LoadProfileFile(const QString& path)
{
    std::string refusal;
    m_profileFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const bool portNamed = ReadModelProfile(QFile::encodeName(path).toStdString(), m_profile, &refusal);
    if (m_profile.valid) SetLastProfile(QFileInfo(path).absoluteFilePath());
    // The panel shows the values just read while their messages are on screen.
    emit documentChanged();
    if (!refusal.empty()) m_messenger->Show(refusal, MsgIcon::Warning, MsgButtons::Ok);
    for (const auto& m : ProfileLoadMessages(portNamed, m_profile))
        m_messenger->ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    // The image belongs to the pair: the firmware that is open is converted again at once for
    // the new profile, by the same path as Open, so the plan, the map and Send all follow it.
    // A firmware file that waits to be opened after this profile (dropped with it) takes the
    // place of the one open now, and is converted instead.
    const bool firmwareWaits = std::any_of(m_waitingOpens.cbegin(), m_waitingOpens.cend(), [](const QString& f) {
        return QFileInfo(f).suffix().compare(QStringLiteral("m08"), Qt::CaseInsensitive) != 0;
    });
    if (m_profile.valid && !m_firmware.imageFile.empty() && !IsBusy() && !m_openingProfileFirst && !firmwareWaits)
        OpenNow(QFile::decodeName(m_firmware.imageFile.c_str()));
}

void Application::ChoosePorts()
{
    std::array<QString, PortsDialog::kPorts> configured;
    for (int n = 1; n <= PortsDialog::kPorts; ++n)
        configured.at(static_cast<std::size_t>(n - 1)) = ConfiguredPortDevice(n);
    PortsDialog dlg(configured, m_mainFrame.get());
    if (dlg.exec() != QDialog::Accepted) return;
    bool saved = true;
    for (int n = 1; n <= PortsDialog::kPorts; ++n) {
        if (dlg.Device(n) != configured.at(static_cast<std::size_t>(n - 1)))
            saved = SetConfiguredPortDevice(n, dlg.Device(n)) && saved;
    }
    emit documentChanged();
    if (!saved)
        m_messenger->Show("The port settings could not be saved. Check that your settings folder is writable.",
                           MsgIcon::Error);
}

void Application::ShowAbout()
{
    AboutDialog dlg(m_mainFrame.get());
    dlg.exec();
}

void Application::NewFirmware()
{
    if (!m_doc) return;
    m_doc->OnNewDocument();
    // A new document holds no firmware: nothing is left to send until the next open.
    m_imageReady = false;
    m_imageCleared = true;
    m_firmware = FirmwareState{};
    emit documentChanged();
}

void Application::ChooseFirmware()
{
    const QString path = m_chooser->ChooseFirmware(m_mainFrame.get());
    if (!path.isEmpty()) OpenFirmwareFile(path);
}

bool Application::OpenFirmwareFile(const QString& path)
{
    const bool ok = OpenNow(path);
    OpenWaitingFiles();
    return ok;
}

bool Application::OpenNow(const QString& path)
{
    if (!m_doc) return false;
    // A firmware file is converted for a profile: with none chosen yet (a file opened from the
    // file manager, or named at start), the profile is asked for first, in Choose MCU Module's
    // own dialog. Cancelling it opens nothing and is no failure of the file. A name that is no
    // file at all is refused by the open itself, with its own message.
    if (m_profileFile.empty() && QFileInfo(path).isFile()) {
        const QString profile = m_chooser->ChooseProfile(m_mainFrame.get());
        if (profile.isEmpty()) {
            m_openNoteShown = true;
            if (m_mainFrame)
                m_mainFrame->statusBar()->showMessage(
                    QStringLiteral("%1 was not opened: choose the model profile first").arg(QFileInfo(path).fileName()));
            return true;
        }
        m_openingProfileFirst = true;
        LoadProfileFile(profile);
        m_openingProfileFirst = false;
        if (!m_profile.valid) return false;
    }
    m_openNote.Arm();
    m_imageCleared = false;
    const bool ok = m_doc->Open(path);
    if (ok) {
        AddToRecentFiles(m_doc->PathName());
        m_firmware.imageFile = QFile::encodeName(m_doc->PathName()).toStdString();
        m_firmware.failedFile.clear();
    } else {
        m_firmware.failedFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    }
    m_firmware.firstMessage = m_openNote.First();
    emit documentChanged();
    return ok;
}

void Application::OpenOrLoadNow(const QString& path)
{
    // A profile dropped on the window is chosen, as by Choose MCU Module; converting it as
    // firmware would only throw away the image that is ready.
    if (QFileInfo(path).suffix().compare(QStringLiteral("m08"), Qt::CaseInsensitive) == 0)
        LoadProfileFile(path);
    else
        OpenNow(path);
}

bool Application::IsBusy() const
{
    const SendPanel* view = m_mainFrame ? m_mainFrame->Panel() : nullptr;
    return (m_doc && m_doc->IsConverting()) || (view && view->IsBusy());
}

void Application::OpenWhenFree(const QStringList& paths)
{
    QString told;
    for (const QString& path : paths) {
        // The same file again counts where it came last; opening it twice changes nothing.
        m_waitingOpens.removeAll(path);
        if (IsBusy() && m_waitingOpens.size() >= kMaxWaitingOpens) {
            told = QStringLiteral("%1 was not opened: too many files are waiting").arg(QFileInfo(path).fileName());
            continue;
        }
        m_waitingOpens << path;
        told = QStringLiteral("%1 will be opened when the %2 ends")
                   .arg(QFileInfo(path).fileName(),
                        m_doc && m_doc->IsConverting() ? QStringLiteral("conversion")
                                                         : QStringLiteral("programming run"));
    }
    if (IsBusy() || m_openingWaiting) {
        if (m_mainFrame && !told.isEmpty()) m_mainFrame->statusBar()->showMessage(told);
        return;
    }
    OpenWaitingFiles();
}

void Application::OpenWaitingFiles()
{
    // Files that arrive while one of these opens shows a message box join the list and are
    // taken by this same loop.
    if (m_openingWaiting) return;
    m_openingWaiting = true;
    m_openNoteShown = false;
    bool opened = false;
    while (!m_waitingOpens.isEmpty() && !IsBusy()) {
        OpenOrLoadNow(m_waitingOpens.takeFirst());
        opened = true;
    }
    m_openingWaiting = false;
    if (opened && m_waitingOpens.isEmpty() && m_mainFrame && !m_openNoteShown) m_mainFrame->statusBar()->clearMessage();
}

void Application::OnFileHandedOver(const QString& path)
{
    OpenWhenFree({path});
    if (m_mainFrame) {
        m_mainFrame->showNormal();
        m_mainFrame->raise();
        m_mainFrame->activateWindow();
    }
}

std::optional<std::vector<uint8_t>> Application::ConvertedImage() const
{
    if (!m_doc || m_imageCleared) return std::nullopt;
    return m_doc->ImageBytes();
}

std::vector<FirmwareFinding> Application::FirmwareFindings() const
{
    if (!m_doc || m_imageCleared) return {};
    return m_doc->Findings();
}

QString Application::FirmwarePath() const { return m_doc ? m_doc->PathName() : QString(); }

std::string Application::FirmwareSha256() const { return m_doc ? m_doc->FirmwareSha256() : std::string(); }

QStringList Application::RecentFiles() const { return ::RecentFiles(kRecentFileCount); }

void Application::AddToRecentFiles(const QString& path) { ::AddToRecentFiles(path, kRecentFileCount); }

QString Application::ProfilePath() const { return QFile::decodeName(m_profileFile.c_str()); }
