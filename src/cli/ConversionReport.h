#pragma once
// How zorvan-cli reports a conversion: the summary line of convert and plan, their "converted"
// event, the "finding" event of convert and check, and the way addresses are written.

#include <QJsonObject>
#include <cstdint>
#include <string>

#include "convert/FirmwareCheck.h"
#include "convert/FirmwareConverter.h"

// "140 records, 0x00DC00..0x00FAFF, ready" (or "not ready").
std::string Summary(const ConversionResult& result);
// The "converted" event: records, range, ready, the paths of "tmp.txt" and "tmp.bin".
QJsonObject ConvertedEvent(const ConversionResult& result);

// A "finding" event: kind, line and address when it has them, text.
QJsonObject FindingEvent(const FirmwareFinding& finding);

// "0x00DC00": the way addresses are shown in text and in events.
std::string HexAddress(int32_t address);
