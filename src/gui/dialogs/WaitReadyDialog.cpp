#include "dialogs/WaitReadyDialog.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "base/OperatorTexts.h"

WaitReadyDialog::WaitReadyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString::fromLatin1(kWaitingForReadyTitle));
    setModal(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignCenter);
    // Cancel beside the count, for those who do not think of Escape.
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &WaitReadyDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_status, 1);
    layout->addWidget(m_cancel);
    // The caption must show whole beside the window manager's buttons, in whatever font the
    // desktop gives title bars; the margin allows for those buttons and the icon.
    const int caption = fontMetrics().horizontalAdvance(windowTitle());
    setFixedSize(std::max(300, 2 * caption + 120), 80);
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
}

void WaitReadyDialog::OnEnd(RunPhase phase, bool ready)
{
    if (phase == RunPhase::Handshake) done(ready ? QDialog::Accepted : QDialog::Rejected);
}
