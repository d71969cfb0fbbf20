#pragma once
// "Please Input password": one masked field and an OK button. Enter is OK, Escape cancels.

#include <QDialog>

class QLineEdit;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr);

    // Shows the dialog emptied, with the focus in the field.
    int exec() override;
    QString Password() const { return m_strPassword; }
    QLineEdit* Field() const { return m_pEdit; }

private:
    void OnOK();

    QLineEdit* m_pEdit;
    QString m_strPassword;
};
