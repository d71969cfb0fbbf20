#pragma once
// "History": the programming runs of this user, from the window and from zorvan-cli, newest
// first, as the run log keeps them. A damaged line costs only itself; the note under the
// table says how many were left out.

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget* parent = nullptr);

    // Reads the run log at `path` (empty: none can be kept here) and fills the table.
    void Load(const QString& path);

    QTableWidget* Table() const { return m_table; }
    // Under the table: how many runs, what was left out, or why there are none.
    QString Note() const;

    // The runs the table shows at most: the newest of the log.
    static constexpr int kShownRuns = 1000;

private:
    QTableWidget* m_table;
    QLabel* m_note;
};
