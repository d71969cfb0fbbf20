#pragma once
// The main window: menu, toolbar, status bar and the send panel, wired to the bench, and files
// dropped on it. It decides nothing of its own: its actions call the bench (or the program and
// the panel that work on it), and their enable states follow the bench's changed signal.

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QSize>
#include <QUrl>

#include "shell/CommandTable.h"

class Application;
class GuideDialog;
class QDockWidget;
class RunLogPane;
class SendPanel;
class QMenu;
class QStatusBar;
class QToolBar;
class SleepInhibitor;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The least size the window opens at, which reads well at the default font (it opens
    // larger where the panel needs more), and the smallest it can be made: the toolbar, the
    // panel's captions and the map still fit. On a screen smaller than either, the screen's
    // free area decides.
    static constexpr QSize kFrameSize{600, 440};
    static constexpr QSize kMinimumFrameSize{480, 320};
    // What the window manager adds around the window, until the real frame is known: a title
    // bar and thin borders.
    static constexpr QMargins kFrameAllowance{4, 30, 4, 4};

    explicit MainWindow(Application& app);
    ~MainWindow() override;

    // Builds toolbar and status bar; false (after a debug line) when either cannot be made.
    bool BuildBars();
    // Before the first show: where the window was closed last, when that still lies on a
    // screen; else centred on the screen's free area, as large as the whole panel needs and
    // never larger than that area.
    void PlaceOnScreen();
    // The size that shows the whole panel, its bars and menu without scrolling.
    QSize WholePanelSize() const;

    CommandTable& Commands() { return m_commands; }
    // The port map changed (MCU > Ports...): the panel looks at the port again.
    void PortsChanged();
    SendPanel* Panel() const { return m_view; }
    QToolBar* ToolBar() const { return m_toolBar; }
    // View > Run Log: the lines of this session's runs, shown and hidden by the operator.
    RunLogPane* RunLog() const { return m_runLog; }
    QDockWidget* RunLogDock() const { return m_runLogDock; }
    // Help > User Guide (F1): made at its first showing, then shown again as it was left.
    GuideDialog* Guide() const { return m_guide; }
    void UpdateTitle();
    void OpenDroppedFiles(const QList<QUrl>& urls);

    // The rule of Open: only while the chosen profile is valid.
    bool CanOpen() const;
    // The one place that writes the status bar: a note about an open or a run; empty: "Ready".
    void ShowStatus(const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateCommands();
    bool CreateToolBar();
    bool CreateStatusBar();
    void FillRecentFiles();
    // File > History...: the run records of this user, newest first.
    void ShowHistory();
    // Once the window manager has framed the window: frame and all inside the free area.
    void KeepOnScreen();
    void ShowGuide();
    // The panel has grown (findings, a last run): a window still at the size it was given
    // grows with it, within the screen's free area; one the operator sized stays as it is.
    void GrowToPanel();
    QMargins FrameMargins() const;

    Application& m_app;
    CommandTable m_commands;
    SendPanel* m_view = nullptr;
    QToolBar* m_toolBar = nullptr;
    RunLogPane* m_runLog = nullptr;
    QDockWidget* m_runLogDock = nullptr;
    GuideDialog* m_guide = nullptr;
    QMenu* m_recentFiles = nullptr;
    SleepInhibitor* m_sleepInhibitor = nullptr;  // suspend is refused while the window exists
    QSize m_givenSize;             // the size the program gave the window last
    bool m_placed = false;         // KeepOnScreen has run after the first show
    bool m_closeAfterRun = false;  // the close box stopped a write: close when the run has ended
};
