/*
 * Starts the program, owns its document and main frame, and routes every open, profile load and
 * port change through them. The messenger and file chooser can be passed in; when they are null,
 * owned dialog-based ones are used. InitInstance handles the register and unregister switches,
 * then builds the document before the frame, and then opens the named file or a new document.
 * Files that arrive during a conversion or a programming run wait in a bounded list.
 * OpenWaitingFiles drains that list once the program is free, and each state change ends with the
 * documentChanged signal.
 */
#include "shell/Zorvan.h"

#include <QApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>
#include <array>

#include "base/VersionText.h"
#include "shell/CommandLine.h"
#include "dialogs/PortsDlg.h"
#include "desktop/DesktopRegistration.h"
#include "settings/ProgramSettings.h"
#include "shell/MainFrm.h"
#include "shell/ZorvanDoc.h"
#include "view/ZorvanView.h"

namespace {

// Set by the constructor and cleared by the destructor, so Instance returns null before the
// application exists and after it is gone.
CZorvanApp* g_theApp = nullptr;
// The length passed to both the reading and the adding of the recent-file list.
constexpr int kRecentFileCount = 4;
// How many files may wait for a run or a conversion to end: far more than an operator drops
// or hands over meanwhile, and a bound on what other programs can pile up.
constexpr qsizetype kMaxWaitingOpens = 32;

}  // namespace

// ---------------------------------------------------------------------------------------------

QString DialogFileChooser::ChooseProfile(QWidget* parent)
{
    // An empty result means the dialog was cancelled; LoadModelProfile then marks the current
    // profile invalid.
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("(*.m08)"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

// An empty result means the dialog was cancelled, and OnFileOpen then opens nothing.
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

long CZorvanModule::Lock() { return ++m_nLocks, 1; }
// Lock and Unlock only move the count; their results are the fixed values 1 and 0, not the count.
long CZorvanModule::Unlock() { return --m_nLocks, 0; }

// Each call works on a fresh DesktopRegistration.
bool CZorvanModule::RegisterServer() { return DesktopRegistration().Register(); }
bool CZorvanModule::UnregisterServer() { return DesktopRegistration().Unregister(); }

// The qualified call reaches the namespace-scope FindOneOf, not this member.
std::optional<std::size_t> CZorvanModule::FindOneOf(std::string_view text, std::string_view set)
{
    return ::FindOneOf(text, set);
}

// ---------------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Zorvan Program"));
    // Keeps the title and the close box and leaves out the minimise and maximise buttons.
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
    // The dialog takes the size of its layout and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---------------------------------------------------------------------------------------------

static void InitResources() { Q_INIT_RESOURCE(resources); }

// Only the default objects made here are owned; a messenger or chooser passed in must outlive the
// application.
CZorvanApp::CZorvanApp(IMessenger* messenger, IFileChooser* chooser)
{
    InitResources();
    g_theApp = this;
    if (!messenger) {
        m_pQtMessenger = std::make_unique<QtMessenger>();
        messenger = m_pQtMessenger.get();
    }
    if (!chooser) {
        m_pDialogChooser = std::make_unique<DialogFileChooser>();
        chooser = m_pDialogChooser.get();
    }
    m_pMessenger = messenger;
    m_pChooser = chooser;
    m_openNote.SetTarget(m_pMessenger);
}

// The frame is released before the document. The pointer is cleared only if no later instance has
// taken it.
CZorvanApp::~CZorvanApp()
{
    m_pMainFrame.reset();
    m_pDoc.reset();
    if (g_theApp == this) g_theApp = nullptr;
}

CZorvanApp* CZorvanApp::Instance() { return g_theApp; }

// A false result ends the program with m_nExitCode; true goes on to the event loop.
bool CZorvanApp::InitInstance(const std::vector<std::string>& args)
{
    // 1. The module, and the switches that register or unregister the program and end.
    m_bModuleStarted = true;
    // Exit code 0 when registration succeeds, 1 when it fails.
    switch (ScanModuleSwitch(args)) {
    case ModuleSwitch::UnregServer:
        m_nExitCode = m_module.UnregisterServer() ? 0 : 1;
        m_bModuleStarted = false;
        return false;
    case ModuleSwitch::RegServer:
        m_nExitCode = m_module.RegisterServer() ? 0 : 1;
        m_bModuleStarted = false;
        return false;
    case ModuleSwitch::None: break;
    }

    // 3-4. Settings live under the organisation key; the recent-file list is kept there.
    ApplyProgramIdentity();

    // 6. The ".s19" type is (re)registered with the desktop at every start, quietly.
    RegisterDocumentTypeQuietly();

    // 7. Client start: no document and no window; nothing holds the program alive after it.
    const StartupCommand cmd = ParseCommandLine(args);
    // The parsed command can also register or unregister. An embedding start returns true with no
    // document or frame, so the open methods see a null m_pDoc.
    switch (cmd.kind) {
    case StartupCommand::Kind::Embedding: return true;
    case StartupCommand::Kind::RegServer: m_nExitCode = m_module.RegisterServer() ? 0 : 1; return false;
    case StartupCommand::Kind::UnregServer:
    case StartupCommand::Kind::Unregister: m_nExitCode = m_module.UnregisterServer() ? 0 : 1; return false;
    default: break;
    }

    // 5, 8. Document, frame and view; then a new document or the named file.
    m_pDoc = std::make_unique<CZorvanDoc>(m_profile, m_openNote, m_bImageReady);
    // The document must exist before the frame, which is built on this application. The default
    // messenger's boxes are parented to the frame.
    m_pMainFrame = std::make_unique<CMainFrame>(*this);
    if (m_pQtMessenger) m_pQtMessenger->SetParent(m_pMainFrame.get());
    // A frame that cannot create its bars ends the start with exit code 1.
    if (!m_pMainFrame->OnCreate()) {
        m_pMainFrame.reset();
        m_nExitCode = 1;
        return false;
    }
    // A named file that fails to open also ends the start with code 1; the frame is never shown.
    if (cmd.kind == StartupCommand::Kind::OpenFile) {
        if (!OpenDocumentFile(QFile::decodeName(cmd.file.c_str()))) {
            m_pMainFrame.reset();
            m_nExitCode = 1;
            return false;
        }
    } else {
        OnFileNew();
    }
    m_pMainFrame->show();
    // 9. Files dropped on the window are accepted by the frame itself.
    return true;
}

int CZorvanApp::ExitInstance()
{
    m_bModuleStarted = false;
    return m_nExitCode;
}

// A failure is only logged; the start goes on.
void CZorvanApp::RegisterDocumentTypeQuietly()
{
    DesktopRegistration registration;
    if (!registration.RegisterQuietly())
        qDebug() << "Desktop registration incomplete:" << registration.Errors().join(QStringLiteral("; "));
}

// A cancelled choice leaves no valid profile, and the signal makes the panel show that.
void CZorvanApp::LoadModelProfile()
{
    const QString path = m_pChooser->ChooseProfile(m_pMainFrame.get());
    if (path.isEmpty()) {
        m_profile.valid = false;
        emit documentChanged();
        return;
    }
    LoadProfileFile(path);
}

// The absolute path is kept even when reading fails. The warning for a refusal comes first, then
// each message from ProfileLoadMessages.
void CZorvanApp::LoadProfileFile(const QString& path)
{
    std::string refusal;
    m_strProfileFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const bool portNamed = ReadModelProfile(QFile::encodeName(path).toStdString(), m_profile, &refusal);
    // The panel shows the values just read while their messages are on screen.
    emit documentChanged();
    if (!refusal.empty()) m_pMessenger->Show(refusal, MsgIcon::Warning, MsgButtons::Ok);
    for (const auto& m : ProfileLoadMessages(portNamed, m_profile))
        m_pMessenger->ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
}

// Ports are numbered from 1 and stored at index n-1, and only changed entries are written.
void CZorvanApp::OnPorts()
{
    std::array<QString, CPortsDlg::kPorts> configured;
    for (int n = 1; n <= CPortsDlg::kPorts; ++n)
        configured.at(static_cast<std::size_t>(n - 1)) = ConfiguredPortDevice(n);
    CPortsDlg dlg(configured, m_pMainFrame.get());
    if (dlg.exec() != QDialog::Accepted) return;
    bool saved = true;
    for (int n = 1; n <= CPortsDlg::kPorts; ++n) {
        if (dlg.Device(n) != configured.at(static_cast<std::size_t>(n - 1)))
            saved = SetConfiguredPortDevice(n, dlg.Device(n)) && saved;
    }
    // Sent even when some writes failed, so the panel reads the ports again.
    emit documentChanged();
    if (!saved)
        m_pMessenger->Show("The port settings could not be saved. Check that your settings folder is writable.",
                           MsgIcon::Error);
}

void CZorvanApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.exec();
}

// Does nothing without a document, as after an embedding start.
void CZorvanApp::OnFileNew()
{
    if (!m_pDoc) return;
    m_pDoc->OnNewDocument();
    emit documentChanged();
}

void CZorvanApp::OnFileOpen()
{
    const QString path = m_pChooser->ChooseFirmware(m_pMainFrame.get());
    if (!path.isEmpty()) OpenDocumentFile(path);
}

// The result covers only this path; the waiting files are opened afterwards.
bool CZorvanApp::OpenDocumentFile(const QString& path)
{
    const bool ok = OpenNow(path);
    OpenWaitingFiles();
    return ok;
}

// Arming the note before the open lets First return the first message this open produced. On
// failure, imageFile keeps the last good image.
bool CZorvanApp::OpenNow(const QString& path)
{
    if (!m_pDoc) return false;
    m_openNote.Arm();
    const bool ok = m_pDoc->Open(path);
    if (ok) {
        AddToRecentFiles(m_pDoc->PathName());
        m_firmware.imageFile = QFile::encodeName(m_pDoc->PathName()).toStdString();
        m_firmware.failedFile.clear();
    } else {
        m_firmware.failedFile = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    }
    m_firmware.firstMessage = m_openNote.First();
    emit documentChanged();
    return ok;
}

void CZorvanApp::OpenOrLoadNow(const QString& path)
{
    // A profile dropped on the window is chosen, as by Choose MCU Module; converting it as
    // firmware would only throw away the image that is ready.
    if (QFileInfo(path).suffix().compare(QStringLiteral("m08"), Qt::CaseInsensitive) == 0)
        LoadProfileFile(path);
    else
        OpenNow(path);
}

// Busy while the document converts or the view reports a run.
bool CZorvanApp::IsBusy() const
{
    const CZorvanView* view = m_pMainFrame ? m_pMainFrame->View() : nullptr;
    return (m_pDoc && m_pDoc->IsConverting()) || (view && view->IsBusy());
}

// The status bar shows only the note for the last path.
void CZorvanApp::OpenWhenFree(const QStringList& paths)
{
    QString told;
    for (const QString& path : paths) {
        // The same file again counts where it came last; opening it twice changes nothing.
        m_waitingOpens.removeAll(path);
        // The bound applies only while busy. For example, with 32 files waiting during a run, a
        // 33rd is refused; when the program is free, every path is listed and drained at once.
        if (IsBusy() && m_waitingOpens.size() >= kMaxWaitingOpens) {
            told = QStringLiteral("%1 was not opened: too many files are waiting").arg(QFileInfo(path).fileName());
            continue;
        }
        m_waitingOpens << path;
        told = QStringLiteral("%1 will be opened when the %2 ends")
                   .arg(QFileInfo(path).fileName(),
                        m_pDoc && m_pDoc->IsConverting() ? QStringLiteral("conversion")
                                                         : QStringLiteral("programming run"));
    }
    // While a drain is under way, its loop takes the newly listed paths.
    if (IsBusy() || m_bOpeningWaiting) {
        if (m_pMainFrame && !told.isEmpty()) m_pMainFrame->statusBar()->showMessage(told);
        return;
    }
    OpenWaitingFiles();
}

void CZorvanApp::OpenWaitingFiles()
{
    // Files that arrive while one of these opens shows a message box join the list and are
    // taken by this same loop.
    if (m_bOpeningWaiting) return;
    m_bOpeningWaiting = true;
    bool opened = false;
    // Stops as soon as the program is busy again, leaving the rest for the next call.
    while (!m_waitingOpens.isEmpty() && !IsBusy()) {
        OpenOrLoadNow(m_waitingOpens.takeFirst());
        opened = true;
    }
    m_bOpeningWaiting = false;
    // Clears the note only when something was opened and nothing is still waiting.
    if (opened && m_waitingOpens.isEmpty() && m_pMainFrame) m_pMainFrame->statusBar()->clearMessage();
}

// The window is brought forward even when the file has to wait.
void CZorvanApp::OnFileHandedOver(const QString& path)
{
    OpenWhenFree({path});
    if (m_pMainFrame) {
        m_pMainFrame->showNormal();
        m_pMainFrame->raise();
        m_pMainFrame->activateWindow();
    }
}

// No image without a document.
std::optional<std::vector<uint8_t>> CZorvanApp::ConvertedImage() const
{
    if (!m_pDoc) return std::nullopt;
    return m_pDoc->ImageBytes();
}

QString CZorvanApp::FirmwarePath() const { return m_pDoc ? m_pDoc->PathName() : QString(); }

QStringList CZorvanApp::RecentFiles() const { return ::RecentFiles(kRecentFileCount); }

void CZorvanApp::AddToRecentFiles(const QString& path) { ::AddToRecentFiles(path, kRecentFileCount); }

QString CZorvanApp::ProfilePath() const { return QFile::decodeName(m_strProfileFile.c_str()); }
