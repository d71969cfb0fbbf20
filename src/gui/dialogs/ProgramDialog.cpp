#include "dialogs/ProgramDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "base/OperatorTexts.h"


ProgramDialog::ProgramDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString::fromLatin1(kProgramProgressTitle));
    setModal(true);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    // A smooth bar: one solid chunk, midnight blue on a grey-green ground.
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: rgb(128, 138, 135); border: 1px solid rgb(64, 64, 64); }"
                       "QProgressBar::chunk { background-color: rgb(25, 25, 112); }"));

    m_percent = new QLabel(QStringLiteral("0 %"), this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setAlignment(Qt::AlignCenter);

    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &ProgramDialog::OnStop);

    m_figuresLabel = new QLabel(this);
    m_figuresLabel->setObjectName(QStringLiteral("figures"));
    m_figuresLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progressBar);
    auto* row = new QHBoxLayout;
    row->addWidget(m_percent, 1);
    row->addWidget(m_stop);
    layout->addLayout(row);
    layout->addWidget(m_figuresLabel);
    // Room for three lines of figures: counts and rate, times, and the records kept off.
    setFixedSize(340, 92 + 3 * fontMetrics().lineSpacing() + 8);

    // The elapsed time moves on while an answer is awaited, not only when a record is done.
    m_clock = new QTimer(this);
    m_clock->setInterval(500);
    connect(m_clock, &QTimer::timeout, this, &ProgramDialog::ShowFigures);
}

ProgramDialog::~ProgramDialog() { Watch(nullptr); }

void ProgramDialog::Watch(RunSession* session)
{
    if (m_session) m_session->RemoveObserver(this);
    m_session = session;
    if (m_session) m_session->AddObserver(this);
}

void ProgramDialog::OnStop() { AskToStop(); }

bool ProgramDialog::AskToStop()
{
    if (!m_session || !m_session->IsRunning()) return true;
    if (m_asking) return false;
    // Records go on out while the question is open; a run that ends meanwhile withdraws it.
    if (m_transferShown && isVisible() && m_messenger) {
        m_asking = true;
        const MsgAnswer answer = m_messenger->Show(kStopQuestion, MsgIcon::Warning, MsgButtons::YesNo);
        m_asking = false;
        if (answer != MsgAnswer::Yes) return false;
    }
    if (m_session && m_session->IsRunning()) m_session->Stop();
    return true;
}

// Escape and the close box stop the run like the button; the dialog closes when the transfer
// has ended.
void ProgramDialog::reject()
{
    if (m_session)
        OnStop();
    else
        QDialog::reject();
}

const RunFigures& ProgramDialog::Figures() const
{
    static const RunFigures none;
    return m_session ? m_session->Figures() : none;
}

void ProgramDialog::OnProgressRange(int lower, int upper) { m_progressBar->setRange(lower, upper); }

void ProgramDialog::OnProgressPos(int pos) { m_progressBar->setValue(pos); }

void ProgramDialog::OnPercent(std::optional<int> percent)
{
    m_percentText = percent ? QStringLiteral("%1 %").arg(*percent) : QString();
    m_percent->setText(m_percentText);
    ShowFigures();
}

QString ProgramDialog::StopNote() const
{
    return m_session ? QString::fromStdString(m_session->StopNote()) : QString();
}

QString ProgramDialog::FiguresText() const { return m_figuresLabel->text(); }

void ProgramDialog::ShowFigures()
{
    // Before the first percent the transfer has not begun streaming (or ended before it could):
    // there is nothing to count.
    const bool counting = m_transferShown && !m_percentText.isEmpty();
    m_figuresLabel->setText(counting ? QString::fromStdString(Figures().Text()) : QString());
}

void ProgramDialog::OnPhase(RunPhase phase)
{
    if (phase != RunPhase::Transfer) return;
    m_transferShown = true;
    m_percentText.clear();
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_percent->setText(QStringLiteral("0 %"));
    open();
    ShowFigures();
    m_clock->start();
}

void ProgramDialog::OnEnd(RunPhase phase, bool ok)
{
    if (phase != RunPhase::Transfer) return;
    m_clock->stop();
    ShowFigures();
    if (m_asking && m_messenger) m_messenger->WithdrawQuestions();
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}
