/*
 * Splits the firmware's byte runs into transfer records, one for each stretch of bytes that stays
 * inside one RAWDATASIZE-aligned window. Pack walks each run one window's share at a time. It
 * extends the open record while the window stays the same and addresses keep rising, and closes it
 * when the window changes. NameOtherWidth must be called before Pack for a refusal to name lines
 * of another address width; without it, a byte that goes back gets a plain refusal.
 */
#include "convert/RecordPacker.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/OperatorTexts.h"
#include "convert/RecordLayout.h"

RecordPacker::RecordPacker(int32_t recordSize, Messenger& messenger)
    : m_recordSize(recordSize), m_messenger(messenger)
{
}

bool RecordPacker::Refuse(const std::string& message, std::vector<TransferRecord>& records)
{
    records.clear();
    m_messenger.Show(message, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

void RecordPacker::NameOtherWidth(const OtherWidthLines& lines, int addressBytes, int32_t romTail)
{
    m_otherWidth = lines;
    m_addressBytes = addressBytes;
    m_romTail = romTail;
}

bool RecordPacker::Pack(const FirmwareBytes& bytes, std::vector<TransferRecord>& records)
{
    records.clear();
    const int32_t size = m_recordSize;
    if (!IsSupportedRecordSize(size)) return Refuse(UnsupportedRecordSizeMessage(size), records);
    if (bytes.Empty()) return Refuse(kS19FileErrorBMessage, records);

    // Every supported size is a power of two, so this mask clears an address's offset inside its
    // window: 32 gives ~0x1F.
    const int32_t windowMask = ~(size - 1);
    // A record of the bytes from `first` on, the lowest at `address`.
    auto finish = [&](uint32_t first, uint32_t own, int32_t address) {
        // For example, with size 32, 0x1008 starts its record at 0x1000, while 0x1010 keeps its
        // own address.
        const int32_t start = address % 16 == 0 ? address : address & windowMask;
        records.push_back({start, first, static_cast<uint16_t>(own)});
    };

    const auto& runs = bytes.Runs();
    // Each run gives a record for every window it reaches into, at most two more than its
    // bytes fill; the loader order then puts a few fillers in front.
    const std::size_t most = bytes.Size() / static_cast<std::size_t>(size) + 2 * runs.size();
    records.reserve(most + most / 64 + 16);
    uint32_t first = 0, own = 0;
    int32_t recordAddress = 0, window = 0, previous = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = bytes.RunEnd(r);
        std::size_t i = runs[r].start;
        int32_t address = runs[r].address;
        // A run's bytes have consecutive addresses: taken a window's part at a time.
        while (i < end) {
            const int32_t windowStart = address & windowMask;
            // This takes the bytes left in the run or the addresses left in the window, whichever
            // is fewer: size 16, address 0x100C and 10 bytes left take 4.
            const auto take = static_cast<std::size_t>(std::min<int64_t>(
                static_cast<int64_t>(end - i), static_cast<int64_t>(windowStart) + size - address));
            if (own != 0 && windowStart == window) {
                // previous is the last address the open record holds, so an address at or below it
                // goes back inside the window.
                if (address <= previous) {
                    if (m_otherWidth.first != 0) {
                        m_messenger.ShowWithDetail(m_otherWidth.Refusal(m_addressBytes), m_otherWidth.Detail(m_romTail),
                                                   MsgIcon::Warning, MsgButtons::Ok);
                        records.clear();
                        return false;
                    }
                    char text[96];
                    std::snprintf(text, sizeof text, "S19 File Error: address 0x%06X repeated or out of order !",
                                  static_cast<unsigned>(address));
                    return Refuse(text, records);
                }
                own += static_cast<uint32_t>(take);
            } else {
                // On a new window, or on the first bytes, the open record is closed and a new one
                // begins at this index.
                if (own != 0) finish(first, own, recordAddress);
                first = static_cast<uint32_t>(i);
                own = static_cast<uint32_t>(take);
                recordAddress = address;
                window = windowStart;
            }
            previous = address + static_cast<int32_t>(take) - 1;
            i += take;
            address += static_cast<int32_t>(take);
        }
    }
    finish(first, own, recordAddress);
    return true;
}
