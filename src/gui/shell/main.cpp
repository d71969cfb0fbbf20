// zorvan-program: the desktop application.

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "base/VersionText.h"
#include "shell/CommandLine.h"
#include "desktop/SingleInstance.h"
#include "desktop/DesktopWorkFolder.h"
#include "shell/Application.h"

int main(int argc, char** argv)
{
    // Answered before Qt starts: no display is needed to ask what the program is.
    switch (FindInfoRequest(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    case InfoRequest::Help: std::fputs(ProgramUsage().c_str(), stdout); return 0;
    case InfoRequest::Version: std::fputs(VersionText("zorvan-program").c_str(), stdout); return 0;
    case InfoRequest::None: break;
    }
    QApplication qapp(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvan-program"));
    const QStringList qtArgs = QCoreApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < qtArgs.size(); ++i)
        args.push_back(QFile::encodeName(qtArgs.at(i)).toStdString());
    // Started from the desktop menu: the work files go to the program's own folder, not to
    // wherever the desktop started it. Without that folder it stays where it is.
    if (TakeDesktopSwitch(args)) {
        DesktopWorkFolder folder;
        if (!folder.Enter()) qDebug() << "Work folder unavailable:" << folder.Error();
    }

    // A file opened from the desktop while the program runs goes to the running window.
    SingleInstance instance;
    const StartupCommand cmd = ParseCommandLine(args);
    if (cmd.kind == StartupCommand::Kind::OpenFile && ScanModuleSwitch(args) == ModuleSwitch::None &&
        instance.HandToRunning(QFile::decodeName(cmd.file.c_str())))
        return 0;

    Application app;
    if (!app.Start(args)) return app.ExitCode();
    if (!app.Window()) return app.ExitCode();
    if (instance.Listen())
        QObject::connect(&instance, &SingleInstance::fileRequested, &app, &Application::OnFileHandedOver);
    const int rc = QApplication::exec();
    app.ExitCode();
    return rc;
}
