#include "view/ZorvanView.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Messenger.h"
#include "base/WorkFolderLock.h"
#include "dialogs/DialogSteps.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/ProgramDlg.h"
#include "dialogs/WaitReadyDlg.h"
#include "engine/RunRecord.h"
#include "port/MSComm.h"
#include "protocol/Send.h"
#include "settings/PasswordStore.h"
#include "view/AddressMapWidget.h"
#include "view/StatePanel.h"

namespace {

// How often the port line looks at the device again.
constexpr int kPortWatchMs = 2000;

}  // namespace

CZorvanView::CZorvanView(IViewHost& app, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_pComm(new CMSComm(this)),
      m_pPasswordDlg(new CPasswordDlg(this)),
      m_pProgramDlg(new CProgramDlg(this)),
      m_pWaitReadyDlg(new CWaitReadyDlg(this)),
      m_pStatePanel(new CStatePanel(this)),
      m_pAddressMap(new CAddressMapWidget(this)),
      m_pPortWatch(new QTimer(this)),
      m_pShown(std::make_unique<PanelState>())
{
    setObjectName(QStringLiteral("formView"));
    // The panel and the map make one card on the grey surface.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    layout->addWidget(m_pStatePanel);
    layout->addWidget(m_pAddressMap);
    layout->addStretch(1);
    connect(m_pPortWatch, &QTimer::timeout, this, &CZorvanView::UpdatePort);
    m_pPortWatch->start(kPortWatchMs);
    UpdateState();
}

CZorvanView::~CZorvanView() = default;

void CZorvanView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
}

void CZorvanView::OnProtectZone()
{
    IMessenger& messenger = m_app.Messenger();
    if (m_nProtectZone == 1) {
        if (m_pPasswordDlg->exec() != QDialog::Accepted) return;
        if (CheckProtectZonePassword(m_pPasswordDlg->Password())) {
            m_nProtectZone = 0;
            UpdateState();
            messenger.Show("Protection disabled !", MsgIcon::Information);
        } else {
            messenger.Show("Incorrect password !", MsgIcon::Error);
        }
        return;
    }
    if (messenger.Show("Enable protection ?", MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok) {
        m_nProtectZone = 1;
        UpdateState();
    }
}

void CZorvanView::UpdateState()
{
    PanelState& state = *m_pShown;
    state.profile = m_app.Profile();
    state.profileFile = QFile::decodeName(m_app.ProfileFile().c_str());
    const FirmwareState firmware = m_app.Firmware();
    state.imageFile = QFile::decodeName(firmware.imageFile.c_str());
    state.failedFile = QFile::decodeName(firmware.failedFile.c_str());
    state.firstMessage = QString::fromStdString(firmware.firstMessage);
    state.imageReady = m_app.IsImageReady();
    state.protectZone = m_nProtectZone;
    state.lastRun = m_strLastRun;
    const std::optional<std::vector<uint8_t>> image = m_app.ConvertedImage();
    state.hasImage = image && !image->empty() && state.failedFile.isEmpty();
    // The figures and the map come from the same plan the transfer follows.
    state.plan = state.hasImage ? PlanTransfer(state.profile, *image, m_nProtectZone) : TransferPlan{};
    DescribePort(state);
    m_pStatePanel->Show(state);
    m_pAddressMap->SetMap(BuildAddressMap(state.profile, state.plan), state.profile.Uses24BitAddresses());
}

void CZorvanView::UpdatePort()
{
    // During a run the port is ours, and the panel is behind the run's dialogs anyway.
    if (m_bBusy || !isVisible()) return;
    DescribePort(*m_pShown);
    m_pStatePanel->Show(*m_pShown);
}

void CZorvanView::DescribePort(PanelState& state) const
{
    state.port = state.profile.commPort == 0 ? SerialPortEntry{}
                                             : DescribeDevice(CMSComm::DevicePathFor(state.profile.commPort));
}

const ModelProfile& CZorvanView::Profile() const { return m_app.Profile(); }

bool CZorvanView::OnUpdateSend() const { return SendEnabled(m_app.Profile(), m_app.IsImageReady()); }

void CZorvanView::OnSend()
{
    if (m_bBusy) return;
    m_bBusy = true;
    RunSend();
    m_bBusy = false;
    UpdatePort();
    // Files handed over during the run are opened now, with the work folder free again.
    emit sendFinished();
}

void CZorvanView::RunSend()
{
    IMessenger& messenger = m_app.Messenger();
    // Held for the whole run, so no conversion (a dropped file, another window, the
    // command-line tool) rewrites the image while it is sent.
    const std::string folder = QFile::encodeName(QFileInfo(m_pProgramDlg->ImagePath()).path()).toStdString();
    CWorkFolderLock workFolder;
    // Only a run that will go ahead takes the folder; the sequence tells the others why not.
    if (OnUpdateSend() && !workFolder.Acquire(folder)) {
        messenger.Show(CWorkFolderLock::InUseMessage(folder), MsgIcon::Error);
        return;
    }
    CRunRecorder record(RecordContext());
    RunRecordMessenger recorded(messenger, record);
    m_pWaitReadyDlg->AddObserver(&record);
    m_pProgramDlg->AddObserver(&record);
    m_pWaitReadyDlg->SetMessenger(&recorded);
    m_pProgramDlg->SetMessenger(&recorded);
    m_pProgramDlg->SetExpectedImage(m_app.ConvertedImage());
    const SendOutcome outcome = RunSendSequence(m_app.Profile(), m_app.IsImageReady(), *m_pComm, recorded,
                                                DialogSendSteps(*this, *m_pWaitReadyDlg, *m_pProgramDlg));
    m_pWaitReadyDlg->RemoveObserver(&record);
    m_pProgramDlg->RemoveObserver(&record);
    m_pWaitReadyDlg->SetMessenger(&messenger);
    m_pProgramDlg->SetMessenger(&messenger);
    record.Finish(outcome, messenger);
    // Stop shows no message, yet the device is left half programmed: the status bar and the
    // panel say so, until the next run.
    m_strLastRun.clear();
    if (outcome == SendOutcome::TransferFailed && !m_pProgramDlg->StopNote().isEmpty()) {
        m_strLastRun = m_pProgramDlg->StopNote();
        emit statusNote(m_strLastRun);
    }
    UpdateState();
}

RunContext CZorvanView::RecordContext() const
{
    RunContext context;
    context.source = "window";
    context.firmwarePath = QFile::encodeName(m_app.FirmwarePath()).toStdString();
    context.profilePath = QFile::encodeName(m_app.ProfilePath()).toStdString();
    context.profile = m_app.Profile();
    context.image = m_app.ConvertedImage();
    context.device = DeviceForRun(context.profile, *m_pComm);
    context.protectZone = m_nProtectZone;
    return context;
}
