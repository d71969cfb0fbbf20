#pragma once
// "Program progress...": the record transfer with its bar, percent text and Stop button.
// No close box; Escape stops like the button.

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

#include "engine/RunEngine.h"
#include "engine/RunSession.h"
#include "base/WorkFiles.h"
#include "engine/RunFigures.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class DeviceView;
class QtMessenger;

class ProgramDialog : public QDialog, private RunObserver {
    Q_OBJECT
public:
    explicit ProgramDialog(QWidget* parent = nullptr);
    ~ProgramDialog() override;

    void SetView(DeviceView* view) { m_view = view; }
    void SetMessenger(Messenger* messenger) { m_messenger = messenger; }
    // The image to stream and the log of answers; "tmp.bin" and "Recv.bin" in the current
    // directory unless set.
    void SetFiles(const QString& imagePath, const QString& logPath);
    const QString& ImagePath() const { return m_imagePath; }
    const QString& LogPath() const { return m_logPath; }
    // The bytes the image must hold (the ones converted for this run); unset: no check.
    void SetExpectedImage(std::optional<std::vector<uint8_t>> image) { m_expectedImage = std::move(image); }

    // Further observers of this dialog's runs (the run record); they must outlive the runs.
    void AddObserver(RunObserver* observer) { m_engine.AddObserver(observer); }
    void RemoveObserver(RunObserver* observer) { m_engine.RemoveObserver(observer); }

    // The modal run: QDialog::Accepted after "Programming successfully !", else Rejected.
    int DoModal();

    // Shows the transfer of `session`'s runs, with the session's figures: open while it
    // streams; Stop and Escape stop it. Null stops watching.
    void Watch(RunSession* session);

    const QString& Percent() const { return m_strPercent; }
    // Records done of all, speed, elapsed and left time, retries: the lines under the bar.
    QString FiguresText() const;
    const RunFigures& Figures() const { return m_session ? m_session->Figures() : m_figures; }
    QProgressBar* ProgressBar() const { return m_ctlProgress; }
    QPushButton* StopButton() const { return m_stop; }
    const TransferMachine* Transfer() const { return m_engine.Transfer(); }
    // After a run the operator stopped with records under way: what the device holds now.
    // Empty after every other end (those tell it under their message).
    QString StopNote() const;

public slots:
    void OnStop();
    void reject() override;

private:
    void OnProgressRange(int lower, int upper) override;
    void OnProgressPos(int pos) override;
    void OnPercent(const std::string& text) override;
    void OnPhase(RunPhase phase) override;
    void OnEnd(RunPhase phase, bool ok) override;
    void ShowFigures();

    DeviceView* m_view = nullptr;
    Messenger* m_messenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    RunEngine m_engine;
    RunSession* m_session = nullptr;
    RunFigures m_figures;
    QString m_imagePath = QString::fromLatin1(kImageFileName);
    QString m_logPath = QString::fromLatin1(kReceiveLogFileName);
    std::optional<std::vector<uint8_t>> m_expectedImage;
    QProgressBar* m_ctlProgress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_figuresLabel = nullptr;
    QTimer* m_clock = nullptr;
    QPushButton* m_stop = nullptr;
    QString m_strPercent;
    bool m_transferShown = false;  // a transfer has begun since the dialog was made
};
