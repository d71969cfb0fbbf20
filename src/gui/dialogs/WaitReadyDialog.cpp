#include "dialogs/WaitReadyDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "base/OperatorTexts.h"
#include "protocol/HandshakeMachine.h"

namespace {

// How long the handshake waits for the ready answer.
constexpr int kAllowedSeconds = HandshakeMachine::kPollMs * HandshakeMachine::kMaxTicks / 1000;

}  // namespace

WaitReadyDialog::WaitReadyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString::fromLatin1(kWaitingForReadyTitle));
    setModal(true);
    // The caption and the count are the loader's own words; the line above them says what
    // they mean to someone who has not seen them before.
    m_waiting = new QLabel(this);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    m_waiting->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignCenter);
    // Cancel beside the count, for those who do not think of Escape.
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &WaitReadyDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(m_status, 1);
    row->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_waiting);
    layout->addLayout(row);
    // The caption must show whole beside the window manager's buttons, in whatever font the
    // desktop gives title bars; the margin allows for those buttons and the icon.
    const int caption = fontMetrics().horizontalAdvance(windowTitle());
    setFixedWidth(std::max(380, 2 * caption + 120));
    m_waiting->setText(QStringLiteral("%1\n%1").arg(Waiting()));
    setFixedHeight(sizeHint().height());
    ShowWaited();
}

WaitReadyDialog::~WaitReadyDialog() { Watch(nullptr); }

void WaitReadyDialog::Watch(RunSession* session)
{
    if (m_session) m_session->RemoveObserver(this);
    m_session = session;
    if (m_session) m_session->AddObserver(this);
}

void WaitReadyDialog::OnPhase(RunPhase phase)
{
    if (phase != RunPhase::Handshake) return;
    m_statusText.clear();
    m_status->setText(m_statusText);
    m_waited.start();
    ShowWaited();
    open();
}

// Escape cancels the wait; the dialog closes when the wait has ended.
void WaitReadyDialog::reject()
{
    if (!m_session)
        QDialog::reject();
    else if (m_session->IsRunning())
        m_session->Stop();
}

void WaitReadyDialog::OnStatus(const std::string& text)
{
    m_statusText = QString::fromStdString(text);
    m_status->setText(m_statusText);
    ShowWaited();
}

QString WaitReadyDialog::Waiting() const
{
    const qint64 seconds = m_waited.isValid() ? std::min<qint64>(m_waited.elapsed() / 1000, kAllowedSeconds) : 0;
    return QStringLiteral("Waiting for the UPS to answer that its loader is ready: %1 s of %2 s. "
                          "Cancel stops the wait; nothing has been written to the UPS.")
        .arg(seconds)
        .arg(kAllowedSeconds);
}

void WaitReadyDialog::ShowWaited() { m_waiting->setText(Waiting()); }

void WaitReadyDialog::OnEnd(RunPhase phase, bool ready)
{
    if (phase == RunPhase::Handshake) done(ready ? QDialog::Accepted : QDialog::Rejected);
}
