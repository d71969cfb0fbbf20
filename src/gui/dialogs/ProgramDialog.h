#pragma once
// "Program progress...": the record transfer of a run session, with its bar, percent text,
// figures and Stop button. It watches the session and drives nothing: it opens when the
// transfer begins and closes when it ends. No close box; Escape stops like the button.

#include <QDialog>
#include <QPointer>

#include "engine/RunFigures.h"
#include "engine/RunSession.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class ProgramDialog : public QDialog, private RunObserver {
    Q_OBJECT
public:
    explicit ProgramDialog(QWidget* parent = nullptr);
    ~ProgramDialog() override;

    // Shows the transfer of `session`'s runs, with the session's figures: open while it
    // streams; Stop and Escape stop it. Null stops watching.
    void Watch(RunSession* session);

    const QString& Percent() const { return m_percentText; }
    // Records done of all, speed, elapsed and left time, retries: the lines under the bar.
    QString FiguresText() const;
    // The watched session's figures; none counted without one.
    const RunFigures& Figures() const;
    QProgressBar* ProgressBar() const { return m_ctlProgress; }
    QPushButton* StopButton() const { return m_stop; }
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

    QPointer<RunSession> m_session;
    QProgressBar* m_ctlProgress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_figuresLabel = nullptr;
    QTimer* m_clock = nullptr;
    QPushButton* m_stop = nullptr;
    QString m_percentText;
    bool m_transferShown = false;  // a transfer has begun since the dialog was made
};
