// The main window on a small screen at a scale factor of 2 (1280x800 device pixels, so
// 640x400 of the desktop's own): it opens centred and wholly on the screen's free area, and
// comes back where it was closed while that place still lies on a screen.

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "../common/GuiTestSupport.h"
#include "shell/MainWindow.h"

class WindowFitTest : public QObject {
    Q_OBJECT

    static QRect Free() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void opensWhollyOnASmallScaledScreen()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(Free().size(), QSize(640, 400));
        AppUnderTest t;
        QVERIFY(t.app->Start({}));
        MainWindow* w = t.app->Window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect framed = w->geometry().marginsAdded(MainWindow::kFrameAllowance);
        QVERIFY2(Free().contains(framed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(framed.x()).arg(framed.y())
                                                          .arg(framed.width()).arg(framed.height())));
        QVERIFY(w->statusBar()->isVisible());
        QVERIFY(Free().contains(w->statusBar()->mapToGlobal(w->statusBar()->rect().bottomRight())));
        // Centred: as much room left as right, above as below.
        const QRect room = Free().marginsRemoved(MainWindow::kFrameAllowance);
        QVERIFY(qAbs(w->geometry().center().x() - room.center().x()) <= 1);
        QVERIFY(qAbs(w->geometry().center().y() - room.center().y()) <= 1);
        QVERIFY(w->minimumWidth() <= room.width() && w->minimumHeight() <= room.height());
    }

    void comesBackWhereItWasClosed()
    {
        const QRect place(30, 40, 520, 330);
        {
            AppUnderTest t;
            QVERIFY(t.app->Start({}));
            MainWindow* w = t.app->Window();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->setGeometry(place);
            QVERIFY(w->close());
        }
        {
            AppUnderTest t(AppUnderTest::KeepLastProfile);
            QVERIFY(t.app->Start({}));
            QVERIFY(QTest::qWaitForWindowExposed(t.app->Window()));
            QCOMPARE(t.app->Window()->geometry(), place);
        }
        // A place no screen holds any more (a second monitor unplugged): centred again.
        QVERIFY(SetLastWindowPlace({QRect(2000, 100, 500, 300), false}));
        AppUnderTest t(AppUnderTest::KeepLastProfile);
        QVERIFY(t.app->Start({}));
        MainWindow* w = t.app->Window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(Free().contains(w->geometry().marginsAdded(MainWindow::kFrameAllowance)));
        const QRect room = Free().marginsRemoved(MainWindow::kFrameAllowance);
        QVERIFY(qAbs(w->geometry().center().x() - room.center().x()) <= 1);
    }
};

// One offscreen screen of 1280x800 device pixels at a scale factor of 2, set before the
// application starts, as an operator's small high-density laptop screen.
int main(int argc, char** argv)
{
    UsePrivateSettings();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    WriteFile(config, R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    WindowFitTest tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "WindowFitTest.moc"
