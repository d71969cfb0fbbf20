#include "shell/MainWindow.h"

#include <utility>
#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <utility>

#include "base/OperatorTexts.h"
#include "desktop/SleepInhibitor.h"
#include "dialogs/GuideDialog.h"
#include "dialogs/HistoryDialog.h"
#include "dialogs/ProgramDialog.h"
#include "engine/RunRecord.h"
#include "settings/ProgramSettings.h"
#include "shell/CommandIds.h"
#include "shell/Application.h"
#include "view/RunLogPane.h"
#include "view/SendPanel.h"
#include "view/StatePanel.h"

namespace {

QAction* MakeAction(QObject* parent, const QString& text, const QString& prompt, const QString& tip,
                    const QList<QKeySequence>& keys = {})
{
    auto* a = new QAction(text, parent);
    a->setStatusTip(prompt);
    // A tooltip names the key that does the same, so the keyboard is learned from the mouse.
    a->setToolTip(keys.isEmpty() || tip.isEmpty()
                      ? tip
                      : QStringLiteral("%1 (%2)").arg(tip, keys.constFirst().toString(QKeySequence::NativeText)));
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
}

}  // namespace

MainWindow::MainWindow(Application& app) : m_app(app)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/res/zorvan-program.png")));
    // Room for the state panel and the address map under the toolbar; PlaceOnScreen gives it
    // what the panel needs and the screen allows.
    setMinimumSize(kMinimumFrameSize);
    resize(kFrameSize);
    setAcceptDrops(true);
    m_sleepInhibitor = new SleepInhibitor(this);

    m_view = new SendPanel(app.Workbench(), app.Messages(), this);
    setCentralWidget(m_view);
    // The run log stays out of the way until the operator asks for it; it watches every run
    // from the start all the same.
    m_runLog = new RunLogPane(app.Workbench(), this);
    m_runLogDock = new QDockWidget(tr("Run log"), this);
    m_runLogDock->setObjectName(QStringLiteral("runLogDock"));
    m_runLogDock->setWidget(m_runLog);
    m_runLogDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, m_runLogDock);
    m_runLogDock->hide();
    // Files that arrived during the run were held back; their turn comes now.
    connect(m_view, &SendPanel::sendFinished, &app, &Application::OpenWaitingFiles);
    connect(m_view, &SendPanel::sendFinished, this, [this] {
        if (std::exchange(m_closeAfterRun, false)) close();
    }, Qt::QueuedConnection);
    CreateCommands();
    UpdateTitle();

    // The commands' rules follow what the panel shows: it refreshes on every change of the
    // bench (it was connected first) and when it looks at the port again.
    connect(&app.Workbench(), &Bench::changed, this, [this](Bench::Changes what) {
        if (what.testFlag(Bench::Change::Firmware)) UpdateTitle();
        // A note is about the open or the run that just ended: another profile, another
        // firmware or a new run makes it stale. The note of what comes next follows.
        if (what & (Bench::Change::Profile | Bench::Change::Firmware | Bench::Change::Busy)) ShowStatus(QString());
    });
    connect(m_view, &SendPanel::refreshed, &m_commands, &CommandTable::UpdateAll);
    connect(m_view, &SendPanel::refreshed, this, [this] {
        QTimer::singleShot(0, this, &MainWindow::GrowToPanel);
    });
    m_commands.UpdateAll();
}

MainWindow::~MainWindow() = default;

bool MainWindow::CanOpen() const { return !m_app.OperatorMode() && m_app.Workbench().Profile().valid; }

void MainWindow::PortsChanged() { m_view->UpdateState(); }

void MainWindow::CreateCommands()
{
    Application& app = m_app;
    auto* open = MakeAction(this, tr("&Open..."), QStringLiteral("Open an existing document"),
                            QStringLiteral("Open"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    auto* openJob = MakeAction(this, tr("Open &Job..."), QStringLiteral("Open a released production job (.zjob)"),
                               QStringLiteral("Open Job"), {QKeySequence(Qt::CTRL | Qt::Key_J)});
    auto* exit = MakeAction(this, tr("E&xit"), QStringLiteral("Quit the application; prompts to save documents"),
                            QStringLiteral("Exit"));
    auto* protect = MakeAction(this, tr("&Enable"), QStringLiteral("Enable/Disable protect zone"),
                               QStringLiteral("Protect"), {QKeySequence(Qt::CTRL | Qt::Key_L)});
    auto* choose = MakeAction(this, tr("&Choose MCU Module"), QStringLiteral("Select MCU Initial File"),
                              QStringLiteral("Select MCU"), {QKeySequence(Qt::CTRL | Qt::Key_M)});
    auto* ports = MakeAction(this, tr("&Ports..."), QStringLiteral("Map COM1 to COM4 to serial devices"),
                             QStringLiteral("Ports"));
    auto* history = MakeAction(this, tr("&History..."), QStringLiteral("List the programming runs of this computer, newest first"),
                               QStringLiteral("History"));
    auto* about = MakeAction(this, tr("&About %1...").arg(QString::fromLatin1(kProgramName)),
                             QStringLiteral("Display program information, version number and copyright"),
                             QStringLiteral("About"));
    auto* send = MakeAction(this, tr("&Send"), QStringLiteral("Start to programming flash ROM"),
                            QStringLiteral("Send"), {QKeySequence(Qt::CTRL | Qt::Key_U)});
    auto* runLog = MakeAction(this, tr("Run &Log"), QStringLiteral("Show or hide the lines of this session's runs"),
                              QStringLiteral("Run log"), {QKeySequence(Qt::Key_F8)});
    auto* guide = MakeAction(this, tr("User &Guide"), QStringLiteral("Open the user guide"), QStringLiteral("User guide"),
                             {QKeySequence(Qt::Key_F1)});
    auto* fileNew = MakeAction(this, tr("New"), QStringLiteral("Create a new document"), QStringLiteral("New"),
                               {QKeySequence(Qt::CTRL | Qt::Key_N)});
    auto* save = MakeAction(this, tr("Save"), QStringLiteral("Save the active document"), QStringLiteral("Save"),
                            {QKeySequence(Qt::CTRL | Qt::Key_S)});

    m_commands.Add(
        ID_FILE_OPEN, open, [&app] { app.ChooseFirmware(); }, [this] { return CanOpen(); });
    m_commands.Add(ID_OPEN_JOB, openJob, [&app] { app.ChooseJob(); });
    m_commands.Add(ID_APP_EXIT, exit, [this] { close(); });
    // In operator mode the protect zone is never switched off (a zone that is off, which no job
    // there can leave, may still be switched on).
    m_commands.Add(
        ID_PROTECT_ZONE, protect, [this] { m_view->ToggleProtectZone(); },
        [&app] { return !app.OperatorMode() || app.Workbench().ProtectZone() == 0; },
        [&app] { return app.Workbench().ProtectZone() == 1; });
    m_commands.Add(
        ID_CHOOSE_MCU, choose, [&app] { app.ChooseProfile(); }, [&app] { return !app.OperatorMode(); });
    m_commands.Add(ID_PORTS, ports, [&app] { app.ChoosePorts(); });
    m_commands.Add(ID_HISTORY, history, [this] { ShowHistory(); });
    m_commands.Add(ID_APP_ABOUT, about, [&app] { app.ShowAbout(); });
    m_commands.Add(
        ID_SEND, send, [this] { m_view->Send(); }, [this] { return m_view->CanSend(); });
    m_commands.Add(
        ID_VIEW_RUN_LOG, runLog, [this] { m_runLogDock->setVisible(!m_runLogDock->isVisible()); }, {},
        [this] { return m_runLogDock->isVisible(); });
    connect(m_runLogDock, &QDockWidget::visibilityChanged, &m_commands, &CommandTable::UpdateAll);
    m_commands.Add(ID_HELP_GUIDE, guide, [this] { ShowGuide(); });
    m_commands.Add(ID_FILE_NEW, fileNew, [&app] { app.NewFirmware(); });
    // The firmware has no stored form of the program's own: Save leaves the opened file untouched.
    m_commands.Add(ID_FILE_SAVE, save, [] {});
    addAction(fileNew);
    addAction(save);

    // Edit and pane keys exist as commands without any effect.
    const std::pair<int, QList<QKeySequence>> inert[] = {
        {ID_EDIT_UNDO, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {ID_EDIT_CUT, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_COPY, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_PASTE, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)}},
        {ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    for (const auto& [id, keys] : inert) {
        auto* a = MakeAction(this, QString(), QString(), QString(), keys);
        m_commands.Add(id, a, [] {});
        addAction(a);
    }

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(open);
    file->addAction(openJob);
    file->addSeparator();
    // The firmware files opened last, most recent first, as the settings keep them.
    m_recentFiles = file->addMenu(tr("Recent &Files"));
    m_recentFiles->setObjectName(QStringLiteral("recentFiles"));
    connect(m_recentFiles, &QMenu::aboutToShow, this, &MainWindow::FillRecentFiles);
    FillRecentFiles();
    // Every finding of the open firmware's check; the panel's Findings... button does the same.
    auto* findings = new QAction(tr("Fin&dings..."), this);
    findings->setObjectName(QStringLiteral("findings"));
    findings->setStatusTip(QStringLiteral("List every finding of the firmware check, with its line and address"));
    connect(findings, &QAction::triggered, m_view, &SendPanel::ShowFindings);
    connect(file, &QMenu::aboutToShow, findings, [this, findings] {
        findings->setEnabled(!m_view->Summary().Texts().findingsLine.isEmpty());
    });
    file->addAction(findings);
    file->addAction(history);
    file->addSeparator();
    file->addAction(exit);
    menuBar()->addMenu(tr("&Protect"))->addAction(protect);
    QMenu* mcu = menuBar()->addMenu(tr("&MCU"));
    mcu->addAction(choose);
    mcu->addAction(ports);
    QMenu* device = menuBar()->addMenu(tr("&Device"));
    device->addAction(send);
    device->addSeparator();
    // A setting of its own, kept between starts; on by default.
    auto* sound = new QAction(tr("Sound at End of &Run"), this);
    sound->setObjectName(QStringLiteral("soundAtRunEnd"));
    sound->setStatusTip(QStringLiteral("Sound a signal when a run of Send ends, whatever its result"));
    sound->setCheckable(true);
    sound->setChecked(SoundAtRunEnd());
    connect(sound, &QAction::toggled, this, [](bool on) { SetSoundAtRunEnd(on); });
    device->addAction(sound);
    menuBar()->addMenu(tr("&View"))->addAction(runLog);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(guide);
    help->addSeparator();
    help->addAction(about);
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, &m_commands, &CommandTable::UpdateAll);
    // Operator mode: the pair is the job's alone, so the commands that choose one are gone,
    // from the menu, the toolbar and the keys.
    if (app.OperatorMode()) {
        open->setVisible(false);
        choose->setVisible(false);
    }
}

void MainWindow::ShowHistory()
{
    HistoryDialog dialog(this);
    dialog.Load(DefaultRunLogPath());
    dialog.exec();
}

void MainWindow::ShowGuide()
{
    if (!m_guide) m_guide = new GuideDialog(this);
    m_guide->show();
    m_guide->raise();
    m_guide->activateWindow();
}

void MainWindow::FillRecentFiles()
{
    m_recentFiles->clear();
    const QStringList files = m_app.RecentFiles();
    int number = 0;
    for (const QString& path : files) {
        ++number;
        QString name = QFileInfo(path).fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* a = m_recentFiles->addAction(QStringLiteral("&%1 %2").arg(number).arg(name));
        a->setToolTip(path);
        a->setStatusTip(path);
        connect(a, &QAction::triggered, this, [this, path] { m_app.OpenWhenFree({path}); });
    }
    m_recentFiles->setEnabled(!files.isEmpty());
}

bool MainWindow::BuildBars()
{
    if (!CreateToolBar()) {
        qDebug("Failed to create toolbar");
        return false;
    }
    if (!CreateStatusBar()) {
        qDebug("Failed to create status bar");
        return false;
    }
    return true;
}

bool MainWindow::CreateToolBar()
{
    const QPixmap strip(QStringLiteral(":/res/toolbar.png"));
    if (strip.isNull() || strip.width() < 160 || strip.height() < 20) return false;
    m_toolBar = new QToolBar(tr("Toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("toolbar"));
    m_toolBar->setMovable(true);
    m_toolBar->setFloatable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setIconSize(QSize(40, 20));
    const int order[] = {ID_CHOOSE_MCU, ID_FILE_OPEN, 0, ID_PROTECT_ZONE, 0, ID_SEND};
    int image = 0;
    for (int id : order) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* a = m_commands.Action(id);
        a->setIcon(QIcon(strip.copy(image * 40, 0, 40, 20)));
        ++image;
        m_toolBar->addAction(a);
        // Tab reaches the toolbar too: Space or Enter on a button runs its command.
        if (QWidget* button = m_toolBar->widgetForAction(a)) button->setFocusPolicy(Qt::TabFocus);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    // The padlock shows the protect zone's state at a glance: shut while on, open while off.
    QAction* protect = m_commands.Action(ID_PROTECT_ZONE);
    const QIcon shut = protect->icon();
    const QIcon open(QPixmap(QStringLiteral(":/res/padlock-open.png")));
    auto showLock = [protect, shut, open](bool on) { protect->setIcon(on ? shut : open); };
    connect(protect, &QAction::toggled, this, showLock);
    showLock(m_app.Workbench().ProtectZone() == 1);
    return true;
}

bool MainWindow::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    if (!bar) return false;
    bar->setSizeGripEnabled(true);
    // The message pane shows "Ready" whenever no command prompt is on display. A message too
    // long for the window's width is cut at its edge; its tooltip holds it whole.
    connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& text) {
        bar->setToolTip(text);
        if (text.isEmpty()) bar->showMessage(QString::fromLatin1(kReadyStatus));
    });
    bar->showMessage(QString::fromLatin1(kReadyStatus));
    // Operator mode stays in sight, whatever the message pane says.
    if (m_app.OperatorMode()) {
        auto* mode = new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(kOperatorModeTitle)), bar);
        mode->setObjectName(QStringLiteral("operatorMode"));
        mode->setToolTip(QStringLiteral("Only released production jobs are programmed on this station, "
                                        "as its system settings say"));
        bar->addPermanentWidget(mode);
    }
    connect(m_view, &SendPanel::statusNote, this, &MainWindow::ShowStatus);
    connect(&m_app, &Application::statusNote, this, &MainWindow::ShowStatus);
    return true;
}

void MainWindow::ShowStatus(const QString& text)
{
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

namespace {

// The screens' free areas that hold all of `rect`, frame allowance included.
bool LiesOnAScreen(const QRect& rect, const QMargins& frame)
{
    const QRect framed = rect.marginsAdded(frame);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(framed)) return true;
    return false;
}

// `place` moved, as little as it takes, into `room` (which it must fit).
QRect MovedInto(QRect place, const QRect& room)
{
    if (place.right() > room.right()) place.moveRight(room.right());
    if (place.bottom() > room.bottom()) place.moveBottom(room.bottom());
    if (place.left() < room.left()) place.moveLeft(room.left());
    if (place.top() < room.top()) place.moveTop(room.top());
    return place;
}

}  // namespace

QSize MainWindow::WholePanelSize() const
{
    // The card scrolls inside the panel; the panel's own hint stops at the scroll area's
    // limit, so the card's whole size takes the scroll area's place in it.
    QSize panel = m_view->sizeHint();
    const auto* scroll = m_view->findChild<QScrollArea*>();
    if (scroll && scroll->widget()) {
        const QSize card = scroll->widget()->sizeHint();
        const QSize shown = scroll->sizeHint();
        panel.setWidth(std::max(panel.width(), card.width() + 2 * scroll->frameWidth()));
        panel.setHeight(panel.height() - shown.height() + card.height() + 2 * scroll->frameWidth());
    }
    int height = panel.height();
    if (menuBar()) height += menuBar()->sizeHint().height();
    if (m_toolBar && m_toolBar->isVisibleTo(this)) height += m_toolBar->sizeHint().height();
    if (statusBar()) height += statusBar()->sizeHint().height();
    return {panel.width(), height};
}

void MainWindow::PlaceOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry().marginsRemoved(kFrameAllowance);
    setMinimumSize(kMinimumFrameSize.boundedTo(room.size()));
    const WindowPlace last = LastWindowPlace();
    if (!last.rect.isEmpty() && LiesOnAScreen(last.rect, kFrameAllowance)) {
        setGeometry(last.rect);
        // The operator's own size: the panel does not make it grow.
        m_givenSize = QSize();
        if (last.maximized) setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const QSize size = WholePanelSize().expandedTo(kFrameSize).boundedTo(room.size());
    QRect place(QPoint(), size);
    place.moveCenter(room.center());
    setGeometry(place);
    m_givenSize = size;
}

QMargins MainWindow::FrameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
    return known.isNull() ? kFrameAllowance : known;
}

void MainWindow::GrowToPanel()
{
    if (!isVisible() || isMaximized() || isFullScreen() || !screen() || size() != m_givenSize) return;
    const QRect room = screen()->availableGeometry().marginsRemoved(FrameMargins());
    const QSize want = WholePanelSize().expandedTo(size()).boundedTo(room.size());
    if (want == size()) return;
    m_givenSize = want;
    setGeometry(MovedInto(QRect(geometry().topLeft(), want), room));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(m_placed, true)) return;
    // The first step has the keyboard: Space chooses the profile, and no row of the panel
    // starts with a text cursor in it.
    if (m_toolBar)
        if (QWidget* first = m_toolBar->widgetForAction(m_commands.Action(ID_CHOOSE_MCU))) first->setFocus();
    // The window manager frames the window after it is mapped; its real frame is known then.
    QTimer::singleShot(200, this, &MainWindow::KeepOnScreen);
}

void MainWindow::KeepOnScreen()
{
    if (isMaximized() || isFullScreen() || !screen()) return;
    const QRect room = screen()->availableGeometry().marginsRemoved(FrameMargins());
    if (room.isEmpty() || room.contains(geometry())) return;
    const QSize fitting = size().boundedTo(room.size()).expandedTo(minimumSize());
    if (size() == m_givenSize) m_givenSize = fitting;
    setGeometry(MovedInto(QRect(geometry().topLeft(), fitting), room));
}

void MainWindow::UpdateTitle()
{
    setWindowTitle(m_app.Title() + QStringLiteral(" - ") + QString::fromLatin1(kProgramName));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const auto urls = event->mimeData()->urls();
    event->acceptProposedAction();
    OpenDroppedFiles(urls);
}

void MainWindow::OpenDroppedFiles(const QList<QUrl>& urls)
{
    // Each dropped firmware file opens in turn as by Open, without Open's enable rule; a
    // dropped profile is chosen as by Choose MCU Module. Profiles first: firmware dropped
    // together with its profile converts under it.
    QStringList profiles, firmware;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString file = url.toLocalFile();
        const bool profile = QFileInfo(file).suffix().compare(QStringLiteral("m08"), Qt::CaseInsensitive) == 0;
        (profile ? profiles : firmware) << file;
    }
    m_app.OpenWhenFree(profiles + firmware);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // During a run the window stays: while records are written the close box asks, like
    // Stop, and a stopped write closes the window once its run has told how it ended.
    if (m_view && m_app.Workbench().Running()) {
        if (m_view->Progress().isVisible() && m_view->Progress().AskToStop()) m_closeAfterRun = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) SetLastWindowPlace({normalGeometry(), isMaximized()});
}
