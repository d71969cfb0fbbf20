#include "view/ZorvanView.h"

#include <QPainter>
#include <QPaintEvent>

#include "core/Messenger.h"
#include "shell/Zorvan.h"
#include "view/PasswordDlg.h"
#include "view/PasswordStore.h"

CZorvanView::CZorvanView(CZorvanApp& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_pPasswordDlg(std::make_unique<CPasswordDlg>(parent))
{
    setObjectName(QStringLiteral("formView"));
}

CZorvanView::~CZorvanView() = default;

void CZorvanView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
}

void CZorvanView::OnProtectZone()
{
    IMessenger& messenger = m_app.Messenger();
    if (m_nProtectZone == 1) {
        if (m_pPasswordDlg->exec() != QDialog::Accepted) return;
        if (CheckProtectZonePassword(m_pPasswordDlg->Password())) {
            m_nProtectZone = 0;
            messenger.Show("Protection disabled !", MsgIcon::Information);
        } else {
            messenger.Show("Incorrect password !", MsgIcon::Error);
        }
        return;
    }
    if (messenger.Show("Enable protection ?", MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok)
        m_nProtectZone = 1;
}

bool CZorvanView::OnUpdateSend() const
{
    return m_app.Profile().valid && m_app.IsImageReady();
}

void CZorvanView::OnSend()
{
    if (!m_app.Profile().valid) return;
    if (!m_app.IsImageReady()) {
        m_app.Messenger().Show("Please select the flashed file and try again!");
        return;
    }
}
