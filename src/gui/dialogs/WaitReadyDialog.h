#pragma once
// "Waiting for ready...": shows the handshake's status while the loader is expected to
// announce itself. No buttons and no close box; Escape cancels.

#include <QDialog>
#include <memory>

#include "engine/RunEngine.h"
#include "engine/RunSession.h"

class QLabel;
class DeviceView;
class QtMessenger;

class WaitReadyDialog : public QDialog, private RunObserver {
    Q_OBJECT
public:
    explicit WaitReadyDialog(QWidget* parent = nullptr);
    ~WaitReadyDialog() override;

    void SetView(DeviceView* view) { m_view = view; }
    // Messages go to the program's message boxes unless another messenger is set.
    void SetMessenger(Messenger* messenger) { m_messenger = messenger; }

    // Further observers of this dialog's runs (the run record); they must outlive the runs.
    void AddObserver(RunObserver* observer) { m_engine.AddObserver(observer); }
    void RemoveObserver(RunObserver* observer) { m_engine.RemoveObserver(observer); }

    // The modal run: QDialog::Accepted when the device is ready, Rejected after every other end.
    int DoModal();

    // Shows the wait of `session`'s runs: open while it waits for ready; Escape cancels it.
    // Null stops watching.
    void Watch(RunSession* session);

    const QString& Status() const { return m_strStatus; }

public slots:
    void reject() override;

private:
    void OnPhase(RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnEnd(RunPhase phase, bool ready) override;

    DeviceView* m_view = nullptr;
    Messenger* m_messenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    RunEngine m_engine;
    RunSession* m_session = nullptr;
    QLabel* m_status = nullptr;
    QString m_strStatus;
};
