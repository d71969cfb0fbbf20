#pragma once
// "Waiting for ready...": shows the handshake's status while the loader is expected to
// announce itself. No close box; Cancel or Escape cancels.

#include <QDialog>
#include <memory>

#include "engine/RunEngine.h"

class QLabel;
class QPushButton;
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

    const QString& Status() const { return m_strStatus; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    void reject() override;

private:
    void OnStatus(const std::string& text) override;
    void OnEnd(RunPhase phase, bool ready) override;

    DeviceView* m_view = nullptr;
    Messenger* m_messenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    RunEngine m_engine;
    QLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_strStatus;
};
