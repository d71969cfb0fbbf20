#include "dialogs/QtMessenger.h"

#include <QMessageBox>

MsgAnswer QtMessenger::Show(const std::string& text, MsgIcon icon, MsgButtons buttons)
{
    return ShowWithDetail(text, std::string(), icon, buttons);
}

MsgAnswer QtMessenger::ShowWithDetail(const std::string& text, const std::string& detail, MsgIcon icon,
                                      MsgButtons buttons)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(QString::fromLatin1(kAppTitle));
    box.setText(QString::fromStdString(text));
    if (!detail.empty()) box.setInformativeText(QString::fromStdString(detail));
    switch (icon) {
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    if (buttons == MsgButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}
