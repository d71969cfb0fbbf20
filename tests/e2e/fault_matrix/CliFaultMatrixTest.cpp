// zorvan-cli send through the fault matrix: every row is one run of the program against the
// simulated loader, followed by a clean run on the same port and work folder.

#include <regex>
#include <utility>

#include "FaultMatrix.h"

namespace matrix {
namespace {

const fs::path kData = MATRIX_DATA;

// The outcome and exit class of the run record the run left, "" when there is none.
std::pair<std::string, std::string> RecordedOutcome(const fs::path& runLog)
{
    static const std::regex fields(R"re("exit":([0-9]+).*"outcome":"([a-z-]+)")re");
    std::smatch m;
    const std::string text = ReadText(runLog);
    if (!std::regex_search(text, m, fields)) return {};
    return {m[2].str(), m[1].str()};
}

bool HasCapability(unsigned cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[cap / 32].effective & (1u << (cap % 32)));
}

class CliFaultMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        dir = MakeWorkFolder();
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir / "config");
        // Port mapping and password come from this folder only, never the user's settings.
        env = {"XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
               "HOME=" + dir.string()};
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    bool StartSend(Child& cli, const std::string& port, void (*beforeExec)() = nullptr)
    {
        return cli.Start(ZORVAN_CLI,
                         {"send", "--profile", (kData / "p16.m08").string(), "--out", dir.string(), "--port", port,
                          (kData / "fw16-tiny.s19").string()},
                         env, beforeExec);
    }

    // The operator's move of the row, once its phase has come: the signal.
    std::function<void()> Acting(const Row& row, Child& cli)
    {
        if (row.act == Act::None) return {};
        const int sig = row.act == Act::Interrupt ? SIGINT : SIGTERM;
        auto since = std::make_shared<std::optional<Clock::time_point>>();
        auto sent = std::make_shared<bool>(false);
        // Waiting for ready: well into the wait. Mid-transfer: every answer the device gives
        // logged and the next frame out, which it leaves unanswered.
        const int settleMs = row.phase == Phase::WaitReady ? 700 : 300;
        return [&row, &cli, this, sig, since, sent, settleMs] {
            if (*sent) return;
            const bool inPhase = row.phase == Phase::WaitReady
                ? cli.out.find("Waiting for ready...") != std::string::npos
                : SizeOf(dir / "Recv.bin") >= row.log.value_or("").size();
            if (!inPhase) return;
            if (!*since) *since = Clock::now();
            if (MsSince(**since) < settleMs) return;
            cli.Signal(sig);
            *sent = true;
        };
    }

    fs::path dir;
    std::vector<std::string> env;
};

TEST_P(CliFaultMatrix, EndsCleanlyAndTheNextSendSucceeds)
{
    const Row& row = GetParam();
    auto sim = std::make_unique<Simulator>();
    ASSERT_TRUE(sim->Start(row.faults, dir / "report.txt"));

    void (*beforeExec)() = nullptr;
    if (row.port == Port::NotPermitted && ::geteuid() == 0) {
        if (!HasCapability(CAP_SETPCAP))
            GTEST_SKIP() << "running as root without CAP_SETPCAP: the program cannot be started without the right "
                            "to open any device, so a refused open cannot be shown";
        beforeExec = DropDacOverrideBeforeExec;
    }
    RowPort trouble;
    std::string why;
    ASSERT_TRUE(trouble.Prepare(row, sim->Path(), dir, why)) << why;
    const std::string& port = trouble.path;

    Child cli;
    const auto start = Clock::now();
    ASSERT_TRUE(StartSend(cli, port, beforeExec));
    const int exit = cli.Wait(60000, Acting(row, cli));
    ASSERT_NE(exit, -1) << "still running; output so far:\n" << cli.out << cli.err;
    ExpectDuration(row, static_cast<int>(MsSince(start)));

    std::string expected = row.message.empty() ? "" : WithPort(row.message, port) + "\n";
    if (row.act != Act::None) expected += "zorvan-cli: stopped\n";
    // A transfer that ended after records went out says under its message what the device holds.
    static const std::regex unfinished("The device accepted [0-9]+ records? of this firmware before the transfer "
                                       "ended\\. [^\n]*program it again before use\\.\n");
    std::string err = cli.err;
    // A failure of the device says under its message first what it means and what to check,
    // then what the UPS holds; the note of an unfinished transfer is looked at below.
    if (!row.remedy.empty()) {
        const std::string head = WithPort(row.message, port) + "\n";
        const std::size_t at = err.find(head);
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t from = at + head.size();
        const std::size_t end = err.find('\n', from);
        ASSERT_NE(end, std::string::npos) << err;
        const std::string detail = err.substr(from, end - from);
        EXPECT_EQ(detail.rfind(WithPort(row.remedy, port), 0), 0U) << detail;
        const std::size_t note = detail.find("The device accepted ");
        const std::string unchanged = kUnchanged;
        const bool toldUnchanged = detail.size() >= unchanged.size() &&
            detail.compare(detail.size() - unchanged.size(), unchanged.size(), unchanged) == 0;
        EXPECT_EQ(toldUnchanged, !row.unfinished) << detail;
        err.replace(from, end + 1 - from, note == std::string::npos ? std::string() : detail.substr(note) + "\n");
    }
    const std::string withNote = err;
    err = std::regex_replace(err, unfinished, "");
    const bool toldUnfinished = err != withNote;
    // The holder is named with its pid and where it was seen, which differ from run to run.
    if (row.port == Port::Held) {
        static const std::regex seen(R"(\(pid ([0-9]+), seen in ([^)]+)\)\. Close that program, or end it with kill [0-9]+,)");
        err = std::regex_replace(err, seen, "(pid {pid}, seen in {lock}). Close that program, or end it with kill {pid},");
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(toldUnfinished, row.unfinished) << "what the device holds, told or not:\n" << cli.err;
    EXPECT_EQ(exit, row.exit) << cli.out;
    EXPECT_EQ(RecordedOutcome(dir / "data" / "zorvan-program" / "runs.jsonl"),
              std::make_pair(std::string(row.outcome), std::to_string(row.exit)));
    ExpectRunLeftBehind(row, dir / "Recv.bin", *sim);

    // The port is free again at once: the next Send goes through on it.
    ASSERT_TRUE(trouble.Clear());
    ASSERT_TRUE(ReadyForCleanSend(row, sim, dir / "report.txt"));
    Child again;
    ASSERT_TRUE(StartSend(again, sim->Path()));
    EXPECT_EQ(again.Wait(30000), 0) << again.out << again.err;
    EXPECT_EQ(again.err, std::string(kSuccess) + "\n");
    ExpectCleanRun(dir / "Recv.bin", *sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliFaultMatrix, ::testing::ValuesIn(RowsFor(kCli)), NameOf);

}  // namespace
}  // namespace matrix
