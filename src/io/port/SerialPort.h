#pragma once
// The serial port as the program drives it: one get and one put per property, over
// QSerialPort. Port numbers 1 to 4 name devices through the settings; a device path can also
// be given directly. Failures leave a text for the operator that names the device, says what
// went wrong and what to try.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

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

    // CommPort: used at the next open; 0 keeps the current choice.
    bool SetCommPort(int port) override;
    int GetCommPort() const { return m_commPort; }
    // A device path in place of a port number (until the next SetCommPort).
    void SetDevicePath(const QString& path);
    QString DevicePath() const;

    // Settings: "<baud>,<parity n|e|o|m|s>,<data bits>,<stop bits>"; applied at once when open.
    bool SetSettings(const std::string& settings) override;
    QString GetSettings() const { return m_settings; }

    bool SetPortOpen(bool open) override;
    bool GetPortOpen() const { return m_port.isOpen(); }


    // DTREnable: false lowers DTR. A pseudo-terminal has no modem lines and skips it; on any
    // other device a refused change is the port's failure.
    bool SetDTREnable(bool enable) override;
    bool GetDTREnable() const { return m_dtrEnable; }

    bool SetOutput(const std::vector<uint8_t>& bytes) override;
    bool SetOutput(const QByteArray& bytes);

    // InBufferCount: bytes waiting, -1 when the port is not open; putting 0 discards them.
    int GetInBufferCount();
    bool SetInBufferCount(int count) override;

    // Input: every waiting byte, removed from the port.
    QByteArray GetInput();

    // Bytes written but not yet on the line: Qt's write buffer plus the driver's output queue
    // (TIOCOUTQ); -1 when the port is not open or cannot tell. Never blocks.
    int OutputQueued() override;

    // SerialIO, for the handshake and the transfer.
    bool Write(const std::vector<uint8_t>& bytes) override { return SetOutput(bytes); }
    int BytesWaiting() override { return GetInBufferCount(); }
    std::vector<uint8_t> ReadAll() override;
    void Close() override;

    std::string ErrorText() const override { return m_errorText.toStdString(); }
    QString LastError() const { return m_errorText; }

signals:
    void readyRead();
    // The port failed while in use (device gone, read or write error); it is closed already.
    // Emitted once per open.
    void portError(const QString& message);

private:
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    bool ApplySettings();
    QString PortName() const;
    QString OpenFailureText(QSerialPort::SerialPortError error, const QString& detail) const;
    bool Fail(const QString& text);
    bool NotOpen();

    QSerialPort m_port;
    int m_commPort = 1;
    QString m_devicePath;  // set: overrides the port number
    QString m_settings = QStringLiteral("9600,n,8,1");
    bool m_dtrEnable = true;
    QString m_errorText;
    bool m_errorReported = false;
};
