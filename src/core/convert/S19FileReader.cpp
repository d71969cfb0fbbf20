#include "convert/S19FileReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/OperatorTexts.h"
#include "convert/S19LineReader.h"

namespace {

// The firmware file is read through a buffer of this size.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

std::string LineMessage(const char* format, long long line)
{
    char text[128];
    std::snprintf(text, sizeof text, format, line);
    return text;
}

}  // namespace

std::string FirmwareFileRefusal(const std::string& path, FileRead result)
{
    return FileRefusalMessage("Read File Error", path, result, kFirmwareFileLimit);
}

S19FileReader::S19FileReader(bool wideAddresses, Messenger& messenger, int32_t romTail)
    : m_wideAddresses(wideAddresses), m_romTail(romTail), m_messenger(messenger)
{
}

bool S19FileReader::Refuse(const std::string& message)
{
    m_messenger.Show(message, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

bool S19FileReader::RefuseFile(const std::string& message)
{
    if (m_otherWidth.first == 0) return Refuse(message);
    m_messenger.ShowWithDetail(m_otherWidth.Refusal(m_wideAddresses ? 3 : 2),
                               m_otherWidth.Detail(m_romTail), MsgIcon::Warning,
                               MsgButtons::Ok);
    return false;
}

bool S19FileReader::ReadFile(const std::string& path, FirmwareBytes& bytes)
{
    bytes.Clear();
    m_otherWidth = {};
    RegularFileReader file;
    const FileRead opened = file.Open(path, kFirmwareFileLimit);
    if (opened == FileRead::NotRegular || opened == FileRead::TooLarge)
        return Refuse(FirmwareFileRefusal(path, opened));
    if (opened != FileRead::Ok) return Refuse(kReadFileErrorMessage);
    bytes.Reserve(file.Size() / 2);  // a data byte takes at least two characters

    // Whole lines are read from a buffer that is used again and again; it grows only for a
    // line longer than itself.
    std::vector<char> buffer(std::min(file.Size() + 1, kReadChunk));
    std::size_t held = 0;  // bytes of a line not yet complete at the buffer's start
    long long lines = 0;
    bool ended = false;
    for (bool atEnd = false; !atEnd;) {
        if (held == buffer.size()) buffer.resize(2 * buffer.size());
        std::size_t got = 0;
        if (file.Read(buffer.data() + held, buffer.size() - held, &got) != FileRead::Ok)
            return Refuse(kReadFileErrorMessage);
        if (m_bytesSeen && got > 0) m_bytesSeen(buffer.data() + held, got);
        atEnd = got == 0;
        held += got;
        // After the line that ends reading the rest is still read: a file that cannot be read
        // to its end is refused, whatever it holds.
        if (ended && m_sink == nullptr) {
            held = 0;
            continue;
        }
        // What was held before this read has no line end: only the new bytes can.
        std::size_t whole = held;
        if (!atEnd) {
            const auto* last = static_cast<const char*>(::memrchr(buffer.data() + held - got, '\n', got));
            if (last == nullptr) continue;
            whole = static_cast<std::size_t>(last - buffer.data()) + 1;
        }
        switch (ReadLines({buffer.data(), whole}, lines, bytes, ended)) {
        case LinesRead::Refused: return false;
        case LinesRead::Ended: ended = true; break;
        case LinesRead::More: break;
        }
        std::memmove(buffer.data(), buffer.data() + whole, held - whole);
        held -= whole;
    }
    return true;
}

bool S19FileReader::ReadText(std::string_view text, FirmwareBytes& bytes)
{
    bytes.Clear();
    m_otherWidth = {};
    bytes.Reserve(text.size() / 2);  // a data byte takes at least two characters
    long long lines = 0;
    return ReadLines(text, lines, bytes, false) != LinesRead::Refused;
}

S19FileReader::LinesRead S19FileReader::ReadLines(std::string_view text, long long& lines, FirmwareBytes& bytes,
                                                 bool ended)
{
    S19LineReader reader(text, m_wideAddresses, lines);
    S19Line line;
    while (reader.Next(line)) {
        if (ended) {
            if (m_sink) m_sink->LineAfterEnd(line);
            continue;
        }
        m_otherWidth.Note(line, reader.AddressBytes());
        switch (line.kind) {
        case S19Line::End:
            if (m_sink == nullptr) return LinesRead::Ended;
            m_sink->Line(line, reader.AddressBytes(), bytes);
            ended = true;
            continue;
        case S19Line::Header:
            if (m_sink) m_sink->Line(line, reader.AddressBytes(), bytes);
            continue;
        case S19Line::Short:
            Refuse(LineMessage("S19 File Error: line %lld is shorter than its count !", line.number));
            return LinesRead::Refused;
        case S19Line::PastTop:
            RefuseFile(LineMessage(m_wideAddresses ? "S19 File Error: line %lld runs past address 0xFFFFFF !"
                                               : "S19 File Error: line %lld runs past address 0xFFFF !",
                               line.number));
            return LinesRead::Refused;
        case S19Line::Data: break;
        }
        // Lines longer than a record are taken whole: tool chains write 32 or 34 bytes a line.
        if (line.dataBytes > 0)
            line.dataHex = bytes.Append(line.address, line.digits.data(), static_cast<std::size_t>(line.dataBytes),
                                        &line.dataSum);
        if (m_sink) m_sink->Line(line, reader.AddressBytes(), bytes);
    }
    lines = reader.LinesRead();
    return ended ? LinesRead::Ended : LinesRead::More;
}
