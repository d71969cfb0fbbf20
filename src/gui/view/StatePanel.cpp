/*
 * Turns a snapshot of the send side (profile, port, firmware image, protect zone, job, last run
 * and pre-flight preview) into display texts, then shows them as rows of rich-text labels.
 * DescribeState fills one PanelTexts through a chain of Describe helpers, and Verdict comes last
 * because it reads the readiness that DescribeImage decided. StatePanel::Show keeps both the state
 * and its texts. Render then turns each row's lines into escaped, styled HTML, cutting long names
 * to the panel's current width. A width change re-renders from the kept texts without describing
 * the state again.
 */
#include "view/StatePanel.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "base/CountOf.h"
#include "convert/FindingsLine.h"
#include "protocol/Protocol.h"
#include "protocol/ImageFitsProfile.h"
#include "protocol/SendEnabled.h"
#include "protocol/TransferMachine.h"
#include "port/SerialPort.h"
#include "view/AddressMap.h"

namespace {

QString Hex(int32_t value, bool wide) { return QString::fromStdString(FormatAddress(value, wide)); }

// Gives "name first–last" with an en dash, each bound formatted by FormatAddress at the profile's
// address width.
QString Range(const char* name, int32_t first, int32_t last, bool wide)
{
    return QStringLiteral("%1 %2\u2013%3").arg(QLatin1String(name), Hex(first, wide), Hex(last, wide));
}

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// "2 to skip (INT range)", reasons in the order of their first record.
QString Skips(const TransferPlan& plan)
{
    // Reasons are collected across every record, with empty texts and repeats dropped, so records
    // giving A, A, B yield "(A; B)" in first-seen order.
    QStringList reasons;
    for (const PlannedRecord& r : plan.records) {
        const QString text = QString::fromLatin1(SkipReasonText(r.skip));
        if (!text.isEmpty() && !reasons.contains(text)) reasons << text;
    }
    // The count comes from plan.recordsSkipped, not from the records that carry a reason, so it
    // can exceed the reasons listed.
    QString s = QStringLiteral("%1 to skip").arg(plan.recordsSkipped);
    if (!reasons.isEmpty()) s += QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")));
    return s;
}

void DescribeProfile(const PanelState& s, PanelTexts& t)
{
    const ModelProfile& p = s.profile;
    const bool wide = p.Uses24BitAddresses();
    // Without a chosen file the remaining rows still describe the profile in use, which are the
    // built-in values.
    t.profileFile = s.profileFile.isEmpty() ? QStringLiteral("no profile chosen") : FileName(s.profileFile);
    t.model = p.MODEL.empty() ? QStringLiteral("no MODEL") : QString::fromLocal8Bit(p.MODEL.c_str());
    t.recordSize = QStringLiteral("%1-byte records").arg(p.RAWDATASIZE);
    t.addressWidth = wide ? QStringLiteral("24-bit addresses") : QStringLiteral("16-bit addresses");
    t.romRange = Range("ROM", p.ROMHEAD, p.ROMTAIL, wide);
    t.loaderRegion = Range("loader", p.IAPSTART, p.IAPEND, wide);
    t.intRange = Range("INT", p.INTSTART, p.INTEND, wide);
    t.baudRates = QStringLiteral("%1 baud command, %2 baud programming").arg(p.commandBaud).arg(p.programBaud);
    // A valid chosen profile leaves profileState empty, and Render adds the red line only when it
    // is not empty.
    if (s.profileFile.isEmpty())
        t.profileState = QStringLiteral("built-in values until a profile is chosen");
    else if (!p.valid)
        t.profileState = QStringLiteral("not valid: Open... and Send stay disabled");
    // Problems and warnings are listed only for a chosen file, so the built-in values never show
    // any, whatever the profile holds.
    if (s.profileFile.isEmpty()) return;
    for (const std::string& problem : p.problems)
        t.profileProblems << QString::fromLocal8Bit(problem.c_str());
    for (const std::string& warning : p.warnings)
        t.profileWarnings << QString::fromLocal8Bit(warning.c_str());
}

void DescribePort(const PanelState& s, PanelTexts& t)
{
    // With no port named, only t.port is set: portState stays empty and portUsable stays false, so
    // Render adds no coloured state line.
    if (s.profile.commPort == 0) {
        t.port = QStringLiteral("none: the profile names no port");
        return;
    }
    t.port = QStringLiteral("COM%1 \u2192 %2").arg(s.profile.commPort).arg(s.port.device);
    QStringList detail;
    if (!s.port.description.isEmpty()) detail << s.port.description;
    if (!s.port.serialNumber.isEmpty()) detail << QStringLiteral("serial number %1").arg(s.port.serialNumber);
    if (!s.port.byIdPath.isEmpty()) detail << FileName(s.port.byIdPath);
    t.portDetail = detail.join(QStringLiteral(", "));
    t.portUsable = s.port.access.state == PortAccess::Usable;
    // When the port is not usable, the reason the access check gave is shown in place of a state
    // word.
    t.portState = t.portUsable ? QStringLiteral("present, usable") : s.port.access.reason;
    // Only a missing port gets the pointer to where the port is chosen; a busy or otherwise
    // unusable one shows its reason alone.
    if (s.port.access.state == PortAccess::Missing)
        t.portState += QStringLiteral(" ") + SerialPort::WhereThePortIsChosen(s.profile.commPort);
}

void DescribeImage(const PanelState& s, PanelTexts& t)
{
    // A failed open takes priority over the image still in memory, matching hasImage being false
    // after a failed open.
    if (!s.failedFile.isEmpty())
        t.firmware = QStringLiteral("%1 did not open").arg(FileName(s.failedFile));
    else
        t.firmware = s.imageFile.isEmpty() ? QStringLiteral("no firmware opened") : FileName(s.imageFile);
    // Without an image, records, wireBytes and estimate stay empty, and Render's Join drops them
    // from the row.
    if (s.hasImage) {
        const TransferPlan& plan = s.plan;
        t.records = QStringLiteral("%1, %2").arg(
            QString::fromStdString(CountOf(plan.recordsSent, "record to send", "records to send")), Skips(plan));
        // Bytes past the last whole record are mentioned only when there are any.
        if (plan.trailingBytes > 0)
            t.records += QStringLiteral(", %1 after the last whole record")
                             .arg(QString::fromStdString(CountOf(plan.trailingBytes, "byte", "bytes")));
        t.wireBytes = QStringLiteral("%1 bytes out, %2 in").arg(plan.BytesOut()).arg(plan.BytesIn());
        t.estimate = QStringLiteral("about %1 at %2 baud").arg(FormatDuration(plan.seconds)).arg(s.profile.programBaud);
    }

    if (s.hasImage) {
        t.findingsLine = QString::fromStdString(FindingsLine(s.findings));
        t.findingsHold = HoldingFindingCount(s.findings) > 0;
    }

    // The same rule as Send's; the rest only says which part of it is missing.
    t.ready = SendEnabled(s.profile, s.imageReady) && !PortKeepsSendBack(s);
    if (t.ready) {
        t.readiness = QStringLiteral("ready to send");
        return;
    }
    QStringList why;
    if (!s.profile.valid) why << QStringLiteral("no valid profile");
    // The image reasons are tried in the same order as in Verdict: failed open, then no file, then
    // the open's message, then a generic check failure.
    if (!s.imageReady) {
        const QString quoted = s.firstMessage.isEmpty() ? QString() : QStringLiteral(": \"%1\"").arg(s.firstMessage);
        if (!s.failedFile.isEmpty())
            why << FileName(s.failedFile) + QStringLiteral(" did not open") + quoted;
        else if (s.imageFile.isEmpty())
            why << QStringLiteral("no firmware opened");
        else if (!s.firstMessage.isEmpty())
            why << QStringLiteral("\"%1\"").arg(s.firstMessage);
        else
            why << QStringLiteral("the image did not pass the checks");
    }
    // PortKeepsSendBack is true only for Busy or Missing, so any state that is not Busy must be
    // Missing here.
    if (PortKeepsSendBack(s))
        why << (s.port.access.state == PortAccess::Busy ? QStringLiteral("the port is held by another program")
                                                         : QStringLiteral("the port is missing"));
    t.readiness = QStringLiteral("not ready: ") + why.join(QStringLiteral("; "));
}

void DescribeZone(const PanelState& s, PanelTexts& t)
{
    const ModelProfile& p = s.profile;
    // A protectZone of 1 means on; any other value counts as off.
    if (s.protectZone == 1)
        t.protectZone = QStringLiteral("on: the loader region is not sent");
    else if (!ProtectZoneDecidesLoader(p))
        t.protectZone = QStringLiteral("off, but the profile keeps the loader region from being sent");
    else {
        // Only here, with protection off and the zone deciding the loader, is protectWarning set,
        // and that makes Render put a loud line above the verdict.
        t.protectZone = QStringLiteral("off: the loader region is sent");
        // For 128-byte records a fixed text names the region; any other record size shows the
        // profile's loader range.
        const QString where = p.RAWDATASIZE == 128 ? QStringLiteral("pages 251\u2013253")
                                                        : Range("loader", p.IAPSTART, p.IAPEND, p.Uses24BitAddresses());
        t.protectWarning = QStringLiteral("Protect is off: Send also writes the loader region (%1). "
                                          "Protect > Enable (Ctrl+L) keeps it out again.")
                               .arg(where);
    }
}

// Empty parts are dropped before joining, so Join({"a", "", "c"}) gives "a · c" with no doubled or
// trailing separator.
QString Join(std::initializer_list<QString> parts, const QString& separator = QStringLiteral(" \u00b7 "))
{
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) kept << p;
    }
    return kept.join(separator);
}

// Every styling helper escapes its text before wrapping it, so a file name or message containing <
// or & shows as written and adds no markup.
QString Line(const QString& text) { return text.toHtmlEscaped(); }
// Taken as read, though likely not meant so: neither good nor bad.
QString Warn(const QString& text)
{
    return QStringLiteral("<span style=\"color:#8a5a00\">%1</span>").arg(text.toHtmlEscaped());
}
// What changes more than the operator may expect: dark text on amber, with a warning sign, so
// it stands out without its colour alone.
QString Alarm(const QString& text)
{
    return QStringLiteral("<span style=\"background-color:#f2b12c;color:#000000\">&#9888; %1</span>")
        .arg(text.toHtmlEscaped());
}
QString Flag(const QString& text, bool good)
{
    return QStringLiteral("<span style=\"color:%1\">%2</span>")
        .arg(good ? QStringLiteral("#1b6e20") : QStringLiteral("#a0161c"), text.toHtmlEscaped());
}

}  // namespace

QString FormatDuration(double seconds)
{
    // Negative input is clamped to zero and the rest is rounded to the nearest second before the
    // unit is picked.
    const auto total = static_cast<int64_t>(std::llround(std::max(seconds, 0.0)));
    if (total < 60) return QStringLiteral("%1 s").arg(total);
    // Seconds are zero-padded to two digits: 125 gives "2 min 05 s".
    if (total < 3600) return QStringLiteral("%1 min %2 s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    // At an hour or more, seconds are dropped: 3725 gives 3725 / 3600 = 1 hour and 3725 / 60 % 60
    // = 2, so "1 h 02 min".
    return QStringLiteral("%1 h %2 min").arg(total / 3600).arg(total / 60 % 60, 2, 10, QLatin1Char('0'));
}

bool PortKeepsSendBack(const PanelState& s)
{
    const PortAccess port = s.port.access.state;
    // An invalid profile, or one naming no port, never counts as held back by the port, so the
    // profile's own reason is reported instead.
    return s.profile.valid && s.profile.commPort != 0 && (port == PortAccess::Missing || port == PortAccess::Busy);
}

// The remedy for a pre-flight refusal that names no file of the operator's: an image on disk
// that differs from the one converted, an image whose records do not fit the profile now
// chosen, or a work folder that cannot take the receive log.
static QString RemedyFor(PreFlightRefusal refusal)
{
    // ImageChanged and ImageUnreadable share one remedy; any refusal not listed, such as a
    // held-back finding or a cancelled question, falls to the default.
    switch (refusal) {
    case PreFlightRefusal::ImageChanged:
    case PreFlightRefusal::ImageUnreadable: return QStringLiteral("open the firmware again (Ctrl+O)");
    case PreFlightRefusal::ImageMismatch:
        return QStringLiteral("open the firmware again, or choose the profile made for it (Ctrl+M)");
    case PreFlightRefusal::ReceiveLogRefused:
        return QStringLiteral("make the work folder writable, or remove what stands in the way");
    default: return QStringLiteral("use the firmware and profile made for each other");
    }
}

static QString Verdict(const PanelState& s, const PanelTexts& t)
{
    const PreFlightPreview& pre = s.preflight;
    // The device the pre-flight names is preferred; when it names none, the device found for the
    // profile's port is used.
    const QString device = pre.device.empty() ? s.port.device : QFile::decodeName(pre.device.c_str());
    const QString port = QStringLiteral("COM%1 (%2)").arg(s.profile.commPort).arg(device);
    // The panel's own readiness and the pre-flight's success are both required before the line
    // says Ready.
    if (t.ready && pre.outcome == RunOutcome::Succeeded) {
        // With no port named, "COM0" would mean nothing, so the device alone is shown.
        const QString where = s.profile.commPort == 0 ? device : port;
        const QString records = QString::fromStdString(CountOf(s.plan.recordsSent, "record", "records"));
        // When the pre-flight will ask about the firmware check first, the Ready line says so
        // before the write.
        if (pre.asksFirst)
            return QStringLiteral("Ready: Send asks about the firmware check first, then writes %1 to %2, about %3")
                .arg(records, where, FormatDuration(s.plan.seconds));
        return QStringLiteral("Ready: Send writes %1 to %2, about %3").arg(records, where, FormatDuration(s.plan.seconds));
    }
    // The first thing in the way, in the order the pre-flight meets them, in the operator's words.
    const QString said = QString::fromStdString(pre.message);
    QString reason, remedy;
    // The branches follow the order the pre-flight meets obstacles, and only the first one that
    // applies is reported.
    if (s.profileFile.isEmpty()) {
        reason = QStringLiteral("no profile chosen");
        remedy = QStringLiteral("choose the UPS's profile with MCU > Choose MCU Module (Ctrl+M)");
    } else if (!s.profile.valid || pre.outcome == RunOutcome::ProfileRefused) {
        // The profile's first listed problem is preferred over the pre-flight message; when
        // neither exists the bare reason is used.
        const QString why = !s.profile.problems.empty() ? QString::fromStdString(s.profile.problems.front()) : said;
        reason = why.isEmpty() ? QStringLiteral("the profile is not valid")
                               : QStringLiteral("the profile is not valid (%1)").arg(why);
        remedy = QStringLiteral("correct it, then choose it again (Ctrl+M)");
    } else if (!s.failedFile.isEmpty()) {
        reason = QStringLiteral("%1 did not open").arg(FileName(s.failedFile));
        if (!s.firstMessage.isEmpty()) reason += QStringLiteral(": \"%1\"").arg(s.firstMessage);
        remedy = QStringLiteral("open a firmware file that fits this profile (Ctrl+O)");
    } else if (s.imageFile.isEmpty()) {
        reason = QStringLiteral("no firmware opened");
        remedy = QStringLiteral("open the firmware with File > Open... (Ctrl+O)");
    } else if (!s.imageReady) {
        reason = s.firstMessage.isEmpty() ? QStringLiteral("the image did not pass the checks")
                                          : QStringLiteral("\"%1\"").arg(s.firstMessage);
        remedy = QStringLiteral("use the firmware and profile made for each other");
    } else if (pre.outcome == RunOutcome::ImageRefused || pre.outcome == RunOutcome::FirmwareRefused ||
               pre.outcome == RunOutcome::Cancelled) {
        // For image, firmware or cancelled outcomes the reason is the pre-flight message quoted as
        // it stands.
        reason = QStringLiteral("\"%1\"").arg(said);
        // The why of a receive log or a finding; the image refusals' remedy follows here in the
        // window's own words.
        const bool why = pre.refusal == PreFlightRefusal::ReceiveLogRefused ||
            pre.refusal == PreFlightRefusal::FindingsHoldBack || pre.refusal == PreFlightRefusal::CancelledAtQuestion;
        // Only these three refusals carry a detail worth adding in brackets; for the image
        // refusals the detail is left out, and RemedyFor says what to do instead.
        if (why && !pre.detail.empty()) reason += QStringLiteral(" (%1)").arg(QString::fromStdString(pre.detail));
        remedy = RemedyFor(pre.refusal);
    } else if (PortKeepsSendBack(s) || pre.outcome == RunOutcome::PortFailed) {
        const bool held = s.port.access.state == PortAccess::Busy;
        const bool missing = s.port.access.state == PortAccess::Missing;
        if (held)
            reason = QStringLiteral("%1 is held by another program").arg(port);
        else if (missing)
            reason = QStringLiteral("%1 is missing").arg(port);
        else
            reason = said.isEmpty() ? QStringLiteral("%1 cannot be used").arg(port) : said;
        // The remedy follows the port state: a busy port asks to close the other program; a
        // missing port names the variable when one can override the device, else points to MCU >
        // Ports; any other failure points to Ports for rights.
        const QString variable = SerialPort::OverridingVariable(s.profile.commPort);
        remedy = held      ? QStringLiteral("close that program (MCU > Ports... names it)")
            : !missing   ? QStringLiteral("see MCU > Ports... for the device and its rights")
            : variable.isEmpty() ? QStringLiteral("plug in the adapter, or choose its device in MCU > Ports...")
                                 : QStringLiteral("plug in the adapter, or correct %1").arg(variable);
    } else {
        // A fallback for a refusal none of the branches above explains.
        reason = said.isEmpty() ? QStringLiteral("Send is not possible now") : said;
        remedy = QStringLiteral("see the rows below");
    }
    return QStringLiteral("Cannot send: %1 \u2014 %2").arg(reason, remedy);
}

namespace {

void DescribeJob(const PanelState& state, PanelTexts& t)
{
    const RunJob& job = state.job;
    // Without a job the job texts stay empty, and Render then hides the Job row and its caption.
    if (!job.Set()) return;
    t.job = QStringLiteral("%1 %2, id %3, %4")
                .arg(QString::fromStdString(job.name), QString::fromStdString(job.revision),
                     QString::fromStdString(job.id),
                     job.signer.empty() ? QStringLiteral("not signed")
                                        : QStringLiteral("signed by key %1").arg(QString::fromStdString(job.signer)));
    const JobUnits& units = state.jobUnits;
    t.jobUnits = QStringLiteral("%1 passed, %2 failed").arg(units.passed).arg(units.failed);
    // The remaining count appears only when both the tally and the job give one, e.g. "3 passed, 1
    // failed, 6 of 10 remaining".
    if (units.remaining && job.quantity)
        t.jobUnits += QStringLiteral(", %1 of %2 remaining").arg(*units.remaining).arg(*job.quantity);
    // Zero remaining units marks the job done, and Render then shows the units line in the bad
    // colour.
    t.jobDone = units.remaining && *units.remaining == 0;
}

}  // namespace

PanelTexts DescribeState(const PanelState& state)
{
    // Verdict must run after the Describe helpers, since it reads t.ready as set by DescribeImage.
    PanelTexts t;
    DescribeJob(state, t);
    DescribeProfile(state, t);
    DescribePort(state, t);
    DescribeImage(state, t);
    DescribeZone(state, t);
    t.lastRun = state.lastRun;
    t.lastRunSucceeded = state.lastRunSucceeded;
    t.verdict = Verdict(state, t);
    return t;
}

StatePanel::StatePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statePanel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The panel fills its background with the palette's Base colour, so it stands out as a card
    // against the window.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Only the value column stretches; captions keep their natural width.
    grid->setColumnStretch(1, 1);
    // The verdict spans the panel's width, above the rows it sums up.
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("verdict"));
    m_verdict->setTextFormat(Qt::RichText);
    m_verdict->setWordWrap(true);
    // Read, not edited: the mouse may select it for copying, but it takes no text cursor.
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The verdict takes row 0 across both columns; m_rows then points at the next free row for
    // AddRow.
    grid->addWidget(m_verdict, m_rows++, 0, 1, 2);
    // The job first: the operator compares its name, revision and id with the release paper.
    m_job = AddRow(QStringLiteral("Job"), "jobRow");
    // AddRow has already advanced m_rows, so the caption just added sits at m_rows - 1 in column
    // 0; it is kept so Render can show or hide it with its value.
    m_jobHead = static_cast<QLabel*>(grid->itemAtPosition(m_rows - 1, 0)->widget());
    m_jobHead->hide();
    m_job->hide();
    m_profile = AddRow(QStringLiteral("Profile"), "profileRow");
    m_port = AddRow(QStringLiteral("Port"), "portRow");
    m_image = AddRow(QStringLiteral("Image"), "imageRow");
    // Every finding, with its line and address, in a list of its own rather than in the panel.
    m_findingsButton = new QPushButton(QStringLiteral("Findings\u2026"), this);
    m_findingsButton->setObjectName(QStringLiteral("findingsButton"));
    m_findingsButton->setToolTip(QStringLiteral("List every finding of the firmware check, with its line and address"));
    m_findingsButton->hide();
    connect(m_findingsButton, &QPushButton::clicked, this, &StatePanel::findingsAsked);
    // The Findings button takes a row of its own in the value column, directly under the Image
    // row.
    grid->addWidget(m_findingsButton, m_rows++, 1, Qt::AlignLeft);
    m_zone = AddRow(QStringLiteral("Protect"), "zoneRow");
    m_lastRun = AddRow(QStringLiteral("Last run"), "lastRunRow");
    // The Last run caption is fetched the same way as the Job caption, and both stay hidden until
    // Render has something to show.
    m_lastRunHead = static_cast<QLabel*>(static_cast<QGridLayout*>(layout())->itemAtPosition(m_rows - 1, 0)->widget());
    m_lastRunHead->hide();
    m_lastRun->hide();
}

QLabel* StatePanel::AddRow(const QString& caption, const char* name)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // Rows are numbered in call order, so the order of AddRow calls in the constructor is the
    // order on screen.
    const int row = m_rows++;
    auto* head = new QLabel(QStringLiteral("<b>%1</b>").arg(caption), this);
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(name));
    value->setTextFormat(Qt::RichText);
    value->setWordWrap(true);
    // Tab reaches every row; its text can then be selected and copied from the keyboard.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Strong focus lets Tab stop at each value label, which the keyboard selection flag needs.
    value->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(head, row, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    return value;
}

void StatePanel::Show(const PanelState& state)
{
    // The state is kept because ShortNames looks up the names to cut in it on every later render.
    m_state = state;
    m_texts = DescribeState(state);
    Render();
}

void StatePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width change re-renders, because eliding depends on the width alone; a height change
    // leaves every row as it was.
    if (event->size().width() != event->oldSize().width()) Render();
}

// A name too wide for the panel (a MODEL, a file, a device path) is cut in its middle; the
// row's tooltip holds its whole text.
QString StatePanel::ShortNames(const QString& text, bool& cut) const
{
    const QFontMetrics metrics(font());
    // Room is two thirds of the width left after 120 pixels, but never below 160: a width of 600
    // gives 320, and a width of 300 gives 160.
    const int room = std::max(160, (width() - 120) * 2 / 3);
    QString shown = text;
    const QStringList names{FileName(m_state.profileFile), QString::fromLocal8Bit(m_state.profile.MODEL.c_str()),
                            FileName(m_state.imageFile), FileName(m_state.failedFile), m_state.port.device,
                            m_state.port.description, FileName(m_state.port.byIdPath)};
    for (const QString& name : names) {
        // A name is cut only if it is not empty, is wider than the room and actually appears in
        // this text.
        if (name.isEmpty() || metrics.horizontalAdvance(name) <= room || !shown.contains(name)) continue;
        // Every occurrence of the name in the text is replaced by its middle-elided form.
        shown.replace(name, metrics.elidedText(name, Qt::ElideMiddle, room));
        // cut is only ever set, never cleared, so the caller starts it at false and it collects
        // the result across all of a label's lines.
        cut = true;
    }
    return shown;
}

void StatePanel::Render()
{
    const PanelTexts& t = m_texts;
    // Each row's lines, plain, with their style; escaped and styled once their names fit.
    enum Style { Plain, Good, Bad, Warning, Loud };
    using Lines = std::vector<std::pair<QString, Style>>;
    // Each line is elided first and escaped and styled after, while the uncut text is collected
    // for the tooltip.
    auto show = [this](QLabel* label, const Lines& lines, const char* wrap) {
        bool cut = false;
        QStringList html, whole;
        for (const auto& [text, style] : lines) {
            const QString shown = ShortNames(text, cut);
            whole << text;
            switch (style) {
            case Plain: html << Line(shown); break;
            case Good: html << Flag(shown, true); break;
            case Bad: html << Flag(shown, false); break;
            case Warning: html << Warn(shown); break;
            case Loud: html << Alarm(shown); break;
            }
        }
        // The wrap format places the joined lines in the label, in bold for the verdict and as
        // they are for the other rows.
        label->setText(QString::fromLatin1(wrap).arg(html.join(QStringLiteral("<br>"))));
        // The tooltip carries the whole texts only when something was cut, and it is cleared
        // otherwise so a stale one does not linger.
        label->setToolTip(cut ? whole.join(QLatin1Char('\n')) : QString());
    };

    // The protect warning, when set, goes above the verdict in the loud style.
    if (t.protectWarning.isEmpty())
        show(m_verdict, {{t.verdict, t.ready ? Good : Bad}}, "<b>%1</b>");
    else
        show(m_verdict, {{t.protectWarning, Loud}, {t.verdict, t.ready ? Good : Bad}}, "<b>%1</b>");

    // Clearing rather than showing keeps an old job's text from returning when the row is shown
    // again.
    if (t.job.isEmpty())
        m_job->clear();
    else
        show(m_job, {{t.job, Plain}, {t.jobUnits, t.jobDone ? Bad : Plain}}, "%1");
    m_jobHead->setVisible(!t.job.isEmpty());
    m_job->setVisible(!t.job.isEmpty());

    Lines profile{{Join({t.profileFile, t.model}), Plain},
                  {Join({Join({t.recordSize, t.addressWidth}, QStringLiteral(", ")), t.baudRates}), Plain},
                  {Join({t.romRange, t.loaderRegion, t.intRange}), Plain}};
    // The profile row always has three lines, then the red state line, the problems and the amber
    // warnings, in that order.
    if (!t.profileState.isEmpty()) profile.emplace_back(t.profileState, Bad);
    for (const QString& problem : t.profileProblems)
        profile.emplace_back(problem, Bad);
    for (const QString& warning : t.profileWarnings)
        profile.emplace_back(QStringLiteral("warning: ") + warning, Warning);
    show(m_profile, profile, "%1");

    Lines port{{t.port, Plain}};
    if (!t.portDetail.isEmpty()) port.emplace_back(t.portDetail, Plain);
    // The port state is green only when the port is usable; with no port named it is empty and
    // left out.
    if (!t.portState.isEmpty()) port.emplace_back(t.portState, t.portUsable ? Good : Bad);
    show(m_port, port, "%1");

    Lines image{{Join({t.firmware, t.records}), Plain}};
    if (!t.wireBytes.isEmpty()) image.emplace_back(Join({t.wireBytes, t.estimate}), Plain);
    // Readiness always appears, so the Image row states whether Send can go even when there is no
    // image.
    image.emplace_back(t.readiness, t.ready ? Good : Bad);
    // Findings that hold Send back are shown red; the others are shown amber.
    if (!t.findingsLine.isEmpty()) image.emplace_back(t.findingsLine, t.findingsHold ? Bad : Warning);
    show(m_image, image, "%1");
    // The button is visible exactly when there is a findings line, and that line exists only while
    // there is an image.
    m_findingsButton->setVisible(!t.findingsLine.isEmpty());

    show(m_zone, {{t.protectZone, Plain}}, "%1");

    // The Last run row shows only while the view has a note from the last run, and its colour
    // follows whether that run succeeded.
    if (t.lastRun.isEmpty())
        m_lastRun->clear();
    else
        show(m_lastRun, {{t.lastRun, t.lastRunSucceeded ? Good : Bad}}, "%1");
    m_lastRunHead->setVisible(!t.lastRun.isEmpty());
    m_lastRun->setVisible(!t.lastRun.isEmpty());
}
