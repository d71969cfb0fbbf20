#include "view/ZorvanView.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>

#include "core/Messenger.h"
#include "core/WorkFolderLock.h"
#include "dialogs/DialogSteps.h"
#include "dialogs/PasswordDlg.h"
#include "dialogs/ProgramDlg.h"
#include "dialogs/WaitReadyDlg.h"
#include "engine/RunRecord.h"
#include "port/MSComm.h"
#include "protocol/Send.h"
#include "settings/PasswordStore.h"

CZorvanView::CZorvanView(IViewHost& app, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_pComm(new CMSComm(this)),
      m_pPasswordDlg(new CPasswordDlg(this)),
      m_pProgramDlg(new CProgramDlg(this)),
      m_pWaitReadyDlg(new CWaitReadyDlg(this))
{
    setObjectName(QStringLiteral("formView"));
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
            messenger.Show("Protection disabled !", MsgIcon::Information);
        } else {
            messenger.Show("Incorrect password !", MsgIcon::Error);
        }
        return;
    }
    if (messenger.Show("Enable protection ?", MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok)
        m_nProtectZone = 1;
}

const ModelProfile& CZorvanView::Profile() const { return m_app.Profile(); }

bool CZorvanView::OnUpdateSend() const { return SendEnabled(m_app.Profile(), m_app.IsImageReady()); }

void CZorvanView::OnSend()
{
    if (m_bBusy) return;
    m_bBusy = true;
    RunSend();
    m_bBusy = false;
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
    // Stop shows no message, yet the device is left half programmed: the status bar says so.
    if (outcome == SendOutcome::TransferFailed && !m_pProgramDlg->StopNote().isEmpty())
        emit statusNote(m_pProgramDlg->StopNote());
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
