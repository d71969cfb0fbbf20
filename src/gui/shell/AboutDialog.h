#pragma once
// Help > About Zorvan Program: the picture, the version and the copyright line.

#include <QDialog>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
