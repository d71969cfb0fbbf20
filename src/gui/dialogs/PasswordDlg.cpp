/*
 * Asks for a password in a modal dialog with no close box and a single OK button. exec() empties
 * the field and the stored password before each showing, and only OK copies the field's text, so a
 * dialog closed with Escape leaves Password() empty.
 */
#include "dialogs/PasswordDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Please Input password"));
    // A caption without system menu, hence no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("password"));
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setMinimumWidth(204);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // OK goes through OnOK, so the text is kept before the dialog closes.
    connect(ok, &QPushButton::clicked, this, &CPasswordDlg::OnOK);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 12);
    layout->addWidget(m_pEdit);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedSize(298, 107);
}

int CPasswordDlg::exec()
{
    m_strPassword.clear();
    m_pEdit->clear();
    m_pEdit->setFocus();
    return QDialog::exec();
}

void CPasswordDlg::OnOK()
{
    m_strPassword = m_pEdit->text();
    accept();
}
