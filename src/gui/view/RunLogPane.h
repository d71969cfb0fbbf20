#pragma once
// The run log pane: what each run of the window said and heard, line by line with the time,
// for the operator who wants to know what the device answered. It watches the bench's run
// session like the progress dialogs and keeps the newest runs since the program started;
// Copy puts them on the clipboard, Save writes them to a file whole.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>

#include "engine/RunObserver.h"

class Bench;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class RunLogPane : public QWidget, private RunObserver {
    Q_OBJECT
public:
    // The runs kept, and the lines of one run beyond which it keeps only a count: a run of a
    // large image in 16-byte records has tens of thousands of frames.
    static constexpr int kKeptRuns = 20;
    static constexpr int kLinesPerRun = 20000;

    explicit RunLogPane(Bench& bench, QWidget* parent = nullptr);
    ~RunLogPane() override;

    // Every kept run, oldest first, as Copy and Save give it.
    QString Text() const;
    int RunsKept() const { return static_cast<int>(m_runs.size()); }
    // Where Save writes; returns an empty path for Cancel. Tests give their own.
    void SetSaveChooser(std::function<QString(QWidget*)> chooser) { m_chooseSavePath = std::move(chooser); }
    // Writes the log to `path` whole (temporary file, then rename). False with `error` set.
    bool SaveTo(const QString& path, QString* error) const;

    QPlainTextEdit* View() const { return m_view; }
    QPushButton* CopyButton() const { return m_copy; }
    QPushButton* SaveButton() const { return m_save; }
    QString Note() const;

private:
    void OnCommandOut(const std::vector<uint8_t>& command) override;
    void OnPhase(RunPhase phase) override;
    void OnMessage(const std::string& text, MsgIcon icon) override;
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnAccept(int32_t record) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnEnd(RunPhase phase, bool ok) override;
    void OnRunEnd(RunOutcome outcome, const std::string& message) override;

    struct Run {
        QStringList lines;
        int leftOut = 0;  // lines beyond kLinesPerRun
    };
    // The run under way, begun by its first event.
    Run& Current();
    void Add(const QString& line);
    QString Where(int32_t record) const;
    void Copy();
    void Save();
    void Rebuild();

    Bench& m_bench;
    std::deque<Run> m_runs;
    bool m_inRun = false;
    int m_runNumber = 0;
    RunPhase m_phase = RunPhase::Handshake;
    int32_t m_nextRecord = 0;              // the record whose frame goes out next
    std::map<int32_t, int32_t> m_address;  // image record number -> flash address, of this run
    bool m_wideAddresses = true;
    QPlainTextEdit* m_view;
    QPushButton* m_copy;
    QPushButton* m_save;
    QLabel* m_note;
    std::function<QString(QWidget*)> m_chooseSavePath;
};
