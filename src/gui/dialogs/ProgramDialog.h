#pragma once
// The progress window (kProgramProgressTitle): the record transfer of a run session, with its
// bar, percent text, figures and Stop button. It watches the session and drives nothing: it
// opens when the transfer begins and closes when it ends. Stop, Escape and the close box ask first: a unit
// stopped part-way cannot be used until it is programmed again.

#include <QDialog>
#include <QPointer>

#include "engine/RunFigures.h"
#include "engine/RunSession.h"

// The question before a write is stopped.
inline constexpr const char* kStopQuestion =
    "Stop programming? The UPS stays unusable until it is programmed again.";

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
    // streams; Stop and Escape stop it once the operator says Yes. Null stops watching.
    void Watch(RunSession* session);
    // Where the stop question goes (the window's messenger); without one a Stop is not asked.
    void SetMessenger(Messenger* messenger) { m_messenger = messenger; }
    // Asks the stop question while records are being written, and stops the run on Yes.
    // True when the run is stopping (or was not writing: nothing to ask).
    bool AskToStop();

    const QString& Percent() const { return m_percentText; }
    // Records done of all, speed, elapsed and left time, retries: the lines under the bar.
    QString FiguresText() const;
    // The watched session's figures; none counted without one.
    const RunFigures& Figures() const;
    QProgressBar* ProgressBar() const { return m_progressBar; }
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
    void OnPercent(std::optional<int> percent) override;
    void OnPhase(RunPhase phase) override;
    void OnEnd(RunPhase phase, bool ok) override;
    void ShowFigures();

    QPointer<RunSession> m_session;
    Messenger* m_messenger = nullptr;
    bool m_asking = false;  // the stop question is open
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_figuresLabel = nullptr;
    QTimer* m_clock = nullptr;
    QPushButton* m_stop = nullptr;
    QString m_percentText;
    bool m_transferShown = false;  // a transfer has begun since the dialog was made
};
