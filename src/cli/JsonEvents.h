#pragma once
// "send --json": every event of one device's run as a JSON line, an observer of its engine
// beside the JsonMessenger that carries the messages. The README and the man page list the
// events and their members.

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "JsonMessenger.h"
#include "engine/RunFigures.h"
#include "engine/RunObserver.h"
#include "profile/ModelProfile.h"
#include "protocol/RunEnd.h"

class JsonEvents : public RunObserver {
public:
    // `image`: the converted image, to name each record's address; `figures` (the run
    // session's) is told every
    // event before this observer; `cause` says why a phase ended, asked at its end.
    JsonEvents(std::string device, const ModelProfile& profile, const std::vector<uint8_t>& image,
                const RunFigures& figures, std::function<RunEnd()> cause);

    void OnPhase(RunPhase phase) override;
    void OnStatus(const std::string& text) override;
    void OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind) override;
    void OnAnswerIn(const std::vector<uint8_t>& answer) override;
    void OnRetry(int32_t record, int32_t retries) override;
    void OnSkip(int32_t record) override;
    void OnPercent(std::optional<int> percent) override;
    void OnEnd(RunPhase phase, bool ok) override;

    // Members every event of this run carries besides "device" (a station's "slot", "unitId").
    void SetExtra(QJsonObject extra) { m_extra = std::move(extra); }

    // An event of this device: "device" and the extra members are added when set. Progress
    // (records, answers, skips, status, percent) may be dropped for a reader that falls behind.
    void Print(QJsonObject event, JsonLine kind = JsonLine::Kept) const;

    // The "result" event of the whole run: its outcome, exit class, message and figures.
    QJsonObject Result(RunOutcome outcome, const std::string& message) const;

private:
    int32_t AddressOf(int32_t record) const;

    std::string m_device;
    const ModelProfile& m_profile;
    const std::vector<uint8_t>& m_image;
    const RunFigures& m_figures;
    std::function<RunEnd()> m_cause;
    RunPhase m_phase = RunPhase::Handshake;
    std::optional<int> m_percent;
    QJsonObject m_extra;
};

// "handshake" or "transfer".
const char* PhaseName(RunPhase phase);
// Bytes as lower-case hexadecimal digits.
std::string HexText(const std::vector<uint8_t>& bytes);
