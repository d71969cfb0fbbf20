#pragma once
// "History": the programming runs of this user, from the window and from zorvan-cli, newest
// first, as the run log keeps them, in words for people (the log keeps its machine names). A
// damaged line costs only itself; the note under the table says how many were left out. A
// row opens into every figure of its run; the rows shown can be exported as CSV.

#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

// Every figure of one run record, in words, one "Name: value" line each: what the detail view
// shows.
QString RunRecordDetail(const QJsonObject& record);
// The records of a run record counted by the plan's one rule: "138 records, 2 kept off: ...".
QString RunRecordCount(const QJsonObject& record);
// An outcome's machine name in words for people ("no answer from the device"); a name no
// version wrote stays as it is.
QString OutcomeInWords(const QString& name);

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget* parent = nullptr);

    // Reads the run log at `path` (empty: none can be kept here) and fills the table.
    void Load(const QString& path);

    QTableWidget* Table() const { return m_table; }
    QPushButton* DetailsButton() const { return m_details; }
    QPushButton* ExportButton() const { return m_export; }
    // Under the table: how many runs, what was left out, or why there are none.
    QString Note() const;
    // The run shown in `row`.
    const QJsonObject& Run(int row) const { return m_runs.at(static_cast<std::size_t>(row)); }

    // Where Export writes; an empty path is Cancel. Tests give their own.
    void SetExportChooser(std::function<QString(QWidget*)> chooser) { m_chooseExportPath = std::move(chooser); }
    // The rows shown, with the shown columns' headers, as CSV (RFC 4180).
    QString Csv() const;
    // Writes Csv() to `path` whole (temporary file, then rename).
    bool ExportTo(const QString& path) const;
    // Opens the detail view of the selected run (Details..., Enter or a double click).
    void ShowDetails();

    // The runs the table shows at most: the newest of the log.
    static constexpr int kShownRuns = 1000;

private:
    void Export();

    QTableWidget* m_table;
    QLabel* m_note;
    QPushButton* m_details;
    QPushButton* m_export;
    std::vector<QJsonObject> m_runs;  // in the table's order
    QString m_notePrefix;             // what Load said, before an export's note
    std::function<QString(QWidget*)> m_chooseExportPath;
};
