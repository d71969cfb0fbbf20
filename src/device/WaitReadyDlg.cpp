/*
 * A modal "waiting for ready" dialog that hosts a CHandshake on the view's port. DoModal creates
 * the handshake and feeds it port bytes, port errors and ticks from one poll timer. It starts the
 * handshake through a queued call inside exec. The handshake reports status text and its ending
 * through the IHandshakeHost methods, and End maps ready to Accepted.
 */
#include "device/WaitReadyDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "device/DeviceView.h"
#include "device/MSComm.h"
#include "shell/QtMessenger.h"

CWaitReadyDlg::CWaitReadyDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_boxes(std::make_unique<QtMessenger>(this))
{
    setWindowTitle(QStringLiteral("Waiting for ready..."));
    setModal(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    setFixedSize(220, 80);

    m_timer.setTimerType(Qt::PreciseTimer);
    // The lambda checks m_machine because the timer can exist without a handshake.
    connect(&m_timer, &QTimer::timeout, this, [this] { if (m_machine) m_machine->OnTick(); });
}

CWaitReadyDlg::~CWaitReadyDlg() = default;

int CWaitReadyDlg::DoModal()
{
    if (!m_pView) return QDialog::Rejected;
    CMSComm& port = m_pView->Comm();
    // Any messenger set from outside takes precedence over the built-in message boxes.
    IMessenger& messenger = m_pMessenger ? *m_pMessenger : *m_boxes;
    IHandshakeHost& host = *this;
    m_machine = std::make_unique<CHandshake>(m_pView->Profile(), port, host, messenger);
    const auto bytes = connect(&port, &CMSComm::readyRead, this, [this] { m_machine->OnBytesArrived(); });
    const auto failure = connect(&port, &CMSComm::portError, this,
                                 [this](const QString& text) { m_machine->OnPortError(text.toStdString()); });
    // The wait starts inside the dialog's own loop, so an end decided at once can close it.
    QMetaObject::invokeMethod(this, &CWaitReadyDlg::OnInitDialog, Qt::QueuedConnection);
    const int result = exec();
    // Disconnected after exec, so later port traffic no longer reaches the finished handshake.
    disconnect(bytes);
    disconnect(failure);
    m_timer.stop();
    return result;
}

void CWaitReadyDlg::OnInitDialog()
{
    m_machine->Start();
}

// Escape cancels a running handshake, and the handshake's End then closes the dialog. Once the
// handshake has ended, Escape does nothing. Only a dialog that never made a handshake closes
// directly.
void CWaitReadyDlg::reject()
{
    if (m_machine && !m_machine->IsEnded())
        m_machine->OnCancel();
    else if (!m_machine)
        QDialog::reject();
}

void CWaitReadyDlg::StartPollTimer(int ms)
{
    m_timer.start(ms);
}

void CWaitReadyDlg::StopPollTimer()
{
    m_timer.stop();
}

void CWaitReadyDlg::ShowStatus(const std::string& text)
{
    m_strStatus = QString::fromStdString(text);
    m_status->setText(m_strStatus);
}

void CWaitReadyDlg::End(bool ready)
{
    // The timer is stopped first so no tick reaches the ended handshake.
    m_timer.stop();
    done(ready ? QDialog::Accepted : QDialog::Rejected);
}
