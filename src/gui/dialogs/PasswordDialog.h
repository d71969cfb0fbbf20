#pragma once
// The password prompt (kPasswordPromptTitle): one sentence on what the password unlocks, one
// masked field, OK and Cancel. Enter is OK, Escape cancels. It warns while Caps Lock is on,
// and after a wrong password it opens again saying so, for another try.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);

    // Shows the dialog emptied, with the focus in the field.
    int exec() override;
    QString Password() const { return m_password; }
    QLineEdit* Field() const { return m_edit; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The next showing says that the password before was not right.
    void SetRetry(bool retry);
    bool CapsLockShown() const;
    bool RetryShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakePassword();

    QLineEdit* m_edit;
    QLabel* m_retry;
    QLabel* m_capsLock;
    QPushButton* m_cancel;
    QString m_password;
    bool m_retrying = false;
};
