// The bench holds what is loaded: after any failed open nothing earlier comes back, a profile
// chosen later converts again only the firmware that is open, and every run request is built
// from the one snapshot the last open made.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Firmware16.h"
#include "engine/Bench.h"
#include "protocol/TransferMachine.h"

namespace fs = std::filesystem;

namespace {

using firmware16::kProfile;
using firmware16::S1;

std::string CleanFirmware(int fill = 0x11) { return S1(0xDC00, fill) + S1(0xFA80, 0x22) + S1(0xFFF0, 0x33) + "S9030000FC\n"; }

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zorvan-bench-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Write(dir / "model.m08", kProfile);
        Write(dir / "clean.s19", CleanFirmware());
        settings.workFolder = dir.string();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    BenchSettings settings;
    RecordingMessenger messages;
};

TEST_F(BenchTest, AFailedOpenLeavesNoFirmwareAndTheProfileConvertsNothingEarlier)
{
    Write(dir / "empty.s19", "");
    fs::create_directory(dir / "folder.s19");
    Write(dir / "huge.s19", "");
    fs::resize_file(dir / "huge.s19", kFirmwareFileLimit + 1);
    const struct {
        const char* file;
        OpenEnd end;
    } failures[] = {
        {"empty.s19", OpenEnd::Refused},      // read, nothing to pack
        {"missing.s19", OpenEnd::Unreadable},  // not there
        {"folder.s19", OpenEnd::Unreadable},   // a folder cannot be opened as a file
        {"huge.s19", OpenEnd::Refused},       // over the size limit
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.file);
        Bench bench(messages, settings);
        ASSERT_TRUE(bench.LoadProfile(P("model.m08")));
        ASSERT_EQ(bench.OpenFirmware(P("clean.s19")), OpenEnd::Converted);
        ASSERT_TRUE(bench.Request().imageReady);

        messages.messages.clear();
        EXPECT_EQ(bench.OpenFirmware(P(failure.file)), failure.end);
        ASSERT_FALSE(messages.messages.empty());
        EXPECT_EQ(bench.Open()->firstMessage, messages.messages.front().text);
        EXPECT_EQ(bench.Open()->firmwarePath, P(failure.file));

        // The same profile again: nothing is converted, nothing earlier is offered to a run.
        const auto failedOpen = bench.Open();
        ASSERT_TRUE(bench.LoadProfile(P("model.m08")));
        EXPECT_EQ(bench.Open(), failedOpen);
        EXPECT_FALSE(bench.HasFirmware());
        const RunRequest request = bench.Request();
        EXPECT_FALSE(request.imageReady);
        EXPECT_FALSE(request.image);
        EXPECT_TRUE(request.firmwarePath.empty());
        EXPECT_TRUE(bench.Plan().records.empty());
        // Refused for the firmware, as the run would be, with the exit class of a refusal.
        EXPECT_EQ(bench.Preview().outcome, RunOutcome::FirmwareRefused);
    }
}

TEST_F(BenchTest, AProfileChosenLaterConvertsTheOpenFirmwareAgain)
{
    Bench bench(messages, settings);
    ASSERT_TRUE(bench.LoadProfile(P("model.m08")));
    ASSERT_EQ(bench.OpenFirmware(P("clean.s19")), OpenEnd::Converted);
    const auto first = bench.Open();

    // The same file, changed on disk, with a profile whose loader mark record is elsewhere.
    Write(dir / "clean.s19", CleanFirmware(0x44));
    std::string other = kProfile;
    other.replace(other.find("ROMHEAD=56320"), 13, "ROMHEAD=56064");
    Write(dir / "other.m08", other);
    ASSERT_TRUE(bench.LoadProfile(P("other.m08")));
    ASSERT_NE(bench.Open(), first);
    ASSERT_TRUE(bench.Open()->Ready());
    EXPECT_NE(*bench.Open()->image, *first->image);
    EXPECT_EQ(*bench.Open()->image, Read(dir / "tmp.bin"));
    EXPECT_EQ(bench.Open()->firmwarePath, P("clean.s19"));
    // With convertAgain off the snapshot stays as it was.
    const auto second = bench.Open();
    ASSERT_TRUE(bench.LoadProfile(P("model.m08"), false));
    EXPECT_EQ(bench.Open(), second);
}

TEST_F(BenchTest, TheRequestIsTheSnapshots)
{
    Bench bench(messages, settings);
    ASSERT_TRUE(bench.LoadProfile(P("model.m08")));
    ASSERT_EQ(bench.OpenFirmware(P("clean.s19")), OpenEnd::Converted);
    RunRequest request = bench.Request({0, "/dev/null-device"}, P("logs"));
    ASSERT_TRUE(request.image);
    EXPECT_EQ(*request.image, Read(dir / "tmp.bin"));
    EXPECT_TRUE(request.imageReady);
    EXPECT_EQ(request.firmwarePath, P("clean.s19"));
    EXPECT_EQ(request.profilePath, P("model.m08"));
    const std::string text = CleanFirmware();
    EXPECT_EQ(request.firmwareSha256,
              QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(request.imagePath, P("tmp.bin"));
    EXPECT_EQ(request.logPath, (dir / "logs" / "Recv.bin").string());
    EXPECT_EQ(request.device, "/dev/null-device");
    // The zone is asked of the bench at every record, as it stands then.
    ASSERT_TRUE(request.protectZone);
    EXPECT_EQ(request.protectZone(), 1);
    bench.SetProtectZone(0);
    EXPECT_EQ(request.protectZone(), 0);

    request = bench.Request({3, {}});
    EXPECT_EQ(request.profile.commPort, 3);
    EXPECT_TRUE(request.device.empty());

    // New puts the firmware aside: nothing is left to send.
    bench.CloseFirmware();
    EXPECT_FALSE(bench.Request().image);
    EXPECT_FALSE(bench.Request().imageReady);
}

// A bound with a digit left out keeps the firmware off the wire: the skip rules' finding holds
// Send back wherever a Send is weighed (the pre-flight's preview, the bench's findings, check
// and plan), with the protect zone as it stands then, and --force lets it go.
TEST_F(BenchTest, SkipRulesThatKeepMostRecordsOffHoldSendBack)
{
    std::string firmware;
    for (int a = 0xDC00; a < 0xDC80; a += 16)
        firmware += S1(a, 0x11);
    Write(dir / "app.s19", firmware + S1(0xFA80, 0x22) + S1(0xFFF0, 0x33) + "S9030000FC\n");
    auto edited = [](const std::string& key, const std::string& line) {
        std::string text = kProfile;
        const auto at = text.find("\n" + key + "=");
        text.replace(at + 1, text.find('\n', at + 1) - at, line + "\n");
        return text;
    };
    struct Case {
        const char* name;
        std::string profile;
        int zone;
        bool held;
    };
    const Case cases[] = {
        {"clean", kProfile, 1, false},
        {"INTSTART typo", edited("INTSTART", "INTSTART=5632"), 1, true},
        {"IAPSTART typo, loader protected", edited("IAPSTART", "IAPSTART=5632"), 0, true},
        {"IAPSTART typo, zone on", edited("IAPSTART", "IAPSTART=5632") + "IAPCODEPROTECT=DISABLE\n", 1, true},
        {"IAPSTART typo, zone off", edited("IAPSTART", "IAPSTART=5632") + "IAPCODEPROTECT=DISABLE\n", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(dir / "typo.m08", c.profile);
        for (const SendHoldBack mode : {SendHoldBack::Refuse, SendHoldBack::Force}) {
            BenchSettings s = settings;
            s.holdBack = mode;
            Bench bench(messages, s);
            ASSERT_TRUE(bench.LoadProfile(P("typo.m08")));
            ASSERT_EQ(bench.OpenFirmware(P("app.s19")), OpenEnd::Converted);
            ASSERT_TRUE(bench.ImageReady());
            // The zone is changed after the conversion, as the operator may.
            bench.SetProtectZone(c.zone);
            const auto held = [](const std::vector<FirmwareFinding>& findings) {
                return std::any_of(findings.begin(), findings.end(), [](const FirmwareFinding& f) {
                    return f.kind == FirmwareFinding::MostlySkipped && HoldsSendBack(f);
                });
            };
            EXPECT_EQ(held(bench.Findings()), c.held);
            EXPECT_EQ(held(bench.CheckFirmwareFile(P("app.s19")).findings), c.held);
            EXPECT_EQ(SkipRulesFinding(bench.Plan()).has_value(), c.held);
            const bool refused = bench.Preview().refusal == PreFlightRefusal::FindingsHoldBack;
            EXPECT_EQ(refused, c.held && mode == SendHoldBack::Refuse);
        }
    }
}

TEST_F(BenchTest, WatchersSeeTheProfileBeforeItsMessages)
{
    Bench bench(messages, settings);
    std::vector<std::size_t> messagesSeen;
    QObject::connect(&bench, &Bench::changed, [&](Bench::Changes what) {
        if (what.testFlag(Bench::Change::Profile)) messagesSeen.push_back(messages.messages.size());
    });
    Write(dir / "bad.m08", "[DEVICE]\nINTERFACE=com2\n");
    EXPECT_FALSE(bench.LoadProfile(P("bad.m08")));
    ASSERT_EQ(messagesSeen.size(), 1u);
    EXPECT_EQ(messagesSeen[0], 0u);
    EXPECT_FALSE(messages.messages.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
