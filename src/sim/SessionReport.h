#pragma once
// What the loader saw in one session and what its flash holds at the end, as the text report
// that tests and operators read back.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SimProtocol.h"

// Flash kept byte by byte, so that overlapping records leave what the last one wrote, and
// reported per record address as the records were written.
class FlashMemory {
public:
    void Write(std::uint32_t address, const sim::Bytes& data);
    sim::Bytes Read(std::uint32_t address, std::size_t size) const;
    const std::map<std::uint32_t, std::size_t>& Records() const { return m_records; }

private:
    std::map<std::uint32_t, std::uint8_t> m_bytes;
    std::map<std::uint32_t, std::size_t> m_records;  // address -> size of the record written
};

struct SessionReport {
    struct Frame {
        int seq = 0;
        std::uint32_t address = 0;
        std::string status;  // accepted, refused or bad
    };

    bool commandSeen = false;
    sim::Bytes command;
    int commandBaud = 0;
    std::vector<Frame> frames;
    int programBaud = 0;
    bool end = false;
    std::vector<std::string> errors;
    FlashMemory flash;

    bool HasActivity() const { return commandSeen || !frames.empty() || !errors.empty(); }
    std::string Format() const;
    bool WriteTo(const std::string& path) const;  // whole or not at all
};
