#pragma once
// "Waiting for ready...": shows the handshake's status while the loader is expected to
// announce itself. No buttons and no close box; Escape cancels.

#include <QDialog>
#include <QTimer>
#include <memory>

#include "device/Handshake.h"

class QLabel;
class CMSComm;
class IDeviceView;
class QtMessenger;

class CWaitReadyDlg : public QDialog, private IHandshakeHost {
    Q_OBJECT
public:
    explicit CWaitReadyDlg(QWidget* parent = nullptr);
    ~CWaitReadyDlg() override;

    void SetView(IDeviceView* view) { m_pView = view; }
    // Messages go to the program's message boxes unless another messenger is set.
    void SetMessenger(IMessenger* messenger) { m_pMessenger = messenger; }

    // The modal run: QDialog::Accepted when the device is ready, Rejected after every other end.
    int DoModal();

    const QString& Status() const { return m_strStatus; }

public slots:
    void reject() override;

private:
    void OnInitDialog();
    void StartPollTimer(int ms) override;
    void StopPollTimer() override;
    void ShowStatus(const std::string& text) override;
    void End(bool ready) override;

    IDeviceView* m_pView = nullptr;
    IMessenger* m_pMessenger = nullptr;
    std::unique_ptr<QtMessenger> m_boxes;
    std::unique_ptr<CHandshake> m_machine;
    QLabel* m_status = nullptr;
    QString m_strStatus;
    QTimer m_timer;
};
