#include "view/FormView.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include <QDir>

#include "base/WorkFiles.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "engine/RunRecord.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"
#include "protocol/SendEnabled.h"
#include "settings/PasswordStore.h"
#include "view/AddressMap.h"
#include "view/AddressMapWidget.h"
#include "view/StatePanel.h"

namespace {

// How often the port line looks at the device again.
constexpr int kPortWatchMs = 2000;

}  // namespace

FormView::FormView(ViewHost& app, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_session(new RunSession(this)),
      m_passwordDlg(new PasswordDialog(this)),
      m_programDlg(new ProgramDialog(this)),
      m_waitReadyDlg(new WaitReadyDialog(this)),
      m_statePanel(new StatePanel(this)),
      m_addressMap(new AddressMapWidget(this)),
      m_portWatch(new QTimer(this)),
      m_shown(std::make_unique<PanelState>())
{
    setObjectName(QStringLiteral("formView"));
    // The panel and the map make one card on the grey surface. When the window is smaller
    // than the card, the card scrolls: its rows keep their height and are never cut.
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("card"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    cardLayout->setSpacing(0);
    m_statePanel->setParent(card);
    m_addressMap->setParent(card);
    cardLayout->addWidget(m_statePanel);
    cardLayout->addWidget(m_addressMap);
    cardLayout->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    card->setAutoFillBackground(false);
    scroll->setWidget(card);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    m_waitReadyDlg->Watch(m_session);
    m_programDlg->Watch(m_session);
    m_programDlg->SetMessenger(&m_app.Messages());
    connect(m_portWatch, &QTimer::timeout, this, &FormView::UpdatePort);
    m_portWatch->start(kPortWatchMs);
    UpdateState();
}

FormView::~FormView() = default;

void FormView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
}

void FormView::OnProtectZone()
{
    Messenger& messenger = m_app.Messages();
    if (m_protectZone == 1) {
        if (m_passwordDlg->exec() != QDialog::Accepted) return;
        if (CheckProtectZonePassword(m_passwordDlg->Password())) {
            m_protectZone = 0;
            UpdateState();
            // Where the profile keeps the loader region protected itself, switching the zone
            // off sends nothing more; the box says so rather than suggest otherwise.
            if (ProtectZoneDecidesLoader(m_app.Profile()))
                messenger.Show("Protection disabled !", MsgIcon::Information);
            else
                messenger.ShowWithDetail("Protection disabled !",
                                         "The profile keeps the loader region protected (IAPCODEPROTECT), "
                                         "so Send still leaves it out.",
                                         MsgIcon::Information, MsgButtons::Ok);
        } else {
            messenger.Show("Incorrect password !", MsgIcon::Error);
        }
        return;
    }
    if (messenger.Show("Enable protection ?", MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok) {
        m_protectZone = 1;
        UpdateState();
    }
}

void FormView::UpdateState()
{
    PanelState& state = *m_shown;
    state.profile = m_app.Profile();
    state.profileFile = QFile::decodeName(m_app.ProfileFile().c_str());
    const FirmwareState firmware = m_app.Firmware();
    state.imageFile = QFile::decodeName(firmware.imageFile.c_str());
    state.failedFile = QFile::decodeName(firmware.failedFile.c_str());
    state.firstMessage = QString::fromStdString(firmware.firstMessage);
    state.imageReady = m_app.IsImageReady();
    state.protectZone = m_protectZone;
    // The last run speaks of its own pair only.
    if (!m_lastRun.isEmpty() && m_lastRunPair != CurrentPair()) m_lastRun.clear();
    state.lastRun = m_lastRun;
    state.lastRunSucceeded = m_lastRunSucceeded;
    const std::optional<std::vector<uint8_t>> image = m_app.ConvertedImage();
    state.hasImage = image && !image->empty() && state.failedFile.isEmpty();
    // The figures and the map come from the same plan the transfer follows.
    state.plan = state.hasImage ? PlanTransfer(state.profile, *image, m_protectZone) : TransferPlan{};
    state.findings = state.hasImage ? m_app.FirmwareFindings() : std::vector<FirmwareFinding>{};
    DescribePort(state);
    state.preflight = PreviewPreFlight(Request());
    m_statePanel->Show(state);
    ::AddressMap map = BuildAddressMap(state.profile, state.plan);
    // The built-in values are no one's ranges: until a profile is chosen the lane stays empty.
    if (state.profileFile.isEmpty()) map.ranges.clear();
    m_addressMap->SetMap(map, state.profile.Uses24BitAddresses());
}

void FormView::UpdatePort()
{
    // During a run the port is ours, and the panel is behind the run's dialogs anyway.
    if (m_busy || !isVisible()) return;
    DescribePort(*m_shown);
    m_shown->preflight = PreviewPreFlight(Request());
    m_statePanel->Show(*m_shown);
}

void FormView::DescribePort(PanelState& state) const
{
    state.port = state.profile.commPort == 0 ? SerialPortEntry{}
                                             : DescribeDevice(SerialPort::DevicePathFor(state.profile.commPort));
}

const ModelProfile& FormView::Profile() const { return m_app.Profile(); }

bool FormView::OnUpdateSend() const
{
    return SendEnabled(m_app.Profile(), m_app.IsImageReady()) && !PortKeepsSendBack(*m_shown);
}

void FormView::OnSend()
{
    if (m_busy) return;
    m_busy = true;
    RunSend();
    m_busy = false;
    UpdatePort();
    // Files handed over during the run are opened now, with the work folder free again.
    emit sendFinished();
}

void FormView::RunSend()
{
    const TransferPlan plan = m_shown->plan;
    // The success box keeps its text; its detail gives the run's figures, which the console
    // prints in its summary instead.
    class SuccessWithFigures : public Messenger {
    public:
        SuccessWithFigures(Messenger& target, const RunSession& session) : m_target(target), m_session(session) {}
        MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override
        {
            return ShowWithDetail(text, std::string(), icon, buttons);
        }
        MsgAnswer ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                 MsgButtons buttons) override
        {
            const bool success = detail.empty() && text == "Programming successfully !";
            return m_target.ShowWithDetail(text, success ? SuccessDetail(m_session.Figures()) : detail, icon, buttons);
        }

    private:
        Messenger& m_target;
        const RunSession& m_session;
    } messages(m_app.Messages(), *m_session);
    const RunOutcome outcome = m_session->Run(Request(), messages);
    // Whatever the end, the panel and the status bar keep saying what the unit holds until the
    // profile or the firmware changes: an operator who clicked the box away still sees it.
    m_lastRun = LastRunText(outcome, plan);
    m_lastRunSucceeded = outcome == RunOutcome::Succeeded;
    m_lastRunPair = CurrentPair();
    emit statusNote(m_lastRun);
    UpdateState();
}

QString FormView::CurrentPair() const
{
    return QFile::decodeName(m_app.ProfileFile().c_str()) + QLatin1Char('\n') +
        QFile::decodeName(m_app.Firmware().imageFile.c_str());
}

QString FormView::LastRunText(RunOutcome outcome, const TransferPlan& plan) const
{
    const RunFigures& f = m_session->Figures();
    const double seconds = static_cast<double>(f.DurationMs()) / 1000.0;
    // Of the records Send writes: those the plan keeps off the wire are no part of the unit's count.
    const int32_t total = plan.records.empty() ? f.RecordsTotal() : plan.recordsSent;
    const QString unit = f.Accepted() > 0 || f.Frames() > 0
        ? QStringLiteral("the UPS is incomplete (%1 of %2 records): program it again before use")
              .arg(f.Accepted())
              .arg(total)
        : QStringLiteral("the UPS was not changed");
    const QString message = QString::fromStdString(m_session->Message());
    switch (outcome) {
    case RunOutcome::Succeeded:
        return QStringLiteral("Programmed %1 %2 in %3")
            .arg(f.Accepted())
            .arg(f.Accepted() == 1 ? QStringLiteral("record") : QStringLiteral("records"), FormatDuration(seconds));
    case RunOutcome::Refused: {
        // The record refused is the one after those done, in sending order.
        const auto at = static_cast<std::size_t>(f.RecordsDone());
        const QString where = at < plan.records.size()
            ? QStringLiteral(" at %1").arg(QString::fromStdString(FormatAddress(plan.records[at].address,
                                                                                  m_app.Profile().Uses24BitAddresses())))
            : QString();
        return QStringLiteral("Refused%1 after 3 tries: %2").arg(where, unit);
    }
    case RunOutcome::Stopped:
        return QStringLiteral("Stopped: %1").arg(unit);
    default:
        return QStringLiteral("%1%2: %3")
            .arg(QString::fromLatin1(OutcomeName(outcome)),
                 message.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(message), unit);
    }
}

RunRequest FormView::Request() const
{
    RunRequest request;
    request.source = "window";
    request.firmwarePath = QFile::encodeName(m_app.FirmwarePath()).toStdString();
    request.firmwareSha256 = m_app.FirmwareSha256();
    request.profilePath = QFile::encodeName(m_app.ProfilePath()).toStdString();
    request.profile = m_app.Profile();
    request.imageReady = m_app.IsImageReady();
    request.image = m_app.ConvertedImage();
    request.findings = m_app.FirmwareFindings();
    request.holdBack = SendHoldBack::Ask;
    // The work files in the current directory, which is the window's work folder.
    request.imagePath = kImageFileName;
    request.logPath = kReceiveLogFileName;
    request.workFolder = "";
    request.protectZone = [this] { return m_protectZone; };
    return request;
}
