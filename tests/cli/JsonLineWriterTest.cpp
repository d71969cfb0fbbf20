// The --json writer with a reader that does not read: the caller is never held up, progress is
// dropped and counted, and every kept line arrives in order once the reader reads again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "JsonLineWriter.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

}  // namespace

TEST(JsonLineWriter, AStalledReaderHoldsUpNothingAndLosesOnlyProgress)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // A pipe holds a few kilobytes; this is many times that, with nobody reading.
    const std::string progress = "{\"event\":\"progress\",\"pad\":\"" + std::string(200, 'x') + "\"}\n";
    constexpr int kLines = 5000;
    std::string received;
    uint64_t dropped = 0;
    {
        JsonLineWriter writer(pipeFds[1], 16);
        for (int i = 0; i < kLines; ++i) {
            writer.Write(progress, true);
            if (i % 1000 == 999) writer.Write("{\"event\":\"message\",\"n\":" + std::to_string(i) + "}\n", false);
        }
        writer.Write("{\"event\":\"result\"}\n", false);
        // Every Write above returned though nothing was read: now the reader catches up.
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(n));
        });
        writer.Flush();
        dropped = writer.Dropped();
        ::close(pipeFds[1]);
        reader.join();
    }
    ::close(pipeFds[0]);

    EXPECT_GT(dropped, 0u);
    std::vector<std::string> kept;
    uint64_t progressSeen = 0, told = 0;
    for (const std::string& line : Lines(received)) {
        if (line + "\n" == progress) {
            ++progressSeen;
        } else if (line.rfind("{\"event\":\"dropped\",\"events\":", 0) == 0) {
            told += std::stoull(line.substr(line.find(':', 10) + 1));
        } else {
            kept.push_back(line);
        }
    }
    EXPECT_EQ(told, dropped) << "every dropped line is counted and told";
    EXPECT_EQ(progressSeen + dropped, static_cast<uint64_t>(kLines));
    EXPECT_EQ(kept,
              (std::vector<std::string>{"{\"event\":\"message\",\"n\":999}", "{\"event\":\"message\",\"n\":1999}",
                                        "{\"event\":\"message\",\"n\":2999}", "{\"event\":\"message\",\"n\":3999}",
                                        "{\"event\":\"message\",\"n\":4999}", "{\"event\":\"result\"}"}));
}

// A reader that keeps up loses nothing.
TEST(JsonLineWriter, AReaderThatKeepsUpGetsEveryLine)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    {
        JsonLineWriter writer(pipeFds[1]);
        for (int i = 0; i < 100; ++i) {
            writer.Write("{\"n\":" + std::to_string(i) + "}\n", true);
            writer.Flush();
        }
        EXPECT_EQ(writer.Dropped(), 0u);
    }
    ::close(pipeFds[1]);
    reader.join();
    ::close(pipeFds[0]);
    EXPECT_EQ(Lines(received).size(), 100u);
}
