#pragma once
// The result of the last run across the top of the window: passed, failed, incomplete or not
// changed, in words, with an icon and a colour of its own each, and the next step under it.
// It stays while the bench keeps the run (until the profile, the firmware or a new run
// changes it).

#include <QString>
#include <QWidget>
#include <optional>

#include "engine/Bench.h"

class QLabel;

// What the last run did to the UPS, as the banner says it.
enum class RunResult {
    Passed,      // programmed
    Failed,      // a failure after records went out: the UPS is incomplete
    Incomplete,  // stopped by the operator after records went out
    NotChanged,  // the run ended before any record was written
};

RunResult ResultOf(const LastRun& run);

// The banner's two lines: the result in words and the next step.
struct BannerTexts {
    QString headline;
    QString next;
};
BannerTexts DescribeResult(const LastRun& run);

class ResultBanner : public QWidget {
    Q_OBJECT
public:
    explicit ResultBanner(QWidget* parent = nullptr);

    // Shows the run, or hides the banner when there is none.
    void Show(const std::optional<LastRun>& run);
    std::optional<RunResult> Result() const { return m_result; }
    QString Headline() const;
    QString NextStep() const;

private:
    QLabel* m_icon;
    QLabel* m_headline;
    QLabel* m_next;
    std::optional<RunResult> m_result;
};
