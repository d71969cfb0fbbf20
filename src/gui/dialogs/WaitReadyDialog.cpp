#include "dialogs/WaitReadyDialog.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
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

void WaitReadyDialog::reject()
{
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

void WaitReadyDialog::OnEnd(RunPhase /*phase*/, bool ready) { done(ready ? QDialog::Accepted : QDialog::Rejected); }
