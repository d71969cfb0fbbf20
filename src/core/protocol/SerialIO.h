#pragma once
// What the programming run needs of a serial port. The handshake and the transfer only move
// bytes (SerialIO); the Send sequence also numbers, opens, configures and closes the port
// (PortControl). `SerialPort` implements both over a real port; tests script them.

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/LineSettings.h"

class SerialIO {
public:
    virtual ~SerialIO() = default;
    // Queues the bytes for sending; false when the port failed.
    virtual bool Write(const std::vector<uint8_t>& bytes) = 0;
    // Received bytes waiting to be read; negative when the port failed (closed, device gone).
    virtual int BytesWaiting() = 0;
    // Every waiting byte in arrival order; they are removed from the port.
    virtual std::vector<uint8_t> ReadAll() = 0;
    // Bytes written but not yet on the line (still in the port's buffer or the driver's
    // queue); negative when the port failed.
    virtual int OutputQueued() = 0;
    // Closes the port at once, without sending what it still buffers: after a failure nothing
    // more may be tried on it.
    virtual void CloseAtOnce() = 0;
    // What went wrong last, for the operator: which device, what happened, what to try.
    virtual std::string ErrorText() const = 0;
};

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
