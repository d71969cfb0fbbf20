#pragma once
// The form view: the grey surface of the main window, owner of the serial port, the
// programming dialogs and the protect-zone option.

#include <QWidget>
#include <memory>

#include "dialogs/DeviceView.h"
#include "engine/RunRecord.h"
#include "view/ViewHost.h"

class CAddressMapWidget;
class CPasswordDlg;
class CStatePanel;
class QTimer;
struct PanelState;
class CMSComm;
class CWaitReadyDlg;
class CProgramDlg;

class CZorvanView : public QWidget, public IDeviceView {
    Q_OBJECT
public:
    explicit CZorvanView(IViewHost& app, QWidget* parent = nullptr);
    ~CZorvanView() override;

    // IDeviceView, for the programming dialogs.
    CMSComm& Comm() override { return *m_pComm; }
    const ModelProfile& Profile() const override;
    int ProtectZone() const override { return m_nProtectZone; }

    CWaitReadyDlg& WaitReadyDlg() { return *m_pWaitReadyDlg; }
    CProgramDlg& ProgramDlg() { return *m_pProgramDlg; }
    void OnProtectZone();
    bool OnUpdateSend() const;
    void OnSend();
    bool IsBusy() const { return m_bBusy; }
    CPasswordDlg& PasswordDlg() { return *m_pPasswordDlg; }

    CStatePanel& StatePanel() { return *m_pStatePanel; }
    CAddressMapWidget& AddressMap() { return *m_pAddressMap; }
    const PanelState& ShownState() const { return *m_pShown; }
    // Shows the profile, port, image and protect zone as they are now; the window calls it
    // whenever one of them may have changed.
    void UpdateState();
    // Looks at the port again: adapters come and go, and other programs take and release them.
    void UpdatePort();

signals:
    // A run of OnSend has ended, whatever its outcome.
    void sendFinished();
    // A line for the status bar about the run that just ended.
    void statusNote(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RunSend();
    RunContext RecordContext() const;
    void DescribePort(PanelState& state) const;

    IViewHost& m_app;
    int m_nProtectZone = 1;
    bool m_bBusy = false;
    QString m_strLastRun;  // what the panel says of the last run
    CMSComm* m_pComm;
    // Children of the view, which alone deletes them: they live exactly as long as it does,
    // wherever it is moved, and each shows centred on the view's window.
    CPasswordDlg* m_pPasswordDlg;
    CProgramDlg* m_pProgramDlg;
    CWaitReadyDlg* m_pWaitReadyDlg;
    CStatePanel* m_pStatePanel;
    CAddressMapWidget* m_pAddressMap;
    QTimer* m_pPortWatch;
    std::unique_ptr<PanelState> m_pShown;  // what the panel shows, for the port watch to refresh
};
