/*
 * Writes a run's events as JSON lines through PrintJsonLine. Each observer callback builds one
 * event object, and Print adds the device name and the m_extra fields before printing it. Record
 * indexes and progress come from the shared RunFigures, and addresses are read back from the image
 * using the profile's record size. Result builds the closing result object with the same additions
 * but returns it instead of printing it.
 */
#include "JsonEvents.h"

#include <QString>
#include <cstdlib>

#include "JsonMessenger.h"
#include "protocol/Protocol.h"

// Any phase other than Transfer is named handshake.
const char* PhaseName(RunPhase phase) { return phase == RunPhase::Transfer ? "transfer" : "handshake"; }

std::string HexText(const std::vector<uint8_t>& bytes)
{
    // Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff".
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

JsonEvents::JsonEvents(std::string device, const ModelProfile& profile, const std::vector<uint8_t>& image,
                         const RunFigures& figures, std::function<RunEnd()> cause)
    : m_device(std::move(device)), m_profile(profile), m_image(image), m_figures(figures), m_cause(std::move(cause))
{
}

void JsonEvents::Print(QJsonObject event, JsonLine kind) const
{
    // An empty device name leaves the field out; the extra fields go in last and replace fields of
    // the same name.
    if (!m_device.empty()) event.insert("device", QString::fromStdString(m_device));
    for (auto it = m_extra.begin(); it != m_extra.end(); ++it)
        event.insert(it.key(), it.value());
    PrintJsonLine(event, kind);
}

int32_t JsonEvents::AddressOf(int32_t record) const
{
    const auto size = static_cast<std::size_t>(RecordSize(m_profile.RAWDATASIZE));
    const std::size_t at = static_cast<std::size_t>(record) * size;
    // A negative record, or one whose bytes would run past the end of the image, has no address
    // and gives -1.
    if (record < 0 || at + size > m_image.size()) return -1;
    const uint8_t* r = m_image.data() + at;
    // A 128-byte record carries a 16-bit address in bytes 1 and 2.
    return m_profile.RAWDATASIZE == 128 ? (r[1] << 8 | r[2]) : RecordAddress(r);
}

void JsonEvents::OnPhase(RunPhase phase)
{
    // Remembered so answers can be labelled with their phase and given a record index only during
    // the transfer.
    m_phase = phase;
    Print({{"event", "phase"}, {"phase", PhaseName(phase)}});
}

void JsonEvents::OnStatus(const std::string& text)
{
    // Status, record, answer, skip and progress events print as JsonLine::Progress; phase, retry,
    // end-frame and end events use the default kind.
    Print({{"event", "status"}, {"text", QString::fromStdString(text)}}, JsonLine::Progress);
}

// The progress position counts the current record, so it is the record's number plus one
// when its frame goes out.
void JsonEvents::OnFrameOut(const std::vector<uint8_t>& frame, FrameKind kind)
{
    if (kind == FrameKind::End) {
        Print({{"event", "end-frame"}, {"bytes", qint64(frame.size())}});
        return;
    }
    const int32_t index = m_figures.Position() - 1;
    Print({{"event", "record"}, {"index", index}, {"address", AddressOf(index)}, {"bytes", qint64(frame.size())}},
          JsonLine::Progress);
}

void JsonEvents::OnAnswerIn(const std::vector<uint8_t>& answer)
{
    QJsonObject event{
        {"event", "answer"}, {"phase", PhaseName(m_phase)}, {"data", QString::fromStdString(HexText(answer))}};
    if (m_phase == RunPhase::Transfer) event.insert("index", m_figures.Position() - 1);
    Print(event, JsonLine::Progress);
}

void JsonEvents::OnRetry(int32_t record, int32_t retries)
{
    Print({{"event", "retry"}, {"index", record}, {"address", AddressOf(record)}, {"retries", retries}});
}

void JsonEvents::OnSkip(int32_t record)
{
    Print({{"event", "skip"}, {"index", record}, {"address", AddressOf(record)}}, JsonLine::Progress);
}

void JsonEvents::OnPercent(std::optional<int> percent)
{
    // An absent or repeated percent prints no event.
    if (!percent || percent == m_percent) return;
    m_percent = percent;
    Print({{"event", "progress"},
           {"percent", *percent},
           {"records", m_figures.Position()},
           {"of", m_figures.RecordsTotal()},
           {"retries", m_figures.Retries()},
           {"elapsedMs", qint64(m_figures.DurationMs())}},
          JsonLine::Progress);
}

void JsonEvents::OnEnd(RunPhase phase, bool ok)
{
    // The cause is asked for when the run ends, not at construction, so it tells why this run
    // stopped.
    Print({{"event", "end"}, {"phase", PhaseName(phase)}, {"ok", ok}, {"cause", RunEndName(m_cause())}});
}

QJsonObject JsonEvents::Result(RunOutcome outcome, const std::string& message) const
{
    const RunFigures& f = m_figures;
    QJsonObject skippedBy;
    for (const auto& [reason, count] : f.SkippedBy())
        skippedBy.insert(QString::fromStdString(reason), count);
    QJsonObject event{{"event", "result"},
                      {"outcome", OutcomeName(outcome)},
                      {"exit", OutcomeExitClass(outcome)},
                      {"message", QString::fromStdString(message)},
                      {"accepted", f.Accepted()},
                      {"skipped", f.Skipped()},
                      {"skippedBy", skippedBy},
                      {"frames", f.Frames()},
                      {"endFrameSent", f.EndFrameSent()},
                      {"refusals", f.Refusals()},
                      {"retries", f.Retries()},
                      {"bytesOut", qint64(f.BytesOut())},
                      {"bytesIn", qint64(f.BytesIn())},
                      {"durationMs", qint64(f.DurationMs())},
                      {"bytesPerSecond", qint64(f.Rate())}};
    // Result does not go through Print, so it adds the device and the extra fields itself.
    if (!m_device.empty()) event["device"] = QString::fromStdString(m_device);
    for (auto it = m_extra.begin(); it != m_extra.end(); ++it)
        event.insert(it.key(), it.value());
    return event;
}
