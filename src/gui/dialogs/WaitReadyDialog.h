#pragma once
// The ready wait (kWaitingForReadyTitle): the handshake's status of a run session while the
// loader is expected to announce itself. It watches the session and drives nothing: it opens when the
// wait begins and closes when it ends. No close box; Cancel or Escape cancels.

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include "engine/RunSession.h"

class QLabel;
class QPushButton;

class WaitReadyDialog : public QDialog, private RunObserver {
    Q_OBJECT
public:
    explicit WaitReadyDialog(QWidget* parent = nullptr);
    ~WaitReadyDialog() override;

    // Shows the wait of `session`'s runs: open while it waits for ready; Cancel and Escape
    // cancel it. Null stops watching.
    void Watch(RunSession* session);

    const QString& Status() const { return m_statusText; }
    // What is awaited, in words, with the seconds waited and allowed.
    QString Waiting() const;
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    void reject() override;

private:
    void OnPhase(RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnEnd(RunPhase phase, bool ready) override;
    void ShowWaited();

    QPointer<RunSession> m_session;
    QLabel* m_waiting = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_statusText;
    QElapsedTimer m_waited;
};
