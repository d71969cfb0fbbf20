#include "dialogs/WaitReadyDialog.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/DeviceView.h"
#include "dialogs/QtMessenger.h"

WaitReadyDialog::WaitReadyDialog(QWidget* parent)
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
    // The caption must show whole beside the window manager's buttons, in whatever font the
    // desktop gives title bars; the margin allows for those buttons and the icon.
    const int caption = fontMetrics().horizontalAdvance(windowTitle());
    setFixedSize(std::max(300, 2 * caption + 120), 80);
    m_engine.AddObserver(this);
}

WaitReadyDialog::~WaitReadyDialog() = default;

int WaitReadyDialog::DoModal()
{
    if (!m_view) return QDialog::Rejected;
    Messenger& messenger = m_messenger ? *m_messenger : *m_boxes;
    // The wait begins inside the dialog's own loop, so an end decided at once can close it.
    m_engine.StartHandshake(m_view->Comm(), m_view->Profile(), messenger);
    const int result = exec();
    m_engine.Halt();
    return result;
}

void WaitReadyDialog::Watch(RunSession* session)
{
    if (m_session) m_session->RemoveObserver(this);
    m_session = session;
    if (m_session) m_session->AddObserver(this);
}

void WaitReadyDialog::OnPhase(RunPhase phase)
{
    if (!m_session || phase != RunPhase::Handshake) return;
    m_strStatus.clear();
    m_status->setText(m_strStatus);
    open();
}

void WaitReadyDialog::reject()
{
    if (m_session) {
        if (m_session->IsRunning()) m_session->Stop();
        return;
    }
    if (m_engine.IsRunning())
        m_engine.Stop();
    else if (!m_engine.HasRun())
        QDialog::reject();
}

void WaitReadyDialog::OnStatus(const std::string& text)
{
    m_strStatus = QString::fromStdString(text);
    m_status->setText(m_strStatus);
}

void WaitReadyDialog::OnEnd(RunPhase phase, bool ready)
{
    if (phase == RunPhase::Handshake) done(ready ? QDialog::Accepted : QDialog::Rejected);
}
