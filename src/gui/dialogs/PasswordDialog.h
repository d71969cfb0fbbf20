#pragma once
// The password prompt (kPasswordPromptTitle): one masked field and an OK button. Enter is OK,
// Escape cancels.

#include <QDialog>

class QLineEdit;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);

    // Shows the dialog emptied, with the focus in the field.
    int exec() override;
    QString Password() const { return m_password; }
    QLineEdit* Field() const { return m_edit; }

private:
    void TakePassword();

    QLineEdit* m_edit;
    QString m_password;
};
