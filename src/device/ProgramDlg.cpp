/*
 * A modal progress dialog that hosts a CTransfer state machine for one programming run. DoModal
 * builds the machine on the view's port and routes the port's readyRead and portError signals,
 * along with a poll timer and an answer timer, into it. It then starts the machine from inside
 * exec's loop by a queued call. Through the ITransferHost methods, the machine moves the bar, sets
 * the percent label, starts and stops both timers, and closes the dialog with End. The Stop button
 * and Escape both become the machine's stop, so the dialog closes only through End.
 */
#include "device/ProgramDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/DeviceView.h"
#include "device/MSComm.h"
#include "shell/QtMessenger.h"

// The title-only frame shows no close box, so the dialog can end only through Stop, Escape or the
// machine.
CProgramDlg::CProgramDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_boxes(std::make_unique<QtMessenger>(this))
{
    setWindowTitle(QStringLiteral("Program progress..."));
    setModal(true);

    m_ctlProgress = new QProgressBar(this);
    m_ctlProgress->setObjectName(QStringLiteral("progress"));
    m_ctlProgress->setTextVisible(false);
    m_ctlProgress->setRange(0, 100);
    m_ctlProgress->setValue(0);
    // A smooth bar: one solid chunk, midnight blue on a grey-green ground.
    m_ctlProgress->setStyleSheet(QStringLiteral(
        "QProgressBar { background-color: rgb(128, 138, 135); border: 1px solid rgb(64, 64, 64); }"
        "QProgressBar::chunk { background-color: rgb(25, 25, 112); }"));

    m_percent = new QLabel(QStringLiteral("0 %"), this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setAlignment(Qt::AlignCenter);

    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    // Without auto-default, Enter does not trigger Stop by accident.
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &CProgramDlg::OnStop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_ctlProgress);
    auto* row = new QHBoxLayout;
    row->addWidget(m_percent, 1);
    row->addWidget(m_stop);
    layout->addLayout(row);
    setFixedSize(314, 92);

    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    // Single-shot: each frame's time limit fires at most once, and the machine restarts it for
    // every frame it waits on.
    m_answerTimer.setSingleShot(true);
    // Both lambdas check m_machine, because the timers exist before DoModal creates the machine.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { if (m_machine) m_machine->OnTick(); });
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { if (m_machine) m_machine->OnAnswerTimeout(); });
}

CProgramDlg::~CProgramDlg() = default;

void CProgramDlg::SetFiles(const QString& imagePath, const QString& logPath)
{
    m_imagePath = imagePath;
    m_logPath = logPath;
}

int CProgramDlg::DoModal()
{
    if (!m_pView) return QDialog::Rejected;
    CMSComm& port = m_pView->Comm();
    // Any messenger set from outside takes precedence over the built-in message boxes.
    IMessenger& messenger = m_pMessenger ? *m_pMessenger : *m_boxes;
    IDeviceView* view = m_pView;
    ITransferHost& host = *this;
    m_machine = std::make_unique<CTransfer>(m_pView->Profile(), port, host, messenger,
                                            [view] { return view->ProtectZone(); });
    const auto bytes = connect(&port, &CMSComm::readyRead, this, [this] { m_machine->OnBytesArrived(); });
    const auto failure = connect(&port, &CMSComm::portError, this,
                                 [this](const QString& text) { m_machine->OnPortError(text.toStdString()); });
    // Queued so that Start runs inside exec's loop; an end decided at once can then close the
    // dialog with done.
    QMetaObject::invokeMethod(this, &CProgramDlg::OnInitDialog, Qt::QueuedConnection);
    const int result = exec();
    // Disconnected before returning, so port traffic after the run no longer reaches the machine.
    disconnect(bytes);
    disconnect(failure);
    m_pollTimer.stop();
    m_answerTimer.stop();
    return result;
}

void CProgramDlg::OnInitDialog()
{
    m_machine->Start(m_imagePath.toStdString(), m_logPath.toStdString(),
                     m_expectedImage ? &*m_expectedImage : nullptr);
}

void CProgramDlg::OnStop()
{
    if (m_machine) m_machine->OnStop();
}

// Escape does not close a running dialog; it stops the machine, whose End then closes the dialog
// with Rejected.
void CProgramDlg::reject()
{
    if (m_machine)
        m_machine->OnStop();
    else
        QDialog::reject();
}

void CProgramDlg::StartPollTimer(int ms)
{
    m_pollTimer.start(ms);
}

void CProgramDlg::StopPollTimer()
{
    m_pollTimer.stop();
}

void CProgramDlg::StartAnswerTimer(int ms)
{
    m_answerTimer.start(ms);
}

void CProgramDlg::StopAnswerTimer()
{
    m_answerTimer.stop();
}

void CProgramDlg::SetProgressRange(int lower, int upper)
{
    m_ctlProgress->setRange(lower, upper);
}

void CProgramDlg::SetProgressPos(int pos)
{
    m_ctlProgress->setValue(pos);
}

void CProgramDlg::ShowPercent(const std::string& text)
{
    m_strPercent = QString::fromStdString(text);
    m_percent->setText(m_strPercent);
}

void CProgramDlg::End(bool ok)
{
    // Both timers are stopped before done, so no late tick or time-out reaches the ended machine.
    m_pollTimer.stop();
    m_answerTimer.stop();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}
