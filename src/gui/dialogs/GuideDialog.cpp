/*
 * Builds a help window around a text browser that loads the guide from the program's Qt resources.
 * Links are followed inside the browser, and Close rejects the dialog. Browser() exposes the
 * widget to callers that need to reach it.
 */
#include "dialogs/GuideDialog.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

GuideDialog::GuideDialog(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("guideDialog"));
    setWindowTitle(QStringLiteral("Zorvan Program: user guide"));
    m_browser->setObjectName(QStringLiteral("guide"));
    // The guide's own links stay inside it; nothing is fetched from outside.
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSource(QUrl(QStringLiteral("qrc:/res/guide.html")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addWidget(buttons);
    resize(620, 520);
}
