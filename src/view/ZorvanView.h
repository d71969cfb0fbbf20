#pragma once
// The form view: the grey surface of the main window, owner of the serial port, the
// programming dialogs and the protect-zone option.

#include <QWidget>

#include "dialogs/DeviceView.h"
#include "engine/RunRecord.h"
#include "view/ViewHost.h"

class CPasswordDlg;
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

    IViewHost& m_app;
    int m_nProtectZone = 1;
    bool m_bBusy = false;
    CMSComm* m_pComm;
    // Children of the view, which alone deletes them: they live exactly as long as it does,
    // wherever it is moved, and each shows centred on the view's window.
    CPasswordDlg* m_pPasswordDlg;
    CProgramDlg* m_pProgramDlg;
    CWaitReadyDlg* m_pWaitReadyDlg;
};
