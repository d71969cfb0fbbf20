/*
 * Keeps the loader's flash as a byte map alongside a list of record addresses and sizes, and turns
 * a SessionReport into line-oriented text in a fixed order: command, frames, program baud, end,
 * errors, then flash. WriteTo hands that text to an AtomicFileWriter.
 */
#include "SessionReport.h"

#include <cstdio>

#include "base/AtomicFileWriter.h"

// Each byte lands in its own cell, so a later overlapping record replaces only the bytes it shares
// with an earlier one. A second record at the same address replaces the stored size.
void FlashMemory::Write(std::uint32_t address, const sim::Bytes& data)
{
    for (std::size_t i = 0; i < data.size(); ++i)
        m_bytes[address + static_cast<std::uint32_t>(i)] = data[i];
    m_records[address] = data.size();
}

sim::Bytes FlashMemory::Read(std::uint32_t address, std::size_t size) const
{
    sim::Bytes out;
    for (std::size_t i = 0; i < size; ++i) {
        auto it = m_bytes.find(address + static_cast<std::uint32_t>(i));
        out.push_back(it == m_bytes.end() ? 0xFF : it->second);  // erased flash reads 0xFF
    }
    return out;
}

static std::string Address(std::uint32_t a)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(a));
    return buf;
}

std::string SessionReport::Format() const
{
    std::string s;
    s += "command " + sim::Hex(command) + "\n";
    s += "command-baud " + std::to_string(commandBaud) + "\n";
    for (const auto& f : frames)
        s += "frame " + std::to_string(f.seq) + " " + Address(f.address) + " " + f.status + "\n";
    s += "program-baud " + std::to_string(programBaud) + "\n";
    s += std::string("end ") + (end ? "yes" : "no") + "\n";
    for (const auto& e : errors)
        s += "error " + e + "\n";
    // Each record's line reads the cells as they are now, so bytes that a later overlapping record
    // rewrote show up in the earlier record's line as well.
    for (const auto& [address, size] : flash.Records())
        s += "flash " + Address(address) + " " + sim::Hex(flash.Read(address, size)) + "\n";
    return s;
}

bool SessionReport::WriteTo(const std::string& path) const
{
    AtomicFileWriter w;
    return w.Open(path) && w.Write(Format()) && w.Commit();
}
