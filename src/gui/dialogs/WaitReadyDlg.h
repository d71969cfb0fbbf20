#pragma once
// "Waiting for ready...": shows the handshake's status while the loader is expected to
// announce itself. No buttons and no close box; Escape cancels.

#include <QDialog>
#include <memory>

#include "engine/RunEngine.h"

class QLabel;
class IDeviceView;
class QtMessenger;

class CWaitReadyDlg : public QDialog, private IRunObserver {
    Q_OBJECT
public:
    explicit CWaitReadyDlg(QWidget* parent = nullptr);
    ~CWaitReadyDlg() override;

    void SetView(IDeviceView* view) { m_pView = view; }
    // Messages go to the program's message boxes unless another messenger is set.
    void SetMessenger(IMessenger* messenger) { m_pMessenger = messenger; }

    // Further observers of this dialog's runs (the run record); they must outlive the runs.
    void AddObserver(IRunObserver* observer) { m_engine.AddObserver(observer); }
    void RemoveObserver(IRunObserver* observer) { m_engine.RemoveObserver(observer); }

    // The modal run: QDialog::Accepted when the device is ready, Rejected after every other end.
    int DoModal();

    const QString& Status() const { return m_strStatus; }

public slots:
    void reject() override;

private:
    void OnStatus(const std::string& text) override;
    void OnEnd(RunPhase phase, bool ready) override;

    IDeviceView* m_pView = nullptr;
    IMessenger* m_pMessenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    CRunEngine m_engine;
    QLabel* m_status = nullptr;
    QString m_strStatus;
};
