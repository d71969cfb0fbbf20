#pragma once
// What the handshake and the transfer need of a serial port: they only move bytes. The Send
// sequence also aims, opens, sets and closes the port (PortControl). `SerialPort` implements
// both over a real port; tests script this one.

#include <cstdint>
#include <string>
#include <vector>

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
