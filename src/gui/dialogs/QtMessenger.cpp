/*
 * Shows each operator message as a modal QMessageBox and maps the pressed button back to an
 * answer. A box offering more than OK counts as a question and is kept in m_questions while it is
 * open, so WithdrawQuestions can answer it from outside, for example when a run ends while the
 * stop question waits.
 */
#include "dialogs/QtMessenger.h"

#include <QAbstractButton>
#include <QMessageBox>

MsgAnswer QtMessenger::Present(const OperatorMessage& message)
{
    const std::string& text = message.text;
    const std::string& detail = message.detail;
    const MsgIcon icon = message.icon;
    const MsgButtons buttons = message.buttons;
    QMessageBox box(m_parent);
    box.setWindowTitle(QString::fromLatin1(kProgramName));
    box.setText(QString::fromStdString(text));
    if (!detail.empty()) box.setInformativeText(QString::fromStdString(detail));
    switch (icon) {
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    }
    const bool question = buttons != MsgButtons::Ok;
    // Pushed before exec and popped after it: a box opened meanwhile returns first, so the vector
    // stays innermost last.
    if (question) m_questions.emplace_back(&box);
    const int answer = box.exec();
    if (question) m_questions.pop_back();
    switch (answer) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    // Any other result, such as a box closed without one of its buttons, is left to
    // DecliningAnswer for this button set.
    default: return DecliningAnswer(buttons);
    }
}

void QtMessenger::WithdrawQuestions()
{
    for (const QPointer<QMessageBox>& box : m_questions) {
        if (!box) continue;
        // Clicking the escape button makes exec return No or Cancel, as if the operator declined;
        // a box without one is rejected instead.
        if (QAbstractButton* decline = box->escapeButton())
            decline->click();
        else
            box->reject();
    }
}
