/*
 * Shows firmware-check findings in a read-only table of four columns, with a summary line above
 * it. The constructor builds the widgets once. Each Show call empties the table and refills it, so
 * the same dialog can be shown again for another firmware. Findings of kind Profile never get a
 * row, but the summary is made by FindingsLine from the whole list it was given.
 */
#include "dialogs/FindingsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "convert/FindingsLine.h"

namespace {

// A negative address means the finding has none, and the cell stays empty. Otherwise the value is
// zero-padded to 6 hex digits when wide and 4 otherwise, upper-cased, and the prefix is put back
// to lower case: 0x1a2b3 wide gives 0x01A2B3.
QString Address(int32_t address, bool wide)
{
    if (address < 0) return {};
    return QStringLiteral("0x%1").arg(static_cast<uint32_t>(address), wide ? 6 : 4, 16, QLatin1Char('0')).toUpper().replace(
        QStringLiteral("0X"), QStringLiteral("0x"));
}

}  // namespace

FindingsDialog::FindingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Findings"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("findings"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Line"), QStringLiteral("Address"), QStringLiteral("Send"), QStringLiteral("Finding")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);
    resize(760, 420);
}

QString FindingsDialog::Summary() const { return m_summary->text(); }

void FindingsDialog::Show(const std::vector<FirmwareFinding>& findings, const QString& firmware, bool wide)
{
    // Rows left from an earlier Show are dropped before refilling.
    m_table->setRowCount(0);
    // Those that hold Send back first, each group in the file's order.
    for (const bool holding : {true, false}) {
        for (const FirmwareFinding& f : findings) {
            // Each non-profile finding passes this test in exactly one of the two rounds, so it
            // appears once.
            if (f.kind == FirmwareFinding::Profile || HoldsSendBack(f) != holding) continue;
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            // A line number of 0 or less gives an empty Line cell.
            const QString cells[] = {f.line > 0 ? QString::number(f.line) : QString(), Address(f.address, wide),
                                     holding ? QStringLiteral("holds Send back") : QStringLiteral("note"),
                                     QString::fromStdString(f.text)};
            for (int column = 0; column < 4; ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                // Wrapping is off, so the tooltip on the text column holds the whole finding when
                // the cell cannot show it.
                if (column == 3) item->setToolTip(cells[column]);
                m_table->setItem(row, column, item);
            }
        }
    }
    // Sizing runs after all rows are in, so every column fits its widest cell; the last column
    // still stretches to the dialog's edge.
    m_table->resizeColumnsToContents();
    m_summary->setText(QStringLiteral("%1: %2").arg(firmware, QString::fromStdString(FindingsLine(findings))));
}
