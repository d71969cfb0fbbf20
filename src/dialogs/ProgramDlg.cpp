/*
 * A progress dialog driven by m_engine, which it observes. DoModal gathers the image, log and
 * expected-image paths and hands them to StartTransfer together with the view's port, profile,
 * messenger and protect-zone reader. It then runs exec and halts the engine afterwards. The engine
 * reports the progress range, position, percent text and end through the On methods, which update
 * the bar and label or close the dialog.
 */
#include "dialogs/ProgramDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DeviceView.h"
#include "dialogs/QtMessenger.h"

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
    m_ctlProgress->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: rgb(128, 138, 135); border: 1px solid rgb(64, 64, 64); }"
                       "QProgressBar::chunk { background-color: rgb(25, 25, 112); }"));

    m_percent = new QLabel(QStringLiteral("0 %"), this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setAlignment(Qt::AlignCenter);

    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, &CProgramDlg::OnStop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_ctlProgress);
    auto* row = new QHBoxLayout;
    row->addWidget(m_percent, 1);
    row->addWidget(m_stop);
    layout->addLayout(row);
    setFixedSize(314, 92);

    // Registered in the constructor, so the dialog hears reports from the very start of any run.
    m_engine.AddObserver(this);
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
    // Any messenger set from outside takes precedence over the built-in message boxes.
    IMessenger& messenger = m_pMessenger ? *m_pMessenger : *m_boxes;
    IDeviceView* view = m_pView;
    TransferFiles files;
    files.imagePath = m_imagePath.toStdString();
    files.logPath = m_logPath.toStdString();
    files.expectedImage = m_expectedImage;
    m_engine.StartTransfer(
        m_pView->Comm(), m_pView->Profile(), messenger, [view] { return view->ProtectZone(); }, std::move(files));
    const int result = exec();
    // Halt is called after exec, whatever the result.
    m_engine.Halt();
    return result;
}

void CProgramDlg::OnStop()
{
    if (m_engine.IsRunning()) m_engine.Stop();
}

// Escape closes directly only when the engine has never run. Otherwise it acts as Stop, which does
// nothing once the run is over.
void CProgramDlg::reject()
{
    if (m_engine.HasRun())
        OnStop();
    else
        QDialog::reject();
}

void CProgramDlg::OnProgressRange(int lower, int upper) { m_ctlProgress->setRange(lower, upper); }

void CProgramDlg::OnProgressPos(int pos) { m_ctlProgress->setValue(pos); }

void CProgramDlg::OnPercent(const std::string& text)
{
    m_strPercent = QString::fromStdString(text);
    m_percent->setText(m_strPercent);
}

// Only ok decides the dialog result; the phase is not used.
void CProgramDlg::OnEnd(RunPhase /*phase*/, bool ok) { done(ok ? QDialog::Accepted : QDialog::Rejected); }
