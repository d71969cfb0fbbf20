#pragma once
// The form view: the grey surface of the main window, owner of the window's run session, the
// programming dialogs that watch it and the protect-zone option.

#include <QWidget>
#include <memory>

#include "profile/ModelProfile.h"
#include "engine/RunSession.h"
#include "protocol/TransferPlan.h"
#include "view/ViewHost.h"

class AddressMapWidget;
class PasswordDialog;
class StatePanel;
class QTimer;
struct PanelState;
class WaitReadyDialog;
class ProgramDialog;

class SendPanel : public QWidget {
    Q_OBJECT
public:
    explicit SendPanel(ViewHost& app, QWidget* parent = nullptr);
    ~SendPanel() override;

    const ModelProfile& Profile() const;
    int ProtectZone() const { return m_protectZone; }

    WaitReadyDialog& Waiting() { return *m_waitReadyDlg; }
    ProgramDialog& Progress() { return *m_programDlg; }
    void ToggleProtectZone();
    bool CanSend() const;
    void Send();
    bool IsBusy() const { return m_busy; }
    PasswordDialog& Password() { return *m_passwordDlg; }

    StatePanel& Summary() { return *m_statePanel; }
    // The window's run session: the dialogs watch it.
    RunSession& Session() { return *m_session; }
    AddressMapWidget& AddressMap() { return *m_addressMap; }
    const PanelState& ShownState() const { return *m_shown; }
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
    RunRequest Request() const;
    // The profile and the firmware the window holds now, as one text to compare.
    QString CurrentPair() const;
    // What the panel keeps saying of a run that ended with `outcome`, of an image planned as `plan`.
    QString LastRunText(RunOutcome outcome, const TransferPlan& plan) const;
    void DescribePort(PanelState& state) const;

    ViewHost& m_app;
    int m_protectZone = 1;
    bool m_busy = false;
    QString m_lastRun;  // what the panel says of the last run
    bool m_lastRunSucceeded = false;
    QString m_lastRunPair;  // the profile and firmware it was of: a new pair clears it
    RunSession* m_session;
    // Children of the view, which alone deletes them: they live exactly as long as it does,
    // wherever it is moved, and each shows centred on the view's window.
    PasswordDialog* m_passwordDlg;
    ProgramDialog* m_programDlg;
    WaitReadyDialog* m_waitReadyDlg;
    StatePanel* m_statePanel;
    AddressMapWidget* m_addressMap;
    QTimer* m_portWatch;
    std::unique_ptr<PanelState> m_shown;  // what the panel shows, for the port watch to refresh
};
