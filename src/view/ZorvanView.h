#pragma once
// The form view: the grey surface of the main window, owner of the serial port, the
// programming dialogs and the protect-zone option.

#include <QWidget>
#include <memory>

class CZorvanApp;
class CPasswordDlg;
class SendRun;

class CZorvanView : public QWidget {
    Q_OBJECT
public:
    explicit CZorvanView(CZorvanApp& app, QWidget* parent = nullptr);
    ~CZorvanView() override;

    int ProtectZone() const { return m_nProtectZone; }
    void OnProtectZone();
    bool OnUpdateSend() const;
    void OnSend();
    bool IsBusy() const { return m_bBusy; }
    CPasswordDlg& PasswordDlg() { return *m_pPasswordDlg; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CZorvanApp& m_app;
    int m_nProtectZone = 1;
    bool m_bBusy = false;
    std::unique_ptr<CPasswordDlg> m_pPasswordDlg;
};
