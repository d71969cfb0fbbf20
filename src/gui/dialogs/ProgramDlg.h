#pragma once
// "Program progress...": the record transfer with its bar, percent text and Stop button.
// No close box; Escape stops like the button.

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

#include "engine/RunEngine.h"
#include "engine/RunFigures.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class IDeviceView;
class QtMessenger;

class CProgramDlg : public QDialog, private IRunObserver {
    Q_OBJECT
public:
    explicit CProgramDlg(QWidget* parent = nullptr);
    ~CProgramDlg() override;

    void SetView(IDeviceView* view) { m_pView = view; }
    void SetMessenger(IMessenger* messenger) { m_pMessenger = messenger; }
    // The image to stream and the log of answers; "tmp.bin" and "Recv.bin" in the current
    // directory unless set.
    void SetFiles(const QString& imagePath, const QString& logPath);
    const QString& ImagePath() const { return m_imagePath; }
    // The bytes the image must hold (the ones converted for this run); unset: no check.
    void SetExpectedImage(std::optional<std::vector<uint8_t>> image) { m_expectedImage = std::move(image); }

    // Further observers of this dialog's runs (the run record); they must outlive the runs.
    void AddObserver(IRunObserver* observer) { m_engine.AddObserver(observer); }
    void RemoveObserver(IRunObserver* observer) { m_engine.RemoveObserver(observer); }

    // The modal run: QDialog::Accepted after "Programming successfully !", else Rejected.
    int DoModal();

    const QString& Percent() const { return m_strPercent; }
    // Records done of all, speed, elapsed and left time, retries: the lines under the bar.
    QString FiguresText() const;
    const CRunFigures& Figures() const { return m_figures; }
    QProgressBar* ProgressBar() const { return m_ctlProgress; }
    QPushButton* StopButton() const { return m_stop; }
    const CTransfer* Transfer() const { return m_engine.Transfer(); }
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

    IDeviceView* m_pView = nullptr;
    IMessenger* m_pMessenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    CRunEngine m_engine;
    CRunFigures m_figures;
    QString m_imagePath = QStringLiteral("tmp.bin");
    QString m_logPath = QStringLiteral("Recv.bin");
    std::optional<std::vector<uint8_t>> m_expectedImage;
    QProgressBar* m_ctlProgress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_figuresLabel = nullptr;
    QTimer* m_clock = nullptr;
    QPushButton* m_stop = nullptr;
    QString m_strPercent;
};
