#pragma once
// The state panel in the send panel: what a Send would do, at a glance. The profile and its
// ranges, the port it names and whether that port can be used, the image with its records,
// bytes and line time, whether it is ready and why not, and the protect zone.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "convert/FirmwareCheck.h"
#include "engine/JobTally.h"
#include "engine/RunSession.h"
#include "port/PortInventory.h"
#include "profile/ModelProfile.h"
#include "protocol/TransferPlan.h"

class QLabel;
class QPushButton;

// Everything the panel and the map show, gathered at one moment.
struct PanelState {
    ModelProfile profile;
    QString profileFile;     // the last profile chosen or dropped; empty: built-in values
    QString imageFile;       // the firmware file the image in memory was converted from
    QString failedFile;      // the last open, when it failed; empty when it succeeded
    QString firstMessage;    // the first message the last open showed, if any
    bool imageReady = false;
    int protectZone = 1;
    // The image of the last conversion is at hand, and no open has failed since: after a
    // failed open its figures would describe an image that cannot be sent.
    bool hasImage = false;
    TransferPlan plan;       // of those bytes, with this profile and protect zone
    // The firmware check's findings in the conversion of those bytes.
    std::vector<FirmwareFinding> findings;
    SerialPortEntry port;    // the device behind profile.commPort; empty device when none
    // What the last run left in the device when the operator cannot see it otherwise (a Stop
    // shows no message); empty when there is nothing to say.
    QString lastRun;
    bool lastRunSucceeded = false;
    // What the run session's pre-flight would decide about a Send now.
    PreFlightPreview preflight;
    // The production job what is loaded came from (none: a pair chosen by hand), and its units
    // as the run log counts them.
    RunJob job;
    JobUnits jobUnits;
};

// One text for each value of the panel.
struct PanelTexts {
    QString profileFile, model, recordSize, addressWidth, romRange, loaderRegion, intRange, baudRates,
        profileState;
    // Why the chosen profile is not valid, and what its load took though the file likely
    // meant otherwise.
    QStringList profileProblems, profileWarnings;
    QString port, portDetail, portState;
    QString firmware, records, wireBytes, estimate, readiness;
    // The firmware check's findings of the image (the profile's own are above) in one line
    // that says whether Send may go ahead; Findings... lists them all.
    QString findingsLine;
    bool findingsHold = false;
    QString protectZone;
    // While the loader region will be sent: said on the top line, in a warning colour.
    QString protectWarning;
    QString lastRun;
    bool lastRunSucceeded = false;
    // The job: its name, revision, id and signer; its passed, failed and remaining units. Empty
    // without a job.
    QString job, jobUnits;
    bool jobDone = false;  // its quantity is reached
    // The panel's first line: what Send does now, or why it cannot and what to do about it.
    QString verdict;
    bool portUsable = false;
    bool ready = false;
};

PanelTexts DescribeState(const PanelState& state);

// The port the profile names is shown missing or held by another program: a Send would only
// fail, so it waits until the port is there and free.
bool PortKeepsSendBack(const PanelState& state);

// "12 s", "3 min 05 s", "1 h 02 min": a line time, rounded to the second.
QString FormatDuration(double seconds);

class StatePanel : public QWidget {
    Q_OBJECT
public:
    explicit StatePanel(QWidget* parent = nullptr);
    void Show(const PanelState& state);
    const PanelTexts& Texts() const { return m_texts; }
    // Opens the list of every finding; shown while there are findings.
    QPushButton* FindingsButton() const { return m_findingsButton; }

signals:
    void findingsAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* AddRow(const QString& caption, const char* name);
    void Render();
    QString ShortNames(const QString& text, bool& cut) const;

    PanelState m_state;
    PanelTexts m_texts;
    int m_rows = 0;
    QLabel* m_verdict;
    QLabel* m_jobHead;
    QLabel* m_job;
    QLabel* m_profile;
    QLabel* m_port;
    QLabel* m_image;
    QPushButton* m_findingsButton;
    QLabel* m_zone;
    QLabel* m_lastRunHead;
    QLabel* m_lastRun;
};
