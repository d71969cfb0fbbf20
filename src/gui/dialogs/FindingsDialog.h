#pragma once
// Firmware > Findings...: every finding of the firmware check of the open firmware, one row
// each, with its line and address and whether it holds Send back.

#include <QDialog>
#include <vector>

#include "convert/FirmwareCheck.h"

class QLabel;
class QTableWidget;

class FindingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindingsDialog(QWidget* parent = nullptr);

    // The findings of `firmware` (its file name, for the caption line); `wide`: 24-bit
    // addresses. The profile's own warnings are shown where the profile is, not here.
    void Show(const std::vector<FirmwareFinding>& findings, const QString& firmware, bool wide);
    QTableWidget* Table() const { return m_table; }
    QString Summary() const;

private:
    QLabel* m_summary;
    QTableWidget* m_table;
};
