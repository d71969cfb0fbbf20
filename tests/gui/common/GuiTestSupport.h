#pragma once
// Helpers for widget tests: a scripted file chooser, a private settings folder, and a way to
// act on the next modal dialog (found by polling, since it appears only inside exec()).

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "settings/ProgramSettings.h"
#include "shell/Application.h"

class ScriptedChooser : public FileChooser {
public:
    QString ChooseProfile(QWidget*) override
    {
        ++profileAsks;
        return Next(profiles);
    }
    QString ChooseFirmware(QWidget*) override
    {
        ++firmwareAsks;
        return Next(firmware);
    }
    QString ChooseJob(QWidget*) override
    {
        ++jobAsks;
        return Next(jobs);
    }
    QStringList profiles, firmware, jobs;  // empty string in the list: Cancel
    int profileAsks = 0, firmwareAsks = 0, jobAsks = 0;

private:
    static QString Next(QStringList& list) { return list.isEmpty() ? QString() : list.takeFirst(); }
};

// Runs `act` on the next modal widget of type T once it is shown; polls every 20 ms.
template <typename T>
void OnNextModal(std::function<void(T*)> act, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, elapsed, timeoutMs] {
        *elapsed += 20;
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (*elapsed > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// Settings and working files of a test run go to a temporary folder, never the user's.
inline QTemporaryDir& TestHome()
{
    static QTemporaryDir dir;
    return dir;
}

inline void UsePrivateSettings()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(TestHome().path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(TestHome().path() + "/data"));
}

inline QString WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

// A started application with recorded messages and scripted file choices, working in a fresh
// temporary folder (where "tmp.txt", "tmp.bin" and "Recv.bin" land).
struct AppUnderTest {
    // Each test starts as on a first start, without a profile remembered from another test,
    // unless it asks to keep it.
    enum LastProfile { ForgetLastProfile, KeepLastProfile };
    explicit AppUnderTest(LastProfile last = ForgetLastProfile) : saved(QDir::currentPath())
    {
        if (last == ForgetLastProfile) {
            SetLastProfile(QString());
            SetLastWindowPlace({});
        }
        QDir::setCurrent(work.path());
        app = std::make_unique<Application>(&messenger, &chooser);
    }
    ~AppUnderTest()
    {
        app.reset();
        QDir::setCurrent(saved);
    }
    QString Path(const QString& name) const { return work.filePath(name); }

    QTemporaryDir work;
    QString saved;
    RecordingMessenger messenger;
    ScriptedChooser chooser;
    std::unique_ptr<Application> app;
};

#define ZORVAN_GUI_TEST_MAIN(TestClass)       \
    int main(int argc, char** argv)           \
    {                                         \
        UsePrivateSettings();                 \
        QApplication app(argc, argv);         \
        TestClass tc;                         \
        return QTest::qExec(&tc, argc, argv); \
    }
