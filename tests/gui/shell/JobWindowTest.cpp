// Production jobs in the window, driven as an operator drives it: File > Open Job..., a job
// dropped on the window, named at the start or handed over by a second start; the panel shows
// the job and its units. In operator mode (a system settings folder given through
// XDG_CONFIG_DIRS) the window takes only jobs signed by a trusted key, the commands that choose
// a pair are gone and the protect zone cannot be switched off.

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include "../common/GuiTestSupport.h"
#include "base/OperatorTexts.h"
#include "job/JobBench.h"
#include "job/ReleaseKey.h"
#include "shell/CommandIds.h"
#include "shell/MainWindow.h"
#include "view/SendPanel.h"
#include "view/StatePanel.h"

namespace {

QString Example(const QString& relative) { return QStringLiteral(ZORVAN_EXAMPLES "/") + relative; }

std::string ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A job of the examples' pair made as job create makes it, signed by `key` when given.
ProductionJob MakeJob(const QString& folder, std::optional<int64_t> quantity, const ReleaseKey* key, int zone = 1)
{
    ProductionJob job;
    job.name = "UPS-3K";
    job.revision = "B";
    job.profileName = "ups-hc908-r16.m08";
    job.profileText = ReadText(Example("profiles/ups-hc908-r16.m08"));
    job.profileSha256 = Sha256OfText(job.profileText);
    job.firmwareName = "hc908jb8-sdcc.s19";
    job.firmwareText = ReadText(Example("firmware/hc908jb8-sdcc.s19"));
    job.firmwareSha256 = Sha256OfText(job.firmwareText);
    job.protectZone = zone;
    job.quantity = quantity;
    RecordingMessenger messages;
    BenchSettings settings;
    settings.workFolder = QFile::encodeName(folder).toStdString();
    Bench bench(messages, settings);
    if (!LoadJobTexts(bench, job).Holds()) return job;
    SealJobImage(bench, job);
    if (key) job.signature = SignMessage(*key, CanonicalJobContent(job), "released");
    return job;
}

QString WriteJob(const QString& path, const ProductionJob& job)
{
    return WriteFile(path, QByteArray::fromStdString(JobFileText(job)));
}

}  // namespace

class JobWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir system;  // stands for /etc/xdg
    QTemporaryDir jobs;
    ReleaseKey releaseKey, otherKey;
    std::unique_ptr<AppUnderTest> t;
    Application* app = nullptr;
    MainWindow* Frame() { return app->Window(); }
    QLabel* JobRow() { return Frame()->findChild<QLabel*>(QStringLiteral("jobRow")); }

    // The system settings name operator mode, trusting `keys` (empty: none), or say nothing.
    void SystemSettings(bool operatorMode, const std::string& keys = {})
    {
        const QString folder = system.filePath(QStringLiteral("Local AppWizard-Generated Applications"));
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/Zorvan Program.conf"));
        if (operatorMode)
            WriteFile(folder + QStringLiteral("/Zorvan Program.conf"),
                      QByteArray("[Production]\nOperatorMode=true\nTrustedKeys=") + QByteArray::fromStdString(keys) +
                          "\n");
    }
    void StartWindow(const std::vector<std::string>& args = {})
    {
        t = std::make_unique<AppUnderTest>();
        app = t->app.get();
        QVERIFY(app->Start(args));
    }
    // The runs of the job `id` the run log already holds: `passed` that succeeded, one failed.
    void RunLogOf(const std::string& id, int passed)
    {
        const QString folder = TestHome().path() + QStringLiteral("/data/zorvan-program");
        QDir().mkpath(folder);
        QByteArray log;
        for (int i = 0; i <= passed; ++i)
            log += QJsonDocument(QJsonObject{{"time", "2026-12-18T08:00:00.000Z"},
                                             {"jobId", QString::fromStdString(id)},
                                             {"outcome", i < passed ? "succeeded" : "silent"}})
                       .toJson(QJsonDocument::Compact) +
                '\n';
        WriteFile(folder + QStringLiteral("/runs.jsonl"), log);
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
        QVERIFY(GenerateReleaseKey(releaseKey));
        QVERIFY(GenerateReleaseKey(otherKey));
    }
    void cleanup()
    {
        t.reset();
        SystemSettings(false);
        QFile::remove(TestHome().path() + QStringLiteral("/data/zorvan-program/runs.jsonl"));
    }

    void openJobShowsTheJobInThePanel()
    {
        const ProductionJob job = MakeJob(jobs.path(), 5, &releaseKey);
        const QString path = WriteJob(jobs.filePath(QStringLiteral("ups.zjob")), job);
        const QString id = QString::fromStdString(JobId(job));
        const QString shown = QStringLiteral("UPS-3K B, id %1, signed by key %2")
                                  .arg(id, QString::fromStdString(KeyIdText(releaseKey.keyId)));
        StartWindow();
        QVERIFY(!JobRow()->isVisible());
        QVERIFY(Frame()->findChild<QLabel*>(QStringLiteral("operatorMode")) == nullptr);

        // File > Open Job...: no profile chosen before, the job brings its own.
        t->chooser.jobs << path;
        QVERIFY(Frame()->Commands().Execute(ID_OPEN_JOB));
        QCOMPARE(t->chooser.jobAsks, 1);
        QCOMPARE(t->chooser.profileAsks, 0);
        QVERIFY2(app->Workbench().ImageReady(), t->messenger.Texts().empty() ? "" : t->messenger.Texts()[0].c_str());
        QCOMPARE(app->Workbench().Job().id, JobId(job));
        QCOMPARE(app->Workbench().ProtectZone(), 1);
        const PanelTexts& texts = Frame()->Panel()->Summary().Texts();
        QCOMPARE(texts.job, shown);
        QCOMPARE(texts.jobUnits, QStringLiteral("0 passed, 0 failed, 5 of 5 remaining"));
        QVERIFY(JobRow()->isVisibleTo(Frame()));
        QVERIFY(JobRow()->text().contains(id));
        QVERIFY(Frame()->windowTitle().startsWith(QStringLiteral("hc908jb8-sdcc.s19 - ")));

        // A firmware chosen by hand puts the job aside: the pair is no longer the job's.
        t->chooser.firmware << Example("firmware/hc908jb8-sdcc.s19");
        QVERIFY(Frame()->Commands().Execute(ID_FILE_OPEN));
        QVERIFY(!app->Workbench().Job().Set());
        QVERIFY(Frame()->Panel()->Summary().Texts().job.isEmpty());
        QVERIFY(!JobRow()->isVisibleTo(Frame()));

        // Dropped on the window, as a desktop delivers it.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(20, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Frame(), &drop);
        QCOMPARE(app->Workbench().Job().id, JobId(job));

        // Handed over by a second start.
        app->NewFirmware();
        QVERIFY(!app->Workbench().Job().Set());
        app->OnFileHandedOver(path);
        QCOMPARE(app->Workbench().Job().id, JobId(job));

        // Named at the start.
        t.reset();
        StartWindow({QFile::encodeName(path).toStdString()});
        QCOMPARE(app->Workbench().Job().id, JobId(job));
        QCOMPARE(Frame()->Panel()->Summary().Texts().job, shown);
    }

    void aJobThatDoesNotHoldLeavesNothingToSend()
    {
        ProductionJob job = MakeJob(jobs.path(), std::nullopt, nullptr);
        job.firmwareText[20] = job.firmwareText[20] == '0' ? '1' : '0';
        const QString path = WriteJob(jobs.filePath(QStringLiteral("edited.zjob")), job);
        StartWindow();
        t->chooser.jobs << path;
        QVERIFY(Frame()->Commands().Execute(ID_OPEN_JOB));
        QCOMPARE(t->messenger.Texts(), std::vector<std::string>{kJobFirmwareEditedMessage});
        QCOMPARE(t->messenger.messages[0].icon, MsgIcon::Error);
        QVERIFY(!app->Workbench().HasFirmware());
        QVERIFY(!Frame()->Commands().IsEnabled(ID_SEND));
    }

    void operatorModeTakesOnlyTrustedJobs()
    {
        const QString trusted = WriteJob(jobs.filePath(QStringLiteral("trusted.zjob")),
                                         MakeJob(jobs.path(), std::nullopt, &releaseKey));
        const QString unsignedJob =
            WriteJob(jobs.filePath(QStringLiteral("unsigned.zjob")), MakeJob(jobs.path(), std::nullopt, nullptr));
        const QString stranger =
            WriteJob(jobs.filePath(QStringLiteral("stranger.zjob")), MakeJob(jobs.path(), std::nullopt, &otherKey));
        const QString unprotected = WriteJob(jobs.filePath(QStringLiteral("unprotected.zjob")),
                                             MakeJob(jobs.path(), std::nullopt, &releaseKey, 0));
        SystemSettings(true, PublicKeyLine(releaseKey));
        StartWindow();

        // "Operator mode" stays in the status bar; the pair cannot be chosen by hand.
        auto* mode = Frame()->statusBar()->findChild<QLabel*>(QStringLiteral("operatorMode"));
        QVERIFY(mode);
        QVERIFY(mode->isVisibleTo(Frame()));
        QVERIFY(mode->text().contains(QStringLiteral("Operator mode")));
        Frame()->ShowStatus(QStringLiteral("a note about an open"));
        QVERIFY(mode->isVisibleTo(Frame()));
        for (const int id : {ID_FILE_OPEN, ID_CHOOSE_MCU}) {
            QVERIFY(!Frame()->Commands().Action(id)->isVisible());
            QVERIFY(!Frame()->Commands().Execute(id));
        }
        QCOMPARE(t->chooser.profileAsks + t->chooser.firmwareAsks, 0);

        const struct {
            const char* name;
            QString file;
            std::string message;
        } refused[] = {
            {"a loose firmware", Example("firmware/hc908jb8-sdcc.s19"), kOperatorModeJobsOnlyMessage},
            {"a loose profile", Example("profiles/ups-hc908-r16.m08"), kOperatorModeJobsOnlyMessage},
            {"an unsigned job", unsignedJob, kJobSignatureFailsMessage},
            {"a job of another key", stranger, kJobSignatureFailsMessage},
            {"a job with the protect zone off", unprotected, kOperatorModeProtectOffMessage},
        };
        for (const auto& c : refused) {
            t->messenger.messages.clear();
            Frame()->OpenDroppedFiles({QUrl::fromLocalFile(c.file)});
            QVERIFY2(t->messenger.Texts() == std::vector<std::string>{c.message}, c.name);
            QVERIFY2(!app->Workbench().HasFirmware(), c.name);
            QVERIFY2(!app->Workbench().Profile().valid, c.name);
        }

        t->messenger.messages.clear();
        t->chooser.jobs << trusted;
        QVERIFY(Frame()->Commands().Execute(ID_OPEN_JOB));
        QVERIFY(t->messenger.messages.empty());
        QVERIFY(app->Workbench().ImageReady());
        // The protect zone stays on: its command does not run.
        QVERIFY(!Frame()->Commands().IsEnabled(ID_PROTECT_ZONE));
        QVERIFY(!Frame()->Commands().Execute(ID_PROTECT_ZONE));
        QCOMPARE(app->Workbench().ProtectZone(), 1);

        // With no key trusted, no job is taken at all.
        t.reset();
        SystemSettings(true);
        StartWindow();
        t->chooser.jobs << trusted;
        QVERIFY(Frame()->Commands().Execute(ID_OPEN_JOB));
        QCOMPARE(t->messenger.Texts(), std::vector<std::string>{kOperatorModeNoTrustedKeyMessage});
        QVERIFY(!app->Workbench().HasFirmware());
    }

    void theQuantityReachedIsShownAndRefusesTheNextUnit()
    {
        const ProductionJob job = MakeJob(jobs.path(), 2, nullptr);
        const QString path = WriteJob(jobs.filePath(QStringLiteral("two.zjob")), job);
        RunLogOf(JobId(job), 2);
        StartWindow();
        t->chooser.jobs << path;
        QVERIFY(Frame()->Commands().Execute(ID_OPEN_JOB));
        QCOMPARE(Frame()->Panel()->Summary().Texts().jobUnits, QStringLiteral("2 passed, 1 failed, 0 of 2 remaining"));
        QVERIFY(Frame()->Panel()->Summary().Texts().jobDone);

        // The bench's Send, as the window's Send runs it: refused before the port is looked at.
        t->messenger.messages.clear();
        QCOMPARE(app->Workbench().Send(), RunOutcome::QuantityReached);
        QCOMPARE(app->Workbench().Session().Refusal(), PreFlightRefusal::QuantityReached);
        QCOMPARE(t->messenger.Texts().size(), std::size_t{1});
        QVERIFY(t->messenger.Texts()[0].rfind(
                    "Job Error: the job's quantity is reached: 2 of 2 units passed, no more units are programmed", 0) ==
                0);
        // The refused unit is in the log, and counts for neither.
        QCOMPARE(Frame()->Panel()->Summary().Texts().jobUnits, QStringLiteral("2 passed, 1 failed, 0 of 2 remaining"));
    }
};

ZORVAN_GUI_TEST_MAIN(JobWindowTest)
#include "JobWindowTest.moc"
