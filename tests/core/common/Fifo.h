#pragma once
// A FIFO that nobody writes, for readers that must refuse it instead of waiting for a writer.

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// Runs `read` and fails the test if it is still waiting after a few seconds; a writer then
// opens and closes the FIFO so that the read ends and the test can go on.
template <class Read>
auto ExpectNoWaitOnFifo(const std::string& fifo, Read read)
{
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited for a writer of the FIFO " << fifo;
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }
    return result.get();
}

inline std::string MakeFifo(const std::string& path)
{
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

}  // namespace test_support
