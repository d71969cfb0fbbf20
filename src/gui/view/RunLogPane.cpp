/*
 * Writes a time-stamped log of each Send, fed by the bench's run session, which calls the On...
 * observer methods. Each event first calls Current(), which opens a new Run on the first event
 * after a run has ended. Add then appends the line both to that Run and to the text view.
 * OnAccept, OnRetry and OnSkip move m_nextRecord, so OnFrameOut can name the record and flash
 * address a frame carries. OnRunEnd closes the run, and Copy and Save both output Text(), the kept
 * runs oldest first.
 */
#include "view/RunLogPane.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>
#include <utility>

#include "base/AtomicFileWriter.h"
#include "base/CountOf.h"
#include "engine/Bench.h"
#include "view/AddressMap.h"

namespace {

// Bytes of an answer or command as they came: printable characters as they are, CR and LF
// by their escapes, anything else in hex. An echo of a whole record shows its first bytes.
QString Bytes(const std::vector<uint8_t>& bytes)
{
    // Only the first 16 bytes are written out. A 20-byte frame shows 16 bytes followed by "... (20
    // bytes)".
    constexpr std::size_t kShown = 16;
    QString text;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        const uint8_t b = bytes[i];
        // A backslash goes to hex, so an escape in the text is never ambiguous: 0x5C prints as
        // \x5C and 0x0D as \r. toUpper also turns the "x" into "X", so replace restores it, giving
        // \x0A rather than \X0A.
        if (b == '\r')
            text += QStringLiteral("\\r");
        else if (b == '\n')
            text += QStringLiteral("\\n");
        else if (b >= 0x20 && b < 0x7F && b != '\\')
            text += QLatin1Char(static_cast<char>(b));
        else
            text += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("\\X"), QLatin1String("\\x"));
    }
    // The count given is the whole size, not the number of bytes shown.
    if (bytes.size() > kShown) text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return QStringLiteral("\"%1\"").arg(text);
}

// Any icon other than Error and Information is written as "warning".
const char* IconWord(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error:
        return "error";
    case MsgIcon::Information:
        return "information";
    default:
        return "warning";
    }
}

}  // namespace

RunLogPane::RunLogPane(Bench& bench, QWidget* parent)
    : QWidget(parent),
      m_bench(bench),
      m_view(new QPlainTextEdit(this)),
      m_copy(new QPushButton(tr("&Copy"), this)),
      m_save(new QPushButton(tr("Sa&ve..."), this)),
      m_note(new QLabel(this)),
      m_chooseSavePath([](QWidget* parent) {
          // The default chooser opens a save dialog with a suggested file name. Tests replace it
          // through SetSaveChooser.
          return QFileDialog::getSaveFileName(parent, tr("Save run log"), QStringLiteral("zorvan-run-log.txt"),
                                              tr("Text files (*.txt);;All files (*)"));
      })
{
    setObjectName(QStringLiteral("runLog"));
    m_view->setObjectName(QStringLiteral("runLogText"));
    m_view->setReadOnly(true);
    // With no wrapping and a fixed-width font, hex bytes and addresses stay in columns.
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setPlaceholderText(tr("Each Send of this session is logged here: the flash command, the device's answers, "
                                  "every refusal and the end."));
    m_copy->setObjectName(QStringLiteral("runLogCopy"));
    m_save->setObjectName(QStringLiteral("runLogSave"));
    m_note->setObjectName(QStringLiteral("runLogNote"));
    m_copy->setAutoDefault(false);
    m_save->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &RunLogPane::Copy);
    connect(m_save, &QPushButton::clicked, this, &RunLogPane::Save);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_note, 1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // The pane registers only after its widgets exist, because every event writes to m_view. The
    // destructor unregisters it, so the session never calls a destroyed pane.
    m_bench.Session().AddObserver(this);
}

RunLogPane::~RunLogPane() { m_bench.Session().RemoveObserver(this); }

QString RunLogPane::Note() const { return m_note->text(); }

// Each run's lines are joined and followed by one newline, so runs follow each other line by line.
// With no runs the text is empty.
QString RunLogPane::Text() const
{
    QString text;
    for (const Run& run : m_runs) {
        text += run.lines.join(QLatin1Char('\n'));
        text += QLatin1Char('\n');
    }
    return text;
}

// The run is opened lazily, by whichever event comes first. The phase is reset to Handshake so
// that the first answers read as "Ready answer". The record addresses are copied from the plan as
// it stands at this moment.
RunLogPane::Run& RunLogPane::Current()
{
    if (!m_inRun) {
        m_inRun = true;
        ++m_runNumber;
        m_phase = RunPhase::Handshake;
        m_nextRecord = 0;
        // The plan names the address of every record the run handles, by the transfer's rules.
        m_address.clear();
        for (const PlannedRecord& r : m_bench.Plan().records)
            m_address[r.index] = r.address;
        m_wideAddresses = m_bench.Profile().Uses24BitAddresses();
        // When 20 runs are already kept, the oldest is dropped and the view is redrawn before the
        // new run is added. The new header then follows the rebuilt text, and the note reads "20
        // runs kept".
        if (m_runs.size() >= static_cast<std::size_t>(kKeptRuns)) {
            m_runs.pop_front();
            Rebuild();
        }
        m_runs.push_back(Run{});
        Add(QStringLiteral("Run %1 on %2").arg(m_runNumber).arg(QDate::currentDate().toString(Qt::ISODate)));
        m_note->setText(QString::fromStdString(CountOf(RunsKept(), "run kept", "runs kept")) +
                        QStringLiteral(" (the last %1 since the start)").arg(kKeptRuns));
    }
    return m_runs.back();
}

// This requires a run in m_runs, which is why every caller calls Current() first. Beyond 20000
// lines a run only counts what it leaves out, and those lines reach neither the list nor the view.
void RunLogPane::Add(const QString& line)
{
    Run& run = m_runs.back();
    if (run.lines.size() >= kLinesPerRun) {
        ++run.leftOut;
        return;
    }
    const QString stamped = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + line;
    run.lines << stamped;
    m_view->appendPlainText(stamped);
    // The newest line in sight, read from its time on.
    m_view->horizontalScrollBar()->setValue(0);
}

void RunLogPane::Rebuild()
{
    QString text = Text();
    text.chop(1);  // the last run's line end: appended lines start a block of their own
    m_view->setPlainText(text);
}

// Records are shown 1-based, so record 0 becomes "record 1 at ...". A record missing from the
// run's plan gets no address.
QString RunLogPane::Where(int32_t record) const
{
    const auto it = m_address.find(record);
    const QString at = it == m_address.end()
        ? QString()
        : QStringLiteral(" at %1").arg(QString::fromStdString(FormatAddress(it->second, m_wideAddresses)));
    return QStringLiteral("record %1%2").arg(record + 1).arg(at);
}

void RunLogPane::OnCommandOut(const std::vector<uint8_t>& command)
{
    Current();
    Add(command.empty() ? tr("Flash command: none for this record size")
                        : tr("Flash command sent: %1").arg(Bytes(command)));
}

// The plan is read again at the transfer's start, so the count shown matches the plan being sent.
void RunLogPane::OnPhase(RunPhase phase)
{
    Current();
    m_phase = phase;
    if (phase == RunPhase::Handshake) {
        Add(tr("Waiting for the ready answer"));
    } else {
        const TransferPlan plan = m_bench.Plan();
        Add(tr("Transfer begins: %1").arg(QString::fromStdString(RecordCountText(plan))));
    }
}

void RunLogPane::OnMessage(const std::string& text, MsgIcon icon)
{
    Current();
    Add(tr("Message (%1): %2").arg(QLatin1String(IconWord(icon)), QString::fromStdString(text)));
}

// The frame is named by m_nextRecord, not by anything in the frame's own bytes.
void RunLogPane::OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind)
{
    Current();
    if (kind == FrameKind::End)
        Add(tr("End frame sent (%1)").arg(QString::fromStdString(CountOf(static_cast<int64_t>(frame.size()), "byte", "bytes"))));
    else
        Add(tr("%1 sent (%2)").arg(Where(m_nextRecord), QString::fromStdString(CountOf(static_cast<int64_t>(frame.size()), "byte", "bytes"))));
}

void RunLogPane::OnAnswerIn(const std::vector<uint8_t>& answer)
{
    Current();
    Add((m_phase == RunPhase::Handshake ? tr("Ready answer: %1") : tr("Answer: %1")).arg(Bytes(answer)));
}

// An accepted record writes no line; it only moves the name for the next frame onward.
void RunLogPane::OnAccept(int32_t record)
{
    Current();
    m_nextRecord = record + 1;
}

void RunLogPane::OnRetry(int32_t record, int32_t retries)
{
    Current();
    // retries is shown plus one, so retries 1 reads "try 2". m_nextRecord goes back to the same
    // record, so the resent frame carries that record's name again.
    Add(tr("%1 refused, sent again (try %2)").arg(Where(record)).arg(retries + 1));
    m_nextRecord = record;
}

void RunLogPane::OnSkip(int32_t record)
{
    Current();
    m_nextRecord = record + 1;
}

void RunLogPane::OnEnd(RunPhase phase, bool ok)
{
    Current();
    if (phase == RunPhase::Handshake)
        Add(ok ? tr("The loader is ready") : tr("The loader did not get ready"));
    else
        Add(ok ? tr("Transfer complete") : tr("Transfer ended early"));
}

// Current() is called here too, so a run that ends before any other event still gets its header.
void RunLogPane::OnRunEnd(RunOutcome outcome, const std::string& message)
{
    Current();
    const RunFigures& f = m_bench.Session().Figures();
    Add(tr("Run ended: %1, %2 accepted, %3, %4")
            .arg(QLatin1String(OutcomeWords(outcome)),
                 QString::fromStdString(CountOf(f.Accepted(), "record", "records")),
                 QString::fromStdString(CountOf(f.Retries(), "resend", "resends")),
                 QString::fromStdString(RunFigures::Duration(f.DurationMs()))) +
        (message.empty() ? QString() : tr(" (\"%1\")").arg(QString::fromStdString(message))));
    Run& run = m_runs.back();
    if (run.leftOut > 0) {
        // The line about what was left out is appended directly, bypassing Add, so it is never
        // capped and carries no time stamp. Clearing leftOut keeps it from being written twice.
        const int leftOut = std::exchange(run.leftOut, 0);
        run.lines << tr("(%1 of this run left out)").arg(QString::fromStdString(CountOf(leftOut, "line", "lines")));
        m_view->appendPlainText(run.lines.back());
    }
    // Ending the run here is what lets the next event open a fresh one.
    m_inRun = false;
}

void RunLogPane::Copy()
{
    QApplication::clipboard()->setText(Text());
    m_note->setText(tr("Copied %1").arg(QString::fromStdString(CountOf(RunsKept(), "run", "runs"))));
}

void RunLogPane::Save()
{
    // With no chooser, or a Cancel that returns an empty path, nothing happens and the note stays
    // as it was.
    const QString path = m_chooseSavePath ? m_chooseSavePath(this) : QString();
    if (path.isEmpty()) return;
    QString error;
    m_note->setText(SaveTo(path, &error) ? tr("Saved to %1").arg(path) : tr("Not saved: %1").arg(error));
}

bool RunLogPane::SaveTo(const QString& path, QString* error) const
{
    AtomicFileWriter writer;
    const QByteArray text = Text().toUtf8();
    // The path is converted with Qt's local file-name encoding. A failure to open, write or commit
    // gives the same message, and error may be null.
    if (!writer.Open(QFile::encodeName(path).toStdString()) ||
        !writer.Write(text.constData(), static_cast<std::size_t>(text.size())) || !writer.Commit()) {
        if (error) *error = tr("%1 cannot be written").arg(path);
        return false;
    }
    return true;
}
