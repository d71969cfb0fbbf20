#include "view/SendPanel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "base/CountOf.h"
#include "base/OperatorTexts.h"
#include "base/Messenger.h"
#include "dialogs/FindingsDialog.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"
#include "protocol/SendEnabled.h"
#include "settings/PasswordStore.h"
#include "settings/ProgramSettings.h"
#include "view/AddressMap.h"
#include "view/AddressMapWidget.h"
#include "view/ResultBanner.h"
#include "view/StatePanel.h"

namespace {

// How often the port line looks at the device again.
constexpr int kPortWatchMs = 2000;

QString Decoded(const std::string& path) { return QFile::decodeName(path.c_str()); }

}  // namespace

SendPanel::SendPanel(Bench& bench, Messenger& messenger, QWidget* parent)
    : QWidget(parent),
      m_bench(bench),
      m_messenger(messenger),
      m_passwordDlg(new PasswordDialog(this)),
      m_programDlg(new ProgramDialog(this)),
      m_waitReadyDlg(new WaitReadyDialog(this)),
      m_banner(new ResultBanner(this)),
      m_statePanel(new StatePanel(this)),
      m_addressMap(new AddressMapWidget(this)),
      m_endSignal([] { QApplication::beep(); }),
      m_portWatch(new QTimer(this)),
      m_shown(std::make_unique<PanelState>())
{
    setObjectName(QStringLiteral("sendPanel"));
    // The summary and the map make one card on the grey surface. When the window is smaller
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
    layout->setSpacing(0);
    // The last run's result comes first, above everything it is about, and never scrolls away.
    layout->addWidget(m_banner);
    layout->addWidget(scroll, 1);
    m_waitReadyDlg->Watch(&m_bench.Session());
    m_programDlg->Watch(&m_bench.Session());
    m_programDlg->SetMessenger(&m_messenger);
    // Whatever changes on the bench is shown at once; the commands' rules follow the panel.
    connect(&m_bench, &Bench::changed, this, [this](Bench::Changes what) {
        // A job's units are counted from the run log when the job comes and after each run.
        if (what & (Bench::Change::Firmware | Bench::Change::LastRun)) CountJobUnitsAgain();
        UpdateState();
    });
    connect(m_portWatch, &QTimer::timeout, this, &SendPanel::UpdatePort);
    connect(m_statePanel, &StatePanel::findingsAsked, this, &SendPanel::ShowFindings);
    m_portWatch->start(kPortWatchMs);
    UpdateState();
}

SendPanel::~SendPanel() = default;

void SendPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
}

void SendPanel::ToggleProtectZone()
{
    if (m_bench.ProtectZone() == 1) {
        // A wrong password is told, and the prompt opens again for another try until the right
        // one or Cancel.
        for (;;) {
            if (m_passwordDlg->exec() != QDialog::Accepted) return;
            if (CheckProtectZonePassword(m_passwordDlg->Password())) break;
            m_messenger.Show(kIncorrectPasswordMessage, MsgIcon::Error);
            m_passwordDlg->SetRetry(true);
        }
        {
            m_bench.SetProtectZone(0);
            // Where the profile keeps the loader region protected itself, switching the zone
            // off sends nothing more; the box says so rather than suggest otherwise.
            if (ProtectZoneDecidesLoader(m_bench.Profile()))
                m_messenger.Show(kProtectionDisabledMessage, MsgIcon::Information);
            else
                m_messenger.ShowWithDetail(kProtectionDisabledMessage,
                                           "The profile keeps the loader region protected (IAPCODEPROTECT), "
                                           "so Send still leaves it out.",
                                           MsgIcon::Information, MsgButtons::Ok);
        }
        return;
    }
    if (m_messenger.Show(kEnableProtectionQuestion, MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok)
        m_bench.SetProtectZone(1);
}

void SendPanel::ShowFindings()
{
    FindingsDialog dialog(this);
    const PanelState& state = *m_shown;
    dialog.Show(state.findings, QFileInfo(state.imageFile).fileName(), state.profile.Uses24BitAddresses());
    dialog.exec();
}

void SendPanel::CountJobUnitsAgain()
{
    const RunJob& job = m_bench.Job();
    m_jobUnits = job.Set() ? CountJobUnits({}, job.id, job.quantity) : JobUnits{};
}

void SendPanel::UpdateState()
{
    PanelState& state = *m_shown;
    state.profile = m_bench.Profile();
    state.profileFile = Decoded(m_bench.ProfilePath());
    const std::shared_ptr<const Conversion> open = m_bench.Open();
    const bool converted = open && open->Converted();
    state.imageFile = converted ? Decoded(open->firmwarePath) : QString();
    state.failedFile = open && !converted ? Decoded(open->firmwarePath) : QString();
    state.firstMessage = open ? QString::fromStdString(open->firstMessage) : QString();
    state.imageReady = m_bench.ImageReady();
    state.protectZone = m_bench.ProtectZone();
    const std::optional<LastRun>& last = m_bench.Last();
    state.lastRun = last ? LastRunText(*last, state.profile.Uses24BitAddresses()) : QString();
    state.lastRunSucceeded = last && last->outcome == RunOutcome::Succeeded;
    m_banner->Show(last);
    // The figures and the map come from the same plan the transfer follows.
    state.plan = m_bench.Plan();
    state.hasImage = converted && open->image && !open->image->empty();
    state.findings = m_bench.Findings();
    DescribePort(state);
    state.preflight = m_bench.Preview();
    state.job = m_bench.Job();
    state.jobUnits = m_jobUnits;
    m_statePanel->Show(state);
    ::AddressMap map = BuildAddressMap(state.profile, state.plan);
    // The built-in values are no one's ranges: until a profile is chosen the lane stays empty.
    if (state.profileFile.isEmpty()) map.ranges.clear();
    m_addressMap->SetMap(map, state.profile.Uses24BitAddresses());
    emit refreshed();
}

void SendPanel::UpdatePort()
{
    // During a run the port is ours, and the panel is behind the run's dialogs anyway.
    if (m_bench.Busy() || !isVisible()) return;
    DescribePort(*m_shown);
    m_shown->preflight = m_bench.PreviewAgain(m_shown->preflight);
    m_statePanel->Show(*m_shown);
    emit refreshed();
}

void SendPanel::DescribePort(PanelState& state) const
{
    state.port = state.profile.commPort == 0 ? SerialPortEntry{}
                                             : DescribeDevice(PortDevicePath(state.profile.commPort));
}

bool SendPanel::CanSend() const
{
    return SendEnabled(m_bench.Profile(), m_bench.ImageReady()) && !PortKeepsSendBack(*m_shown);
}

void SendPanel::Send()
{
    if (m_bench.Busy()) return;
    m_bench.Send();
    // The operator may be at the next unit: the end is heard as well as shown.
    if (m_endSignal && SoundAtRunEnd()) m_endSignal();
    // Whatever the end, the panel and the status bar keep saying what the unit holds until the
    // profile or the firmware changes: an operator who clicked the box away still sees it.
    emit statusNote(m_shown->lastRun);
    // Files handed over during the run are opened now, with the work folder free again.
    emit sendFinished();
}

QString LastRunText(const LastRun& run, bool uses24BitAddresses)
{
    const RunFigures& f = run.figures;
    const TransferPlan& plan = run.plan;
    const double seconds = static_cast<double>(f.DurationMs()) / 1000.0;
    // Of the records Send writes: those the plan keeps off the wire are no part of the unit's count.
    const int32_t total = plan.records.empty() ? f.RecordsTotal() : plan.recordsSent;
    const QString unit = f.Accepted() > 0 || f.Frames() > 0
        ? QStringLiteral("the UPS is incomplete (%1 of %2 records): program it again before use")
              .arg(f.Accepted())
              .arg(total)
        : QStringLiteral("the UPS was not changed");
    const QString message = QString::fromStdString(run.message);
    switch (run.outcome) {
    case RunOutcome::Succeeded:
        return QStringLiteral("Programmed %1 in %2")
            .arg(QString::fromStdString(CountOf(f.Accepted(), "record", "records")), FormatDuration(seconds));
    case RunOutcome::Refused: {
        // The record refused is the one after those done, in sending order.
        const auto at = static_cast<std::size_t>(f.RecordsDone());
        const QString where = at < plan.records.size()
            ? QStringLiteral(" at %1").arg(QString::fromStdString(FormatAddress(plan.records[at].address, uses24BitAddresses)))
            : QString();
        return QStringLiteral("Refused%1 after 3 tries: %2").arg(where, unit);
    }
    case RunOutcome::Stopped:
        return QStringLiteral("Stopped: %1").arg(unit);
    default: {
        // In words for people, as History says it; the record keeps the outcome's name.
        QString words = QString::fromLatin1(OutcomeWords(run.outcome));
        if (!words.isEmpty()) words[0] = words[0].toUpper();
        return QStringLiteral("%1%2: %3")
            .arg(words, message.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(message), unit);
    }
    }
}
