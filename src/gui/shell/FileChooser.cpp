/*
 * Each choice opens a modal Qt file dialog that accepts only an existing file and returns the
 * first selected path, or an empty string when the dialog is cancelled or nothing is selected. The
 * profile dialog lists only ".m08" files; the firmware and job dialogs also offer all files.
 */
#include "shell/FileChooser.h"

#include <QFileDialog>

QString DialogFileChooser::ChooseProfile(QWidget* parent)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("(*.m08)"));
    // The platform's own dialog is allowed here, whatever the option held before.
    dlg.setOption(QFileDialog::DontUseNativeDialog, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

QString DialogFileChooser::ChooseFirmware(QWidget* parent)
{
    QFileDialog dlg(parent, QStringLiteral("Open"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("s19 files(*.s19)"), QStringLiteral("All Files (*)")});
    // A name typed without a suffix gets ".s19".
    dlg.setDefaultSuffix(QStringLiteral("s19"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

QString DialogFileChooser::ChooseJob(QWidget* parent)
{
    QFileDialog dlg(parent, QStringLiteral("Open Job"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Production jobs (*.zjob)"), QStringLiteral("All Files (*)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}
