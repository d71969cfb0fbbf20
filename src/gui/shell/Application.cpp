#include "shell/Application.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>

#include "base/OperatorTexts.h"
#include "desktop/DesktopRegistration.h"
#include "job/JobBench.h"
#include "dialogs/PortsDialog.h"
#include "settings/ProgramSettings.h"
#include "shell/AboutDialog.h"
#include "shell/CommandLine.h"
#include "shell/MainWindow.h"

namespace {

constexpr int kRecentFileCount = 4;
// How many files may wait for a run or a conversion to end: far more than an operator drops
// or hands over meanwhile, and a bound on what other programs can pile up.
constexpr qsizetype kMaxWaitingOpens = 32;

// The window's bench: its work files in the current folder, the conversion off the GUI
// thread, findings that hold Send back asked about, the figures in the success box.
BenchSettings WindowBench()
{
    BenchSettings settings;
    settings.source = "window";
    settings.convertInBackground = true;
    settings.holdBack = SendHoldBack::Ask;
    settings.successDetail = true;
    return settings;
}

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool IsProfileFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("m08"), Qt::CaseInsensitive) == 0;
}

bool IsJobFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("zjob"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Outside any namespace: the macro declares the resources' own function where it stands.
static void InitResources() { Q_INIT_RESOURCE(resources); }

Application::Application(Messenger* messenger, FileChooser* chooser)
    : m_qtMessenger(messenger ? nullptr : std::make_unique<QtMessenger>()),
      m_dialogChooser(chooser ? nullptr : std::make_unique<DialogFileChooser>()),
      m_messenger(messenger ? messenger : m_qtMessenger.get()),
      m_chooser(chooser ? chooser : m_dialogChooser.get()),
      m_bench(*m_messenger, WindowBench()),
      m_policy(ReadOperatorPolicy())
{
    InitResources();
}

Application::~Application() { m_window.reset(); }

bool Application::Start(const std::vector<std::string>& args)
{
    // The switches that register or unregister the program, and end it.
    switch (ScanModuleSwitch(args)) {
    case ModuleSwitch::UnregServer:
        m_exitCode = DesktopRegistration().Unregister() ? 0 : 1;
        return false;
    case ModuleSwitch::RegServer:
        m_exitCode = DesktopRegistration().Register() ? 0 : 1;
        return false;
    case ModuleSwitch::None: break;
    }

    // The settings and the recent-file list live under the program's organisation key.
    ApplyProgramIdentity();
    // The ".s19" type is registered with the desktop again at every start, quietly: a moved
    // or updated program keeps its file type.
    RegisterDocumentTypeQuietly();

    // A start by the desktop's activation: no window; nothing holds the program alive after it.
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
    if (!OperatorMode()) LoadLastProfileQuietly();

    m_window = std::make_unique<MainWindow>(*this);
    if (m_qtMessenger) m_qtMessenger->SetParent(m_window.get());
    if (!m_window->BuildBars()) {
        m_window.reset();
        m_exitCode = 1;
        return false;
    }
    if (cmd.kind == StartupCommand::Kind::OpenFile) {
        const QString file = QFile::decodeName(cmd.file.c_str());
        if ((IsJobFile(file) || OperatorMode()) ? OpenJobFile(file) : OpenFirmwareFile(file)) {
            m_window->show();
            return true;
        }
        m_window.reset();
        m_exitCode = 1;
        return false;
    }
    m_window->PlaceOnScreen();
    m_window->show();
    return true;
}

void Application::RegisterDocumentTypeQuietly()
{
    DesktopRegistration registration;
    if (!registration.RegisterQuietly())
        qDebug() << "Desktop registration incomplete:" << registration.Errors().join(QStringLiteral("; "));
}

QString Application::Title() const
{
    if (!m_bench.HasFirmware()) return QString::fromLatin1(kUntitledTitle);
    return QFileInfo(QFile::decodeName(m_bench.Open()->firmwarePath.c_str())).fileName();
}

void Application::ChooseProfile()
{
    if (OperatorMode()) return;
    const QString path = m_chooser->ChooseProfile(m_window.get());
    if (path.isEmpty()) {
        m_bench.InvalidateProfile();
        return;
    }
    LoadProfileFile(path);
}

void Application::LoadLastProfileQuietly()
{
    const QString path = LastProfile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    ModelProfile profile;
    if (!ReadModelProfile(Encoded(path), profile) || !profile.valid) return;
    m_bench.UseProfile(profile, Encoded(QFileInfo(path).absoluteFilePath()));
}

void Application::LoadProfileFile(const QString& path)
{
    // The firmware that is open is converted again for the new profile, unless a firmware
    // file waits to be opened after it (dropped with it) or is about to be: that one takes
    // the open one's place.
    const bool firmwareWaits = std::any_of(m_waitingOpens.cbegin(), m_waitingOpens.cend(),
                                           [](const QString& f) { return !IsProfileFile(f); });
    const bool valid = m_bench.LoadProfile(Encoded(path), !m_openingProfileFirst && !firmwareWaits);
    if (valid) SetLastProfile(QFileInfo(path).absoluteFilePath());
}

void Application::ChoosePorts()
{
    std::array<QString, PortsDialog::kPorts> configured;
    for (int n = 1; n <= PortsDialog::kPorts; ++n)
        configured.at(static_cast<std::size_t>(n - 1)) = ConfiguredPortDevice(n);
    PortsDialog dlg(configured, m_window.get());
    if (dlg.exec() != QDialog::Accepted) return;
    bool saved = true;
    for (int n = 1; n <= PortsDialog::kPorts; ++n) {
        if (dlg.Device(n) != configured.at(static_cast<std::size_t>(n - 1)))
            saved = SetConfiguredPortDevice(n, dlg.Device(n)) && saved;
    }
    // The port map is no part of the bench; the window looks at the port again.
    if (m_window) m_window->PortsChanged();
    if (!saved)
        m_messenger->Show("The port settings could not be saved. Check that your settings folder is writable.",
                          MsgIcon::Error);
}

void Application::ShowAbout()
{
    AboutDialog dlg(m_window.get());
    dlg.exec();
}

void Application::NewFirmware()
{
    // Nothing is left to send until the next open.
    m_bench.CloseFirmware();
}

void Application::ChooseFirmware()
{
    if (OperatorMode()) return;
    const QString path = m_chooser->ChooseFirmware(m_window.get());
    if (!path.isEmpty()) OpenFirmwareFile(path);
}

void Application::ChooseJob()
{
    const QString path = m_chooser->ChooseJob(m_window.get());
    if (!path.isEmpty()) OpenWhenFree({path});
}

bool Application::OpenJobFile(const QString& path)
{
    // Operator mode takes nothing but a job, whatever the file is called.
    if (OperatorMode() && !IsJobFile(path)) {
        m_messenger->Show(kOperatorModeJobsOnlyMessage, MsgIcon::Error);
        return false;
    }
    ProductionJob job;
    std::string why;
    if (!ReadJobFile(Encoded(path), job, why)) {
        m_messenger->Show("Cannot open the job " + Encoded(QFileInfo(path).fileName()) + ": " + why + ".",
                          MsgIcon::Error);
        return false;
    }
    const JobCheck check = LoadJobUnderPolicy(m_bench, job, m_policy);
    if (!check.Holds()) {
        m_messenger->ShowWithDetail(check.message, check.detail, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    AddToRecentFiles(QFileInfo(path).absoluteFilePath(), kRecentFileCount);
    return true;
}

bool Application::OpenFirmwareFile(const QString& path)
{
    const bool ok = OpenNow(path);
    OpenWaitingFiles();
    return ok;
}

bool Application::OpenNow(const QString& path)
{
    // A firmware file is converted for a profile: with none chosen yet (a file opened from the
    // file manager, or named at start), the profile is asked for first, in Choose MCU Module's
    // own dialog. Cancelling it opens nothing and is no failure of the file. A name that is no
    // file at all is refused by the open itself, with its own message.
    if (m_bench.ProfilePath().empty() && QFileInfo(path).isFile()) {
        const QString profile = m_chooser->ChooseProfile(m_window.get());
        if (profile.isEmpty()) {
            m_openNoteShown = true;
            emit statusNote(
                QStringLiteral("%1 was not opened: choose the model profile first").arg(QFileInfo(path).fileName()));
            return true;
        }
        m_openingProfileFirst = true;
        LoadProfileFile(profile);
        m_openingProfileFirst = false;
        if (!m_bench.Profile().valid) return false;
    }
    const OpenEnd end = m_bench.OpenFirmware(Encoded(path));
    if (end == OpenEnd::Converted) AddToRecentFiles(QFileInfo(path).absoluteFilePath(), kRecentFileCount);
    return end == OpenEnd::Converted;
}

void Application::OpenOrLoadNow(const QString& path)
{
    // A profile dropped on the window is chosen, as by Choose MCU Module; converting it as
    // firmware would only throw away the image that is ready.
    if (IsJobFile(path) || OperatorMode())
        OpenJobFile(path);
    else if (IsProfileFile(path))
        LoadProfileFile(path);
    else
        OpenNow(path);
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
                   .arg(QFileInfo(path).fileName(), m_bench.Converting() ? QStringLiteral("conversion")
                                                                          : QStringLiteral("programming run"));
    }
    if (IsBusy() || m_openingWaiting) {
        if (!told.isEmpty()) emit statusNote(told);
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
    if (opened && m_waitingOpens.isEmpty() && !m_openNoteShown) emit statusNote(QString());
}

void Application::OnFileHandedOver(const QString& path)
{
    OpenWhenFree({path});
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
}

QStringList Application::RecentFiles() const { return ::RecentFiles(kRecentFileCount); }
