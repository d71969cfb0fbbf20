/*
 * Shows the run log as a table, newest first, with a detail view and CSV export. Load reads up to
 * kShownRuns lines through ReadRunLog and keeps the undamaged records in m_runs in table order. It
 * fills one row per record, so a row index is also an index into m_runs, which ShowDetails relies
 * on. The free functions turn stored JSON values into the words used by the table, the detail view
 * and the export. Export asks m_chooseExportPath for a file, writes it through ExportTo and
 * reports the result after the note Load left.
 */
#include "dialogs/HistoryDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <vector>

#include "base/AtomicFileWriter.h"
#include "base/CountOf.h"
#include "engine/RunFigures.h"
#include "engine/RunOutcome.h"
#include "engine/RunRecord.h"
#include "protocol/TransferPlan.h"

namespace {

// The order here must match both the header labels set in the constructor and the items array in
// Load; ColumnCount ends the list and sizes both.
enum Column { Time, Outcome, Records, Duration, Firmware, Device, Unit, Job, From, Message, ColumnCount };

// Stored times are parsed as ISO text with milliseconds and shown in local time; a text that does
// not parse is shown unchanged rather than blank.
QString LocalTime(const QString& utc)
{
    const QDateTime when = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // The item can be selected but not edited, and its tooltip keeps the whole text where the
    // column cuts it in the middle.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

// A key that is missing or of another type gives an empty string, or 0 from Number, so every
// reader below copes with absent fields.
QString Text(const QJsonObject& r, const char* key) { return r.value(QLatin1String(key)).toString(); }
qint64 Number(const QJsonObject& r, const char* key) { return r.value(QLatin1String(key)).toInteger(); }

// A field is quoted only when it holds a comma, a quote or a line break, and any quote inside is
// doubled: a"b becomes "a""b".
QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Machine names in the table and the detail view: the words of a "from".
QString SourceInWords(const QString& source)
{
    // Any other source name is shown as stored.
    if (source == QLatin1String("window")) return QStringLiteral("window");
    if (source == QLatin1String("cli")) return QStringLiteral("command line");
    return source;
}

}  // namespace

// A name that OutcomeFromName knows becomes its words with the first letter capitalised; an
// unknown name is returned exactly as it came.
QString OutcomeInWords(const QString& name)
{
    const std::optional<RunOutcome> outcome = OutcomeFromName(name.toStdString());
    if (!outcome) return name;
    QString words = QString::fromLatin1(OutcomeWords(*outcome));
    if (!words.isEmpty()) words[0] = words[0].toUpper();
    return words;
}

// Rebuilds the list of skipped records from the per-reason counts: each reason in kReasons is
// repeated as often as its count says, up to 1,000,000 per reason, so the list never holds more
// than four million entries. Counts under other keys are ignored. RecordCountText then turns this
// list and the accepted count into the shown text.
QString RunRecordCount(const QJsonObject& record)
{
    constexpr SkipReason kReasons[] = {SkipReason::ProtectZone, SkipReason::LoaderProfile, SkipReason::IntRange,
                                       SkipReason::Trailing};
    std::vector<SkipReason> skipped;
    const QJsonObject by = record.value(QLatin1String(RunRecordKey::kSkippedBy)).toObject();
    for (const SkipReason reason : kReasons) {
        const qint64 count = by.value(QLatin1String(SkipReasonName(reason))).toInteger();
        for (qint64 i = 0; i < count && i < 1'000'000; ++i)
            skipped.push_back(reason);
    }
    return QString::fromStdString(
        RecordCountText(static_cast<int32_t>(Number(record, RunRecordKey::kRecordsAccepted)), skipped));
}

// Builds the text of the detail view, one fact per line. An absent message, image hash or adapter
// serial number reads as none. The unit line is added only when a unit id was recorded.
QString RunRecordDetail(const QJsonObject& r)
{
    using namespace RunRecordKey;
    const QString outcome = Text(r, kOutcome);
    const QString unit = Text(r, kUnitId);
    const QString adapter = Text(r, kAdapterSerial);
    QStringList lines{
        QStringLiteral("Started: %1").arg(LocalTime(Text(r, kTime))),
        QStringLiteral("Outcome: %1 (%2)").arg(OutcomeInWords(outcome), outcome),
        QStringLiteral("Message: %1").arg(Text(r, kMessage).isEmpty() ? QStringLiteral("none") : Text(r, kMessage)),
        QStringLiteral("Records written: %1").arg(RunRecordCount(r)),
        QStringLiteral("Frames: %1, refusals %2, resends %3, end frame %4")
            .arg(Number(r, kFrames))
            .arg(Number(r, kRefusals))
            .arg(Number(r, kRetries))
            .arg(r.value(QLatin1String(kEndFrameSent)).toBool() ? QStringLiteral("sent") : QStringLiteral("not sent")),
        QStringLiteral("Bytes: %1 out, %2 in").arg(Number(r, kBytesOut)).arg(Number(r, kBytesIn)),
        QStringLiteral("Time taken: %1 (%2 bytes/s)")
            .arg(QString::fromStdString(RunFigures::Duration(Number(r, kDurationMs))))
            .arg(Number(r, kBytesPerSecond)),
        QStringLiteral("Firmware: %1").arg(Text(r, kFirmware)),
        QStringLiteral("Firmware SHA-256: %1").arg(Text(r, kFirmwareSha256)),
        QStringLiteral("Image SHA-256: %1").arg(Text(r, kImageSha256).isEmpty() ? QStringLiteral("none") : Text(r, kImageSha256)),
        QStringLiteral("Profile: %1").arg(Text(r, kProfile)),
        QStringLiteral("Device: %1").arg(Text(r, kDevice)),
        QStringLiteral("Adapter serial number: %1").arg(adapter.isEmpty() ? QStringLiteral("none") : adapter),
        QStringLiteral("Baud rates: %1 for the command, %2 for programming")
            .arg(Number(r, kCommandBaud))
            .arg(Number(r, kProgramBaud)),
        QStringLiteral("Protect zone: %1").arg(Number(r, kProtectZone) == 0 ? QStringLiteral("off") : QStringLiteral("on")),
        QStringLiteral("From: %1, version %2").arg(SourceInWords(Text(r, kSource)), Text(r, kVersion)),
    };
    if (!unit.isEmpty())
        lines << QStringLiteral("Unit: %1 (station %2, slot %3)").arg(unit, Text(r, kStation)).arg(Number(r, kSlot));
    const QJsonObject fields = r.value(QLatin1String(kProfileFields)).toObject();
    // QJsonObject iterates its keys in sorted order, so the profile values appear alphabetically;
    // string values are shown as they are and anything else as an integer.
    if (!fields.isEmpty()) {
        lines << QStringLiteral("Profile values:");
        for (auto it = fields.begin(); it != fields.end(); ++it)
            lines << QStringLiteral("  %1 = %2").arg(it.key(), it.value().isString() ? it.value().toString()
                                                                                      : QString::number(it.value().toInteger()));
    }
    return lines.join(QLatin1Char('\n'));
}

// The path chooser is held as a callable with a file dialog as its default; Export calls it and
// treats an empty answer as a cancel.
HistoryDialog::HistoryDialog(QWidget* parent)
    : QDialog(parent),
      m_table(new QTableWidget(this)),
      m_note(new QLabel(this)),
      m_details(new QPushButton(tr("&Details..."), this)),
      m_export(new QPushButton(tr("&Export CSV..."), this)),
      m_chooseExportPath([](QWidget* parent) {
          return QFileDialog::getSaveFileName(parent, tr("Export runs"), QStringLiteral("zorvan-runs.csv"),
                                              tr("CSV files (*.csv);;All files (*)"));
      })
{
    setWindowTitle(QStringLiteral("History"));
    setObjectName(QStringLiteral("historyDialog"));
    m_table->setObjectName(QStringLiteral("runs"));
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Outcome"), QStringLiteral("Records"),
                                        QStringLiteral("Time taken"), QStringLiteral("Firmware"),
                                        QStringLiteral("Device"), QStringLiteral("Unit"), QStringLiteral("Job"),
                                        QStringLiteral("From"), QStringLiteral("Message")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    // The columns share the width the dialog has: short ones as wide as their text, the long
    // texts cut in the middle (their tooltip and the detail view hold them whole), so the
    // table never scrolls sideways.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < ColumnCount; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // This second loop overrides the first for these four columns, which share whatever width the
    // fitted columns leave.
    for (int column : {Records, Firmware, Device, Message})
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { ShowDetails(); });
    // WidgetShortcut binds Return to the table, so it opens the details only while the table has
    // focus.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), m_table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, &HistoryDialog::ShowDetails);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setObjectName(QStringLiteral("details"));
    m_export->setObjectName(QStringLiteral("export"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_details, QDialogButtonBox::ActionRole);
    buttons->addButton(m_export, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_details, &QPushButton::clicked, this, &HistoryDialog::ShowDetails);
    connect(m_export, &QPushButton::clicked, this, &HistoryDialog::Export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(900, 400);
}

QString HistoryDialog::Note() const { return m_note->text(); }

void HistoryDialog::Load(const QString& path)
{
    // Everything is reset before reading, so a failed load shows an empty table, both buttons
    // disabled, and only the note saying why.
    m_table->setRowCount(0);
    m_runs.clear();
    m_details->setEnabled(false);
    m_export->setEnabled(false);
    // An empty path is how the caller reports that no log location exists.
    if (path.isEmpty()) {
        m_note->setText(QStringLiteral("No runs are kept: neither HOME nor XDG_DATA_HOME is set."));
        return;
    }
    std::vector<RunLogLine> lines;
    QString error;
    if (!ReadRunLog(path, kShownRuns, lines, &error)) {
        m_note->setText(QStringLiteral("The run log %1 cannot be read: %2").arg(path, error));
        return;
    }
    int damaged = 0;
    // The log is oldest first; the table newest first.
    for (std::size_t i = lines.size(); i-- > 0;) {
        const RunLogLine& line = lines[i];
        if (line.damage.isEmpty())
            m_runs.push_back(line.record);
        else
            ++damaged;
    }
    // The row count is set once; row then advances in step with m_runs, so row N always shows
    // m_runs[N].
    m_table->setRowCount(static_cast<int>(m_runs.size()));
    bool anyUnit = false;
    bool anyJob = false;
    int row = 0;
    for (const QJsonObject& r : m_runs) {
        const QString outcome = r.value(RunRecordKey::kOutcome).toString();
        const QString unit = r.value(RunRecordKey::kUnitId).toString();
        anyUnit = anyUnit || !unit.isEmpty();
        const QString job = RecordJobText(r);
        anyJob = anyJob || !job.isEmpty();
        const QString items[ColumnCount] = {
            LocalTime(r.value(RunRecordKey::kTime).toString()),
            OutcomeInWords(outcome),
            RunRecordCount(r),
            QString::fromStdString(RunFigures::Duration(r.value(RunRecordKey::kDurationMs).toInteger())),
            r.value(RunRecordKey::kFirmware).toString(),
            r.value(RunRecordKey::kDevice).toString(),
            unit,
            job,
            SourceInWords(r.value(RunRecordKey::kSource).toString()),
            r.value(RunRecordKey::kMessage).toString(),
        };
        for (int column = 0; column < ColumnCount; ++column)
            m_table->setItem(row, column, Cell(items[column]));
        // Only the Succeeded outcome is green; any other name, known or not, is red.
        const bool good = outcome == QLatin1String(OutcomeName(RunOutcome::Succeeded));
        m_table->item(row, Outcome)->setForeground(good ? QColor(0x1b, 0x6e, 0x20) : QColor(0xa0, 0x16, 0x1c));
        ++row;
    }
    // The Unit and Job columns appear only when at least one shown run has a value; Csv skips
    // hidden columns too.
    m_table->setColumnHidden(Unit, !anyUnit);
    m_table->setColumnHidden(Job, !anyJob);
    // The newest run is selected, so Details and Return work without a click first.
    if (!m_runs.empty()) m_table->selectRow(0);
    m_details->setEnabled(!m_runs.empty());
    m_export->setEnabled(!m_runs.empty());

    QString note = m_runs.empty()
        ? QStringLiteral("No runs recorded yet in %1.").arg(path)
        : QStringLiteral("%1, newest first, from %2.")
              .arg(QString::fromStdString(CountOf(static_cast<int64_t>(m_runs.size()), "run", "runs")), path);
    if (damaged > 0)
        note += QStringLiteral(" %1 left out (zorvan-cli history names %2).")
                    .arg(QString::fromStdString(CountOf(damaged, "damaged line", "damaged lines")),
                         damaged == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    // Export writes its result after this saved prefix, so earlier export messages never pile up
    // in the note.
    m_notePrefix = note;
    m_note->setText(note);
}

void HistoryDialog::ShowDetails()
{
    const int row = m_table->currentRow();
    // Nothing happens when there is no current row (-1) or the row lies outside m_runs.
    if (row < 0 || row >= static_cast<int>(m_runs.size())) return;
    // The detail window lives on the stack, is built fresh for each call and is gone when exec
    // returns; its widgets are its children.
    QDialog detail(this);
    detail.setObjectName(QStringLiteral("runDetailDialog"));
    detail.setWindowTitle(QStringLiteral("Run of %1").arg(m_table->item(row, Time)->text()));
    auto* text = new QPlainTextEdit(RunRecordDetail(m_runs[static_cast<std::size_t>(row)]), &detail);
    text->setObjectName(QStringLiteral("runDetail"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &detail);
    connect(buttons, &QDialogButtonBox::rejected, &detail, &QDialog::reject);
    auto* layout = new QVBoxLayout(&detail);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    detail.resize(640, 440);
    detail.exec();
}

// Exports what the table shows rather than the raw records: the visible columns in column order,
// with texts as displayed (local times, outcome words), each line ending in CRLF. Eliding affects
// only painting, so every field is whole.
QString HistoryDialog::Csv() const
{
    QStringList columns;
    for (int column = 0; column < ColumnCount; ++column)
        if (!m_table->isColumnHidden(column)) columns << CsvField(m_table->horizontalHeaderItem(column)->text());
    QString csv = columns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < ColumnCount; ++column)
            if (!m_table->isColumnHidden(column)) fields << CsvField(m_table->item(row, column)->text());
        csv += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv;
}

// Writes the CSV as UTF-8. The && chain stops at the first step that fails, so Commit runs only
// after Open and Write have both succeeded.
bool HistoryDialog::ExportTo(const QString& path) const
{
    AtomicFileWriter writer;
    const QByteArray bytes = Csv().toUtf8();
    return writer.Open(QFile::encodeName(path).toStdString()) &&
        writer.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) && writer.Commit();
}

void HistoryDialog::Export()
{
    // An unset chooser or a cancelled dialog gives an empty path, and nothing changes.
    const QString path = m_chooseExportPath ? m_chooseExportPath(this) : QString();
    if (path.isEmpty()) return;
    // Each export's result replaces the previous one, always following the note from the last
    // Load.
    m_note->setText(m_notePrefix + QLatin1Char(' ') +
                    (ExportTo(path) ? QStringLiteral("%1 exported to %2.")
                                          .arg(QString::fromStdString(CountOf(m_table->rowCount(), "run", "runs")), path)
                                    : QStringLiteral("%1 cannot be written.").arg(path)));
}
