/*
 * Turns the last run into one of four results and a two-line banner. ResultOf picks Passed,
 * Failed, Incomplete or NotChanged from the outcome and from whether any record went out.
 * DescribeResult writes a headline and a next step for that result. ResultBanner shows both beside
 * an icon on a coloured background. Show with no run hides the banner and forgets the result;
 * otherwise everything is worked out again from the run it is given.
 */
#include "view/ResultBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "base/CountOf.h"

namespace {

// A run counts as having touched the unit once a record was accepted or any frame went out.
bool RecordsWentOut(const LastRun& run) { return run.figures.Accepted() > 0 || run.figures.Frames() > 0; }

// Of the records Send writes: those the plan keeps off the wire are no part of the unit's count.
int32_t RecordsToWrite(const LastRun& run)
{
    // The plan's recordsSent leaves out records the plan keeps off the wire; only an empty plan
    // falls back to the run's total.
    return run.plan.records.empty() ? run.figures.RecordsTotal() : run.plan.recordsSent;
}

QString Quoted(const std::string& message)
{
    // An empty message adds nothing; otherwise it follows a space, in curly quotes.
    return message.empty() ? QString() : QStringLiteral(" (\u201c%1\u201d)").arg(QString::fromStdString(message));
}

// Why nothing was written, in a few words, from the run's typed outcome.
QString WhyNotChanged(RunOutcome outcome)
{
    // Succeeded and any outcome not listed fall through to the general text below. DescribeResult
    // never asks for Succeeded, since that is always Passed.
    switch (outcome) {
    case RunOutcome::Silent: return QStringLiteral("the UPS did not answer");
    case RunOutcome::NotReady: return QStringLiteral("the UPS's loader was not ready");
    case RunOutcome::PortFailed: return QStringLiteral("the serial port could not be used");
    case RunOutcome::ImageRefused: return QStringLiteral("the image was refused before the flash command");
    case RunOutcome::FirmwareRefused: return QStringLiteral("the firmware file could not be read or was refused");
    case RunOutcome::LogFailed: return QStringLiteral("the receive log could not be written");
    case RunOutcome::ProfileRefused: return QStringLiteral("the profile was refused");
    case RunOutcome::FolderBusy: return QStringLiteral("another run holds the work folder");
    case RunOutcome::QuantityReached: return QStringLiteral("the job's quantity is reached");
    case RunOutcome::Cancelled: return QStringLiteral("the run was cancelled");
    case RunOutcome::Stopped: return QStringLiteral("the run was stopped before the first record");
    case RunOutcome::Refused: return QStringLiteral("the UPS refused the first record");
    case RunOutcome::Succeeded: break;
    }
    return QStringLiteral("the run ended before the first record");
}

QString NextWhenNotChanged(RunOutcome outcome)
{
    // Outcomes with the same remedy share one text. The rest, Cancelled, Stopped and Refused among
    // them, get the plain advice to press Send.
    switch (outcome) {
    case RunOutcome::Silent:
    case RunOutcome::NotReady:
        return QStringLiteral("Next: check the cable and the adapter, the UPS's power and how its loader is "
                              "started, then press Send (Ctrl+U) again.");
    case RunOutcome::PortFailed:
        return QStringLiteral("Next: plug in the adapter or free the port (MCU > Ports... shows it), then press "
                              "Send (Ctrl+U) again.");
    case RunOutcome::ImageRefused:
    case RunOutcome::FirmwareRefused:
        return QStringLiteral("Next: open the firmware again with File > Open... (Ctrl+O), then press Send.");
    case RunOutcome::ProfileRefused:
        return QStringLiteral("Next: choose the profile made for this UPS with MCU > Choose MCU Module (Ctrl+M).");
    case RunOutcome::FolderBusy:
        return QStringLiteral("Next: let the other run end, then press Send (Ctrl+U) again.");
    case RunOutcome::QuantityReached:
        return QStringLiteral("Next: every unit of this job is programmed; open the next job with File > Open Job...");
    default: return QStringLiteral("Next: press Send (Ctrl+U) when the UPS is ready to be programmed.");
    }
}

}  // namespace

RunResult ResultOf(const LastRun& run)
{
    // The checks run in order. Success wins first. A run that sent nothing is then NotChanged
    // whatever its outcome. Of runs that sent something, only Stopped is Incomplete, and any other
    // outcome is Failed.
    if (run.outcome == RunOutcome::Succeeded) return RunResult::Passed;
    if (!RecordsWentOut(run)) return RunResult::NotChanged;
    return run.outcome == RunOutcome::Stopped ? RunResult::Incomplete : RunResult::Failed;
}

BannerTexts DescribeResult(const LastRun& run)
{
    const RunFigures& f = run.figures;
    // With 12 records accepted of a plan sending 40, this reads "12 of 40 records written", used
    // by Failed and Incomplete.
    const QString written = QStringLiteral("%1 of %2 records written").arg(f.Accepted()).arg(RecordsToWrite(run));
    const QString again = QStringLiteral("Next: program it again before use: check the cable and the adapter, "
                                         "then press Send (Ctrl+U).");
    switch (ResultOf(run)) {
    case RunResult::Passed:
        return {QStringLiteral("Passed: the UPS is programmed (%1)")
                    .arg(QString::fromStdString(CountOf(f.Accepted(), "record", "records"))),
                QStringLiteral("Next: connect the next UPS and press Send (Ctrl+U), or open other firmware "
                               "(Ctrl+O).")};
    case RunResult::Failed:
        // Failed and Incomplete share the same next step.
        return {QStringLiteral("Failed: the UPS is incomplete, %1%2").arg(written, Quoted(run.message)), again};
    case RunResult::Incomplete:
        return {QStringLiteral("Incomplete: stopped, the UPS holds part of the firmware (%1)").arg(written), again};
    case RunResult::NotChanged:
        return {QStringLiteral("Not changed: %1%2").arg(WhyNotChanged(run.outcome), Quoted(run.message)),
                NextWhenNotChanged(run.outcome)};
    }
    // Reached only by a value outside the four results.
    return {};
}

ResultBanner::ResultBanner(QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_headline(new QLabel(this)), m_next(new QLabel(this))
{
    setObjectName(QStringLiteral("resultBanner"));
    setAutoFillBackground(true);
    m_icon->setObjectName(QStringLiteral("resultIcon"));
    m_headline->setObjectName(QStringLiteral("resultHeadline"));
    m_next->setObjectName(QStringLiteral("resultNext"));
    // Both text lines wrap and can be selected with the mouse for copying.
    for (QLabel* label : {m_headline, m_next}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QFont bold = m_headline->font();
    bold.setBold(true);
    // The headline is bold and a fifth larger than the label's own font.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_headline->setFont(bold);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_headline);
    lines->addWidget(m_next);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addLayout(lines, 1);
    // The banner stays hidden until Show is given a run.
    hide();
}

QString ResultBanner::Headline() const { return m_headline->text(); }

QString ResultBanner::NextStep() const { return m_next->text(); }

void ResultBanner::Show(const std::optional<LastRun>& run)
{
    // No run clears the kept result as well as hiding the banner.
    if (!run) {
        m_result.reset();
        hide();
        return;
    }
    m_result = ResultOf(*run);
    const BannerTexts texts = DescribeResult(*run);
    m_headline->setText(texts.headline);
    m_next->setText(texts.next);
    // Each result has its own icon and words; the colours differ in lightness too, so they
    // tell apart without telling red from green.
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    QColor back;
    switch (*m_result) {
    case RunResult::Passed:
        icon = QStyle::SP_DialogApplyButton;
        back = QColor(0x1b, 0x6e, 0x20);
        break;
    case RunResult::Failed:
        icon = QStyle::SP_MessageBoxCritical;
        back = QColor(0x8e, 0x10, 0x16);
        break;
    case RunResult::Incomplete:
        icon = QStyle::SP_MessageBoxWarning;
        back = QColor(0xf2, 0xb1, 0x2c);
        break;
    case RunResult::NotChanged:
        icon = QStyle::SP_MessageBoxInformation;
        back = QColor(0xdd, 0xe3, 0xea);
        break;
    }
    // Text colour follows the background's lightness. Green 0x1b6e20 has lightness (110 + 27) / 2
    // = 68 and the red 79, so both get white text. Amber 0xf2b12c has (242 + 44) / 2 = 143 and the
    // grey-blue 227, so both get black.
    const bool darkBack = back.lightness() < 128;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, darkBack ? Qt::white : Qt::black);
    setPalette(pal);
    // The style's standard icon for the result, at 32 by 32 pixels, sits to the left of the text.
    m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(32, 32));
    show();
}
