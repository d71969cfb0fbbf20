#pragma once
// Help > User Guide (F1): the operator's guide shipped inside the program, in a window of its
// own that stays open beside the main window while the operator works.

#include <QDialog>

class QTextBrowser;

class GuideDialog : public QDialog {
    Q_OBJECT
public:
    explicit GuideDialog(QWidget* parent = nullptr);
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};
