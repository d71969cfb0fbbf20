#pragma once
// The send panel, the window's surface: it shows the bench (the verdict, the profile, the port,
// the image, the protect zone, the last run, the address map) and carries out its two
// commands, Send and the protect zone, with the dialogs that watch the bench's run session.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/Bench.h"
#include "engine/JobTally.h"

class AddressMapWidget;
class Messenger;
class PasswordDialog;
class ProgramDialog;
class QTimer;
class ResultBanner;
class StatePanel;
class WaitReadyDialog;
struct PanelState;

class SendPanel : public QWidget {
    Q_OBJECT
public:
    SendPanel(Bench& bench, Messenger& messenger, QWidget* parent = nullptr);
    ~SendPanel() override;

    // Protect > Enable: switching the zone off asks for the password, on again only OK.
    void ToggleProtectZone();
    // Send's rule: a valid profile, an image ready, and a port that is not shown missing or held.
    bool CanSend() const;
    // Device > Send: one run on the bench's session, its dialogs in front.
    void Send();
    // Findings...: every finding of the open firmware's check, in a dialog.
    void ShowFindings();

    WaitReadyDialog& Waiting() { return *m_waitReadyDlg; }
    ProgramDialog& Progress() { return *m_programDlg; }
    PasswordDialog& Password() { return *m_passwordDlg; }
    StatePanel& Summary() { return *m_statePanel; }
    AddressMapWidget& AddressMap() { return *m_addressMap; }
    ResultBanner& Banner() { return *m_banner; }
    // The sound at the end of a run, when the setting asks for one (QApplication::beep).
    void SetEndSignal(std::function<void()> signal) { m_endSignal = std::move(signal); }
    const PanelState& ShownState() const { return *m_shown; }

    // Shows the bench as it is now.
    void UpdateState();
    // The bench's job's units counted again from the run log.
    void CountJobUnitsAgain();
    // Looks at the port again: adapters come and go, and other programs take and release them.
    void UpdatePort();

signals:
    // What the panel shows has been refreshed: Send's rule may have changed with it.
    void refreshed();
    // A run of Send has ended, whatever its outcome.
    void sendFinished();
    // A line for the status bar about the run that just ended.
    void statusNote(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DescribePort(PanelState& state) const;

    Bench& m_bench;
    Messenger& m_messenger;
    // Children of the panel, which alone deletes them: they live exactly as long as it does,
    // and each shows centred on its window.
    PasswordDialog* m_passwordDlg;
    ProgramDialog* m_programDlg;
    WaitReadyDialog* m_waitReadyDlg;
    ResultBanner* m_banner;
    StatePanel* m_statePanel;
    AddressMapWidget* m_addressMap;
    std::function<void()> m_endSignal;
    QTimer* m_portWatch;
    std::unique_ptr<PanelState> m_shown;
    JobUnits m_jobUnits;  // of the bench's job, counted when it came and after each run  // what the panel shows, for the port watch to refresh
};

// What the panel keeps saying of the last run: "Programmed 138 records in 3 s", where a refusal
// happened and how much of the unit is written, or how else it ended.
QString LastRunText(const LastRun& run, bool uses24BitAddresses);
