// The ready handshake and the record transfer driven by arbitrary device answers and event
// orders: ticks, bytes arriving (announced or not), the answer time-out, Stop, port failures,
// and message boxes during which further events arrive. A model of the stop-and-wait rules
// watches every byte that goes out and every end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "protocol/HandshakeMachine.h"
#include "protocol/Protocol.h"
#include "protocol/TransferMachine.h"

namespace {

// The input, read from the front: the set-up bytes first, then one byte per event.
struct Script {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool Done() const { return pos >= size; }
    uint8_t Next() { return pos < size ? data[pos++] : 0; }
};

// What the transfer may do, as the loader sees it: frames of the records that are not
// skipped, in image order, one at a time; a refused frame at most three times; the end
// frame only after the last of them was accepted; one end, and silence after it.
struct Watch {
    bool transfer = false;
    ModelProfile profile;
    std::vector<ByteArray> frames;  // the frames of the records that are not skipped
    ByteArray endFrame;
    std::size_t next = 0;  // the record whose frame goes or went out
    int sends = 0;         // sends of that frame since it was last accepted
    bool awaiting = false;
    bool endFrameSent = false;
    bool closed = false;
    bool slowLine = false;  // written bytes stay queued until the script drains them
    int queued = 0;
    int ends = 0;
    ByteArray lastAnswer;

    void Wrote(const ByteArray& frame, bool wentOut)
    {
        FUZZ_CHECK(transfer);  // the handshake only listens
        FUZZ_CHECK(ends == 0);
        FUZZ_CHECK(!closed);
        FUZZ_CHECK(!awaiting);
        if (!wentOut) return;
        if (slowLine) queued += static_cast<int>(frame.size());
        if (frame == endFrame) {
            FUZZ_CHECK(next == frames.size());
            FUZZ_CHECK(!endFrameSent);
            endFrameSent = true;
            return;
        }
        FUZZ_CHECK(next < frames.size());
        FUZZ_CHECK(frame == frames[next]);
        FUZZ_CHECK(++sends <= TransferMachine::kMaxRetries);
        awaiting = true;
    }

    void Read(const ByteArray& answer)
    {
        FUZZ_CHECK(ends == 0);
        FUZZ_CHECK(!closed);
        lastAnswer = answer;
        if (!transfer) return;
        FUZZ_CHECK(awaiting);
        bool accepted = false;
        if (profile.RAWDATASIZE == 128) {
            const ByteArray& f = frames[next];
            accepted = answer == ByteArray(f.begin() + kEchoDataOffset, f.end());
        } else if (answer == AcceptedAnswer()) {
            accepted = true;
        } else if (answer != RefusedAnswer()) {
            return;  // neither answer: the frame still awaits its answer
        }
        awaiting = false;
        if (accepted) {
            ++next;
            sends = 0;
        }
    }

    void Ended(bool ok)
    {
        FUZZ_CHECK(++ends == 1);
        // Success only once the end frame has left the port.
        if (transfer)
            FUZZ_CHECK(!ok || (endFrameSent && queued == 0));
        else
            FUZZ_CHECK(ok == (lastAnswer == ReadyAnswer(profile.RAWDATASIZE)));
    }
};

class FuzzPort : public SerialIO {
public:
    explicit FuzzPort(Watch& w) : m_watch(w) {}
    bool Write(const std::vector<uint8_t>& bytes) override
    {
        m_watch.Wrote(bytes, !failWrites);
        return !failWrites;
    }
    int BytesWaiting() override
    {
        FUZZ_CHECK(!m_watch.closed);
        return failed ? -1 : static_cast<int>(input.size());
    }
    std::vector<uint8_t> ReadAll() override
    {
        std::vector<uint8_t> out;
        out.swap(input);
        m_watch.Read(out);
        return out;
    }
    int OutputQueued() override
    {
        FUZZ_CHECK(!m_watch.closed);
        return failed ? -1 : m_watch.queued;
    }
    void CloseAtOnce() override { m_watch.closed = true; }
    std::string ErrorText() const override { return "Serial port COM1: the device went away."; }

    std::vector<uint8_t> input;
    bool failed = false;
    bool failWrites = false;

private:
    Watch& m_watch;
};

class FuzzHost : public HandshakeHost, public TransferHost {
public:
    explicit FuzzHost(Watch& w) : m_watch(w) {}
    void StartPollTimer(int) override
    {
        FUZZ_CHECK(m_watch.ends == 0);
        pollRunning = true;
    }
    void StopPollTimer() override { pollRunning = false; }
    void StartAnswerTimer(int) override
    {
        FUZZ_CHECK(m_watch.ends == 0);
        answerRunning = true;
    }
    void StopAnswerTimer() override { answerRunning = false; }
    void ShowStatus(const std::string&) override {}
    void SetProgressRange(int lower, int upper) override { FUZZ_CHECK(lower == 0 && upper >= 0); }
    void SetProgressPos(int) override {}
    void ShowPercent(std::optional<int> percent) override
    {
        FUZZ_CHECK(!percent || (*percent >= 0 && *percent <= 100));
    }
    void End(bool ok) override { m_watch.Ended(ok); }

    bool pollRunning = false;
    bool answerRunning = false;

private:
    Watch& m_watch;
};

// A message box runs an event loop: the events that follow in the script may arrive while it
// is open.
class FuzzMessenger : public Messenger {
public:
    MsgAnswer Present(const OperatorMessage&) override
    {
        if (depth < 2 && pending > 0) {
            int n = pending;
            pending = 0;
            ++depth;
            while (n-- > 0 && runOne && runOne()) {
            }
            --depth;
        }
        return MsgAnswer::Ok;
    }
    int pending = 0;
    int depth = 0;
    std::function<bool()> runOne;
};

// The machine under test behind one set of event handlers.
struct Machine {
    std::function<void()> tick, bytesArrived, answerTimeout, stop;
    std::function<void(const std::string&)> portError;
};

// Runs one event from the script; false when the script is used up.
bool RunEvent(Script& s, Watch& watch, FuzzPort& port, FuzzHost& host, FuzzMessenger& messenger, const Machine& m)
{
    if (s.Done()) return false;
    const uint8_t op = s.Next();
    const bool announce = (op & 0x80) == 0;
    auto arrive = [&](const ByteArray& bytes) {
        port.input.insert(port.input.end(), bytes.begin(), bytes.end());
        if (announce) m.bytesArrived();
    };
    switch ((op & 0x7F) % 10) {
    case 0:
        // Timers only fire while they run.
        if (host.pollRunning) m.tick();
        break;
    case 1: {
        ByteArray bytes(1 + s.Next() % 8);
        for (auto& b : bytes)
            b = s.Next();
        arrive(bytes);
        break;
    }
    case 2: arrive(AcceptedAnswer()); break;
    case 3: arrive(RefusedAnswer()); break;
    case 4:
        // The answer the machine hopes for: the ready answer, or the echo of the frame out.
        if (!watch.transfer)
            arrive(ReadyAnswer(watch.profile.RAWDATASIZE));
        else if (watch.profile.RAWDATASIZE != 128)
            arrive(AcceptedAnswer());
        else if (watch.next < watch.frames.size())
            arrive(ByteArray(watch.frames[watch.next].begin() + kEchoDataOffset, watch.frames[watch.next].end()));
        break;
    case 5:
        if (host.answerRunning) m.answerTimeout();
        break;
    case 6: m.stop(); break;
    case 7: m.portError("Serial port COM1: the device went away."); break;
    case 8:
        switch (s.Next() % 3) {
        case 0: port.failed = !port.failed; break;
        case 1: port.failWrites = !port.failWrites; break;
        default: watch.queued = 0; break;  // the line has sent everything
        }
        break;
    case 9: messenger.pending = 1 + s.Next() % 4; break;
    }
    return true;
}

void RunScript(Script& s, Watch& watch, FuzzPort& port, FuzzHost& host, FuzzMessenger& messenger, const Machine& m)
{
    messenger.runOne = [&] { return RunEvent(s, watch, port, host, messenger, m); };
    while (RunEvent(s, watch, port, host, messenger, m)) {
    }
    // The operator closes whatever is still open and stops the run; a frame on the wire is
    // given its answer time, which then runs out. The run must have ended exactly once.
    messenger.pending = 0;
    if (watch.ends == 0) m.stop();
    if (watch.ends == 0 && host.answerRunning) m.answerTimeout();
    FUZZ_CHECK(watch.ends == 1);
    // Stray events after the end find nothing to do (the watch traps any write or timer).
    port.input.insert(port.input.end(), {'A', '\r'});
    m.bytesArrived();
    m.tick();
    m.answerTimeout();
    m.stop();
    FUZZ_CHECK(watch.ends == 1);
}

void FuzzHandshake(Script& s, const ModelProfile& profile)
{
    Watch watch;
    watch.profile = profile;
    FuzzPort port(watch);
    FuzzHost host(watch);
    FuzzMessenger messenger;
    HandshakeMachine handshake(profile, port, host, messenger);
    handshake.Start();
    Machine m;
    m.tick = [&] {
        handshake.OnTick();
        FUZZ_CHECK(handshake.Ticks() <= HandshakeMachine::kMaxTicks);
    };
    m.bytesArrived = [&] { handshake.OnBytesArrived(); };
    m.answerTimeout = [] {};
    m.stop = [&] { handshake.OnCancel(); };
    m.portError = [&](const std::string& text) { handshake.OnPortError(text); };
    RunScript(s, watch, port, host, messenger, m);
}

// An image of up to four records at addresses chosen around the protected ranges, and a
// trailing part shorter than a record when the script says so.
ByteArray MakeImage(Script& s, const ModelProfile& p)
{
    const int32_t size = p.RAWDATASIZE;
    const std::size_t recordSize = static_cast<std::size_t>(ImageRecordSize(size));
    const int records = s.Next() % 5;
    ByteArray image;
    for (int i = 0; i < records; ++i) {
        const uint8_t pick = s.Next();
        const int32_t near[] = {p.ROMHEAD, p.IAPSTART, p.IAPEND,          p.INTSTART,
                                p.INTEND,  p.IAPMARK,  p.IAPSTART - size, p.INTEND + 16};
        int32_t address = near[pick % 8];
        if (pick & 0x80) address = (s.Next() << 8 | s.Next()) & ~0xF;
        const uint8_t fill = s.Next();
        if (size == 128) {
            image.insert(image.end(),
                         {0x84, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x80});
        } else {
            image.insert(
                image.end(),
                {static_cast<uint8_t>(size + 4), static_cast<uint8_t>(address >> 16),
                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(size)});
        }
        for (int k = 0; k < size; ++k)
            image.push_back(static_cast<uint8_t>(fill + k));
        FUZZ_CHECK(image.size() == recordSize * static_cast<std::size_t>(i + 1));
    }
    const uint8_t tail = s.Next();
    if (tail & 1) image.resize(image.size() + (tail >> 1) % recordSize, 0xFF);
    return image;
}

void FuzzTransfer(Script& s, const ModelProfile& profile, bool slowLine)
{
    Watch watch;
    watch.transfer = true;
    watch.profile = profile;
    watch.slowLine = slowLine;
    watch.endFrame = BuildEndFrame(profile);
    const int protectZone = s.Next() & 1;

    const ByteArray image = MakeImage(s, profile);
    const std::size_t recordSize = static_cast<std::size_t>(ImageRecordSize(profile.RAWDATASIZE));
    for (std::size_t at = 0; at + recordSize <= image.size(); at += recordSize) {
        if (!IsRecordSkipped(profile, protectZone, image.data() + at))
            watch.frames.push_back(BuildRecordFrame(profile, image.data() + at));
    }
    const std::string logPath = fuzz::ScratchFile("Recv.bin");

    FuzzPort port(watch);
    FuzzHost host(watch);
    FuzzMessenger messenger;
    TransferMachine transfer(profile, port, host, messenger, [protectZone] { return protectZone; });
    transfer.Start(image, logPath);
    Machine m;
    m.tick = [&] { transfer.OnTick(); };
    m.bytesArrived = [&] { transfer.OnBytesArrived(); };
    m.answerTimeout = [&] { transfer.OnAnswerTimeout(); };
    m.stop = [&] { transfer.OnStop(); };
    m.portError = [&](const std::string& text) { transfer.OnPortError(text); };
    RunScript(s, watch, port, host, messenger, m);
    FUZZ_CHECK(!transfer.HasReceiveLog() && !transfer.HasImage());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Script s{data, size};
    const uint8_t head = s.Next();
    ModelProfile profile = fuzz::Profile(head & 3);
    profile.loaderProtect = (head & 4) != 0;
    if (head & 8)
        FuzzTransfer(s, profile, (head & 16) != 0);
    else
        FuzzHandshake(s, profile);
    return 0;
}
