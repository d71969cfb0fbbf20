#pragma once
// Where the window's file choices come from: the file dialogs, or a test's script.

#include <QString>

class QWidget;

class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString ChooseProfile(QWidget* parent) = 0;   // empty: cancelled
    virtual QString ChooseFirmware(QWidget* parent) = 0;  // empty: cancelled
    virtual QString ChooseJob(QWidget* parent) = 0;       // a ".zjob"; empty: cancelled
};

class DialogFileChooser : public FileChooser {
public:
    QString ChooseProfile(QWidget* parent) override;
    QString ChooseFirmware(QWidget* parent) override;
    QString ChooseJob(QWidget* parent) override;
};
