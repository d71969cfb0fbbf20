/*
 * Turns rows of cells into a plain-text table, one line per row. Each cell is first made
 * printable, then each column is as wide as its widest cell. Empty cells show as "-", and rows of
 * different lengths simply end early.
 */
#include "TextTable.h"

#include <algorithm>

#include "base/PrintableText.h"

std::string FormatTable(const std::vector<QStringList>& rows)
{
    // Cells hold what devices and files call themselves: nothing in them may act on the terminal.
    std::vector<QStringList> cells;
    cells.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList printable;
        for (const QString& cell : row)
            printable << QString::fromStdString(PrintableText(cell.toStdString()));
        cells.push_back(printable);
    }
    std::vector<qsizetype> widths;
    for (const QStringList& row : cells) {
        // Widths start at 1 so a column whose cells are all empty still has room for its "-".
        if (widths.size() < static_cast<std::size_t>(row.size())) widths.resize(static_cast<std::size_t>(row.size()), 1);
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[static_cast<std::size_t>(i)] = std::max(widths[static_cast<std::size_t>(i)], row[i].size());
    }
    QString text;
    for (const QStringList& row : cells) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString cell = row[i].isEmpty() ? QStringLiteral("-") : row[i];
            // Every cell but the row's last is padded to its column's width plus two spaces: with
            // width 3, "ab" becomes "ab" followed by three spaces.
            line += i + 1 < row.size() ? cell.leftJustified(widths[static_cast<std::size_t>(i)] + 2) : cell;
        }
        text += line + QLatin1Char('\n');
    }
    return text.toStdString();
}
