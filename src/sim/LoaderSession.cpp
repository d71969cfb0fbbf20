#include "LoaderSession.h"

#include <chrono>
#include <cstdio>

namespace {

// Time the loader takes to announce itself after the host has settled its baud rate: long
// enough for a host to finish opening and configuring the port.
constexpr int kAnnounceAfterMs = 50;
// A line quiet this long after an unknown byte is taken to be between frames again.
constexpr int kResyncQuietMs = 20;
// A frame whose rest does not come within this time was cut short.
constexpr int kInterByteMs = 1000;
// Bytes of a flash command kept while waiting for its CR.
constexpr std::size_t kMaxCommand = 256;

std::string ByteHex(unsigned b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFFu);
    return buf;
}

std::string AddressText(std::uint32_t a)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(a));
    return buf;
}

}  // namespace

SessionEnd LoaderSession::EndFor(int result)
{
    return result == PtyLine::kStopped ? SessionEnd::Stopped : SessionEnd::HostGone;
}

void LoaderSession::Error(const std::string& text)
{
    m_report.errors.push_back(text);
    std::fprintf(stderr, "zorvan-loader-sim: %s\n", text.c_str());
}

bool LoaderSession::Send(const sim::Bytes& bytes)
{
    if (m_line.Write(bytes, m_options.splitMs, m_options.byteGapMs)) return true;
    std::fprintf(stderr, "zorvan-loader-sim: cannot write to the line\n");
    return false;
}

SessionEnd LoaderSession::Run()
{
    m_line.SetWireTime(m_options.wireTime);
    int r = m_options.recordSize == 128 ? AwaitBaudChange() : AwaitFlashCommand();
    if (r < 0) return EndFor(r);
    m_line.WatchHost(true);
    if (m_options.expectCommandBaud && m_report.commandBaud != m_options.expectCommandBaud)
        Error("command at " + std::to_string(m_report.commandBaud) + " baud, expected " +
              std::to_string(m_options.expectCommandBaud));
    r = AnswerCommand();
    if (r < 0) return EndFor(r);
    if (r == 0) return EndFor(DrainUntilHostGone());
    return ReceiveFrames();
}

int LoaderSession::AwaitFlashCommand()
{
    sim::Bytes text;
    for (;;) {
        int b = m_line.ReadByte(-1);
        if (b < 0) return b;
        if (b != 0x0D) {
            if (text.size() == kMaxCommand) text.erase(text.begin());
            text.push_back(static_cast<std::uint8_t>(b));
            continue;
        }
        m_report.commandSeen = true;
        m_report.command = text;
        m_report.commandBaud = m_line.Baud();
        if (!m_options.flashCommand || *m_options.flashCommand == text) return 0;
        // A loader that does not know the command stays in the application and says nothing;
        // the host will give up and close the port.
        Error("flash command \"" + std::string(text.begin(), text.end()) + "\" is not the expected \"" +
              std::string(m_options.flashCommand->begin(), m_options.flashCommand->end()) + "\"");
        m_line.WatchHost(true);
        text.clear();
    }
}

int LoaderSession::AwaitBaudChange()
{
    // The host sends nothing for 128-byte records; opening the port and setting the command
    // rate is all the loader sees. Opening may pass through other rates (the port's default,
    // or an open, close and open again), so the rate must have settled before the loader
    // announces itself.
    using Clock = PtyLine::Clock;
    int settled = PtyLine::kSentinelBaud;
    Clock::time_point since{};
    for (;;) {
        int r = m_line.Idle(5);
        if (r < 0) return r;
        const int baud = m_line.Baud();
        if (baud == PtyLine::kSentinelBaud || baud == 0) {
            settled = PtyLine::kSentinelBaud;
            continue;
        }
        if (baud != settled) {
            settled = baud;
            since = Clock::now();
            continue;
        }
        // Told the command rate, the loader waits for it: the rate a port opens at comes
        // before the host has emptied its input, and an announcement then would be lost.
        if (m_options.expectCommandBaud && settled != m_options.expectCommandBaud) continue;
        if (Clock::now() - since >= std::chrono::milliseconds(kAnnounceAfterMs)) break;
    }
    if (m_line.Pending()) {
        Error(std::to_string(m_line.Pending()) + " bytes arrived before the ready announcement");
        m_line.DropPending();
    }
    m_report.commandSeen = true;
    m_report.commandBaud = settled;
    return 0;
}

int LoaderSession::AnswerCommand()
{
    switch (m_options.readyMode) {
    case SimOptions::ReadyMode::Ready:
        return Send(sim::ReadyAnswer(m_options.recordSize)) ? 1 : PtyLine::kHostGone;
    case SimOptions::ReadyMode::Custom:
        // Whatever the host makes of it, it may go on to send records.
        return Send(m_options.customReady) ? 1 : PtyLine::kHostGone;
    case SimOptions::ReadyMode::NotReady:
        return Send(sim::NotReadyAnswer(m_options.recordSize)) ? 0 : PtyLine::kHostGone;
    case SimOptions::ReadyMode::Silent: return 0;
    }
    return 0;
}

int LoaderSession::DrainUntilHostGone()
{
    // Not in the loader: whatever comes now is not for it.
    for (;;) {
        int r = m_line.DiscardUntilQuiet(1000);
        if (r < 0) return r;
    }
}

SessionEnd LoaderSession::ReceiveFrames()
{
    for (;;) {
        int first = m_line.ReadByte(-1);
        if (first < 0) return EndFor(first);
        const int baud = m_line.Baud();
        const sim::FrameShape shape = sim::ShapeOf(static_cast<std::uint8_t>(first));

        if (shape.kind == sim::FrameKind::Unknown) {
            Error("unknown first byte " + ByteHex(first) + " after record frame " + std::to_string(m_frameSeq) +
                  "; resynchronising");
            int r = m_line.DiscardUntilQuiet(kResyncQuietMs);
            if (r < 0) return EndFor(r);
            // The echo of a 128-byte record cannot be refused without its data: stay silent
            // and let the host time out.
            if (m_options.recordSize != 128 && !Send(sim::kRefused)) return SessionEnd::HostGone;
            continue;
        }

        sim::Bytes frame{static_cast<std::uint8_t>(first)};
        while (frame.size() < shape.length) {
            int b = m_line.ReadByte(kInterByteMs);
            if (b == PtyLine::kTimeout) break;
            if (b < 0) return EndFor(b);
            frame.push_back(static_cast<std::uint8_t>(b));
        }
        if (frame.size() < shape.length) {
            Error("frame starting " + ByteHex(first) + " cut short after " + std::to_string(frame.size()) +
                  " of " + std::to_string(shape.length) + " bytes");
            if (m_options.recordSize != 128 && !Send(sim::kRefused)) return SessionEnd::HostGone;
            continue;
        }

        if (shape.kind == sim::FrameKind::End) {
            const sim::Bytes expected = sim::EndFrame(m_options.addressWidth);
            const sim::Bytes other = sim::EndFrame(m_options.addressWidth == 24 ? 16 : 24);
            if (frame == expected) {
                m_report.end = true;
                return SessionEnd::EndFrame;
            }
            if (frame == other) {
                Error("end frame of the " + std::string(m_options.addressWidth == 24 ? "16" : "24") +
                      "-bit form on a " + std::to_string(m_options.addressWidth) + "-bit line");
                m_report.end = true;
                return SessionEnd::EndFrame;
            }
            Error("bad end frame " + sim::Hex(frame));
            continue;
        }

        int r = HandleRecordFrame(frame, baud);
        if (r < 0) return EndFor(r);
        if (r == 1) return SessionEnd::HangUp;
    }
}

int LoaderSession::HandleRecordFrame(const sim::Bytes& frame, int baud)
{
    const int seq = ++m_frameSeq;
    if (!m_report.programBaud) m_report.programBaud = baud;
    if (m_options.expectProgramBaud && baud != m_options.expectProgramBaud && !m_programBaudFlagged) {
        m_programBaudFlagged = true;
        Error("record frame " + std::to_string(seq) + " at " + std::to_string(baud) + " baud, expected " +
              std::to_string(m_options.expectProgramBaud));
    }

    const sim::RecordFrame record = sim::DecodeRecordFrame(frame, m_options.recordSize, m_options.addressWidth);
    m_report.frames.push_back({seq, record.address, record.ok ? "refused" : "bad"});
    SessionReport::Frame& entry = m_report.frames.back();
    if (record.ok)
        m_recordNumber.try_emplace(record.address, static_cast<int>(m_recordNumber.size()) + 1);
    else
        Error("record frame " + std::to_string(seq) + " at " + AddressText(record.address) + ": " + record.fault);

    if (seq == m_options.hangupAfter) return 1;  // unanswered, not written
    if (m_options.silentAfter && seq > m_options.silentAfter) {
        // Gone quiet: what comes now is taken in, never answered, never written.
        entry.status = "unanswered";
        return 0;
    }

    if (m_options.flashDelayMs) {
        if (int r = m_line.Sleep(m_options.flashDelayMs); r < 0) return r;
    }
    if (!record.ok) {
        const sim::Bytes refusal = m_options.recordSize == 128
            ? sim::RefusalEcho(sim::Bytes(frame.begin() + 4, frame.end()))
            : sim::kRefused;
        return Send(refusal) ? 0 : PtyLine::kHostGone;
    }
    if (seq == m_options.garbageFrame) {
        if (!Send(sim::kGarbage)) return PtyLine::kHostGone;
        if (m_options.garbageRecoverMs < 0) return 0;  // "refused": nothing written
        if (int r = m_line.Sleep(m_options.garbageRecoverMs); r < 0) return r;
    }
    return AnswerRecord(record, entry);
}

int LoaderSession::AnswerRecord(const sim::RecordFrame& record, SessionReport::Frame& entry)
{
    const int number = m_recordNumber[record.address];
    auto wanted = m_options.refuse.find(number);
    if (wanted != m_options.refuse.end() && m_refusals[number] < wanted->second) {
        ++m_refusals[number];
        entry.status = "refused";
        const sim::Bytes refusal = m_options.recordSize == 128 ? sim::RefusalEcho(record.data) : sim::kRefused;
        return Send(refusal) ? 0 : PtyLine::kHostGone;
    }
    m_report.flash.Write(record.address, record.data);
    entry.status = "accepted";
    return Send(m_options.recordSize == 128 ? record.data : sim::kAccepted) ? 0 : PtyLine::kHostGone;
}
