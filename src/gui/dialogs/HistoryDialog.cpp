#include "dialogs/HistoryDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <vector>

#include "base/CountOf.h"
#include "engine/RunFigures.h"
#include "engine/RunOutcome.h"
#include "engine/RunRecord.h"

namespace {

enum Column { Time, Outcome, Records, Duration, Firmware, Profile, Device, Unit, Job, From, Message, ColumnCount };

QString LocalTime(const QString& utc)
{
    const QDateTime when = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent) : QDialog(parent), m_table(new QTableWidget(this)), m_note(new QLabel(this))
{
    setWindowTitle(QStringLiteral("History"));
    setObjectName(QStringLiteral("historyDialog"));
    m_table->setObjectName(QStringLiteral("runs"));
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Outcome"), QStringLiteral("Records"),
                                        QStringLiteral("Time taken"), QStringLiteral("Firmware"),
                                        QStringLiteral("Profile"), QStringLiteral("Device"), QStringLiteral("Unit"),
                                        QStringLiteral("Job"), QStringLiteral("From"), QStringLiteral("Message")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(820, 360);
}

QString HistoryDialog::Note() const { return m_note->text(); }

void HistoryDialog::Load(const QString& path)
{
    m_table->setRowCount(0);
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
    std::vector<const QJsonObject*> runs;
    for (const RunLogLine& line : lines) {
        if (line.damage.isEmpty())
            runs.push_back(&line.record);
        else
            ++damaged;
    }
    m_table->setRowCount(static_cast<int>(runs.size()));
    bool anyUnit = false;
    bool anyJob = false;
    int row = 0;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it, ++row) {
        const QJsonObject& r = **it;
        const QString outcome = r.value(RunRecordKey::kOutcome).toString();
        const QString unit = r.value(RunRecordKey::kUnitId).toString();
        anyUnit = anyUnit || !unit.isEmpty();
        const QString job = RecordJobText(r);
        anyJob = anyJob || !job.isEmpty();
        const QString items[ColumnCount] = {
            LocalTime(r.value(RunRecordKey::kTime).toString()),
            outcome,
            QString::number(r.value(RunRecordKey::kRecordsAccepted).toInteger()),
            QString::fromStdString(RunFigures::Duration(r.value(RunRecordKey::kDurationMs).toInteger())),
            r.value(RunRecordKey::kFirmware).toString(),
            r.value(RunRecordKey::kProfile).toString(),
            r.value(RunRecordKey::kDevice).toString(),
            unit,
            job,
            r.value(RunRecordKey::kSource).toString(),
            r.value(RunRecordKey::kMessage).toString(),
        };
        for (int column = 0; column < ColumnCount; ++column)
            m_table->setItem(row, column, Cell(items[column]));
        const bool good = outcome == QLatin1String(OutcomeName(RunOutcome::Succeeded));
        m_table->item(row, Outcome)->setForeground(good ? QColor(0x1b, 0x6e, 0x20) : QColor(0xa0, 0x16, 0x1c));
    }
    m_table->setColumnHidden(Unit, !anyUnit);
    m_table->setColumnHidden(Job, !anyJob);
    m_table->resizeColumnsToContents();

    QString note = runs.empty()
        ? QStringLiteral("No runs recorded yet in %1.").arg(path)
        : QStringLiteral("%1, newest first, from %2.")
              .arg(QString::fromStdString(CountOf(static_cast<int64_t>(runs.size()), "run", "runs")), path);
    if (damaged > 0)
        note += QStringLiteral(" %1 left out (zorvan-cli history names %2).")
                    .arg(QString::fromStdString(CountOf(damaged, "damaged line", "damaged lines")),
                         damaged == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    m_note->setText(note);
}
