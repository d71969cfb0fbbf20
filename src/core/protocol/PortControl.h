#pragma once
// What the Send sequence does with the serial port around the handshake and the transfer,
// which only move bytes through it (SerialIO).

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/LineSettings.h"

// What the Send sequence does with the port around the two phases; each call returns false on
// failure, and ErrorText() then says why.
class PortControl {
public:
    virtual ~PortControl() = default;
    virtual bool SetPortNumber(int port) = 0;  // 1 to 4, while closed
    virtual bool Open() = 0;
    // Sends what is still queued (the end frame, above all), then closes.
    virtual bool Close() = 0;
    // Applied at once when the port is open, else at the next open.
    virtual bool SetLineSettings(const LineSettings& line) = 0;
    virtual bool Write(const std::vector<uint8_t>& bytes) = 0;
    virtual bool SetDtr(bool high) = 0;
    // Drops every received byte still waiting.
    virtual bool DiscardInput() = 0;
    virtual std::string ErrorText() const = 0;
};
