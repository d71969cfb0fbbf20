#pragma once
// The serial port as a programming run drives it, over QSerialPort: aimed at a device, opened,
// set to a line speed, moving bytes, closed. Port numbers 1 to 4 name devices through the settings; a device path can also
// be given directly. Failures leave a text for the operator that names the device, says what
// went wrong and what to try.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "protocol/PortControl.h"
#include "protocol/SerialIO.h"

// The device a port stands for, named without building or opening one: `devicePath` when
// given, else the device of port number `commPort` (1 to 4, SerialPort::DevicePathFor), else
// COM1's, as for a port never given a number.
QString PortDevicePath(int commPort, const QString& devicePath = {});

class SerialPort : public QObject, public SerialIO, public PortControl {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // The device behind port number `port` (1 to 4): $ZORVAN_COM<n>, else the setting
    // "Ports/COM<n>", else /dev/ttyS<n-1>.
    static QString DevicePathFor(int port);
    // The environment variable that chooses port `port`'s device, when it is set; else empty.
    static QString OverridingVariable(int port);
    // What an operator does to use another device as port `port`: MCU > Ports..., or the
    // environment variable that overrides it.
    static QString WhereThePortIsChosen(int port);

    // The port number used at the next open; 0 keeps the current choice.
    bool SetPortNumber(int port) override;
    int PortNumber() const { return m_portNumber; }
    // A device path in place of a port number (until the next SetPortNumber).
    void SetDevicePath(const QString& path);
    QString DevicePath() const;

    // Applied at once when the port is open, else at the next open.
    bool SetLineSettings(const LineSettings& line) override;

    bool Open() override;
    bool Close() override;
    void CloseAtOnce() override;
    bool IsOpen() const { return m_port.isOpen(); }

    // false lowers DTR. A pseudo-terminal has no modem lines and skips it; on any other device
    // a refused change is the port's failure.
    bool SetDtr(bool high) override;

    bool Write(const std::vector<uint8_t>& bytes) override;
    // -1 when the port is not open.
    int BytesWaiting() override;
    bool DiscardInput() override;
    std::vector<uint8_t> ReadAll() override;

    // Bytes written but not yet on the line: Qt's write buffer plus the driver's output queue
    // (TIOCOUTQ); -1 when the port is not open or cannot tell. Never blocks.
    int OutputQueued() override;

    std::string ErrorText() const override { return m_errorText.toStdString(); }

signals:
    void readyRead();
    // The port failed while in use (device gone, read or write error); it is closed already.
    // Emitted once per open.
    void portError(const QString& message);

private:
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    bool ApplyLineSettings();
    QString PortName() const;
    QString OpenFailureText(QSerialPort::SerialPortError error, const QString& detail) const;
    bool Fail(const QString& text);
    bool NotOpen();

    QSerialPort m_port;
    int m_portNumber = 1;
    QString m_devicePath;  // set: overrides the port number
    LineSettings m_line;
    QString m_errorText;
    bool m_errorReported = false;
};
