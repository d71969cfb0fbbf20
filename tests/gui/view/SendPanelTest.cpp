// The send panel's ownership of its dialogs.

#include <QPointer>
#include <QTest>

#include "../common/GuiTestSupport.h"
#include "dialogs/PasswordDialog.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "view/SendPanel.h"

class SendPanelTest : public QObject {
    Q_OBJECT

private slots:
    // The dialogs belong to the view alone: they live exactly as long as it does, whatever
    // happens to the window it started in, and each is shown over the view's window.
    void dialogsLiveAndDieWithTheView()
    {
        AppUnderTest t;
        auto* frame = new QWidget;
        auto* view = new SendPanel(t.app->Workbench(), t.app->Messages(), frame);
        const QPointer<QDialog> dialogs[] = {&view->Password(), &view->Progress(), &view->Waiting()};
        for (const auto& d : dialogs)
            QCOMPARE(d->parentWidget()->window(), frame);

        // The view moves to another window (a layout change, a docked panel) and the first
        // window goes away before it.
        QWidget elsewhere;
        view->setParent(&elsewhere);
        delete frame;
        for (const auto& d : dialogs) {
            QVERIFY2(!d.isNull(), "a dialog went with the window the view left");
            QCOMPARE(d->parentWidget()->window(), &elsewhere);
        }
        QVERIFY(view->Progress().isModal());
        QVERIFY(view->Waiting().isModal());

        delete view;
        for (const auto& d : dialogs)
            QVERIFY(d.isNull());
    }
};

ZORVAN_GUI_TEST_MAIN(SendPanelTest)
#include "SendPanelTest.moc"
