#include "port/SerialPort.h"

#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>

#include "port/PseudoTerminal.h"
#include "settings/ProgramSettings.h"

namespace {

// The line as an operator reads it in a message: "2400,n,8,1" (8N1 is the one framing).
QString LineText(const LineSettings& line) { return QStringLiteral("%1,n,8,1").arg(line.baud); }

}  // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::OnErrorOccurred);
}

SerialPort::~SerialPort()
{
    if (m_port.isOpen()) m_port.close();
}

QString SerialPort::OverridingVariable(int port)
{
    const QString name = QStringLiteral("ZORVAN_COM%1").arg(port);
    return qEnvironmentVariableIsEmpty(qPrintable(name)) ? QString() : name;
}

QString SerialPort::WhereThePortIsChosen(int port)
{
    const QString variable = OverridingVariable(port);
    if (!variable.isEmpty())
        return QStringLiteral("The environment variable %1 chooses its device and overrides MCU > Ports...: "
                              "correct or unset it.")
            .arg(variable);
    return QStringLiteral("To use another device as COM%1, choose it in MCU > Ports...").arg(port);
}

QString SerialPort::DevicePathFor(int port)
{
    const QString key = QStringLiteral("COM%1").arg(port);
    QString fromEnvironment = qEnvironmentVariable(qPrintable(QStringLiteral("ZORVAN_") + key));
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QString configured = ConfiguredPortDevice(port);
    if (!configured.isEmpty()) return configured;
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

bool SerialPort::SetPortNumber(int port)
{
    if (port == 0) return true;
    if (port < 1 || port > 4)
        return Fail(
            QStringLiteral("Serial port number %1 does not exist. Choose COM1 to COM4 in the model profile.")
                .arg(port));
    if (m_port.isOpen())
        return Fail(QStringLiteral("Serial port %1 is open; the port number can only change while it is closed.")
                        .arg(PortName()));
    m_portNumber = port;
    m_devicePath.clear();
    return true;
}

void SerialPort::SetDevicePath(const QString& path) { m_devicePath = path; }

QString PortDevicePath(int commPort, const QString& devicePath)
{
    if (!devicePath.isEmpty()) return devicePath;
    return SerialPort::DevicePathFor(commPort >= 1 && commPort <= 4 ? commPort : 1);
}

QString SerialPort::DevicePath() const { return PortDevicePath(m_portNumber, m_devicePath); }

QString SerialPort::PortName() const
{
    if (!m_devicePath.isEmpty()) return m_devicePath;
    return QStringLiteral("COM%1 (%2)").arg(m_portNumber).arg(DevicePathFor(m_portNumber));
}

bool SerialPort::SetLineSettings(const LineSettings& line)
{
    if (line.baud <= 0)
        return Fail(QStringLiteral("The baud rate %1 for serial port %2 is not valid.").arg(line.baud).arg(PortName()));
    m_line = line;
    return ApplyLineSettings();
}

bool SerialPort::ApplyLineSettings()
{
    m_port.clearError();
    bool ok = m_port.setBaudRate(m_line.baud);
    switch (m_line.framing) {
    case Framing::EightNoneOne:
        ok = ok && m_port.setDataBits(QSerialPort::Data8) && m_port.setParity(QSerialPort::NoParity) &&
            m_port.setStopBits(QSerialPort::OneStop);
        break;
    }
    ok = ok && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (ok) return true;
    return Fail(
        QStringLiteral("Serial port %1 refused the settings \"%2\" (%3). Check that the device supports them.")
            .arg(PortName(), LineText(m_line), m_port.errorString()));
}

bool SerialPort::Close()
{
    if (m_port.isOpen()) {
        // Frames still queued in the port (the end frame, above all) must not be lost.
        m_port.flush();
        if (m_port.isOpen()) m_port.close();
    }
    return true;
}

bool SerialPort::Open()
{
    if (m_port.isOpen()) return true;

    m_port.setPortName(DevicePath());
    m_port.clearError();
    if (!m_port.open(QIODevice::ReadWrite)) return Fail(OpenFailureText(m_port.error(), m_port.errorString()));
    m_errorReported = false;
    m_errorText.clear();
    // No other open of the line while the run has it (root excepted; the device lock covers
    // that).
    ::ioctl(static_cast<int>(m_port.handle()), TIOCEXCL);
    if (!ApplyLineSettings()) {
        m_port.close();
        return false;
    }
    return true;
}

QString SerialPort::OpenFailureText(QSerialPort::SerialPortError error, const QString& detail) const
{
    const QString name = PortName();
    const bool numbered = m_devicePath.isEmpty();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        if (numbered)
            return QStringLiteral("Serial port %1 was not found. Check that the device is plugged in. %2")
                .arg(name, WhereThePortIsChosen(m_portNumber));
        return QStringLiteral(
                   "Serial port %1 was not found. Check that the device is plugged in and the path is right.")
            .arg(name);
    case QSerialPort::PermissionError:
        if (detail.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
            detail.contains(QLatin1String("busy"), Qt::CaseInsensitive))
            return QStringLiteral("Serial port %1 is in use by another program. Close that program and try again.")
                .arg(name);
        return QStringLiteral(
                   "You have no permission to use serial port %1 (%2). Add your user to the dialout "
                   "group (sudo usermod -aG dialout $USER), log in again, then try again.")
            .arg(name, detail);
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("%1 is not a serial port (%2). Check the device path.").arg(name, detail);
    default:
        return QStringLiteral("Serial port %1 could not be opened (%2). Check the device and try again.")
            .arg(name, detail);
    }
}

bool SerialPort::SetDtr(bool high)
{
    if (!m_port.isOpen()) return NotOpen();
    m_port.clearError();
    if (m_port.setDataTerminalReady(high)) return true;
    // A pseudo-terminal (a simulated loader, a bridge to a remote port) has no DTR to lower.
    if (IsPseudoTerminal(static_cast<int>(m_port.handle()))) {
        m_port.clearError();
        return true;
    }
    return Fail(
        QStringLiteral("Serial port %1 could not set its DTR line (%2).").arg(PortName(), m_port.errorString()));
}

bool SerialPort::Write(const std::vector<uint8_t>& bytes)
{
    if (!m_port.isOpen()) return NotOpen();
    if (bytes.empty()) return true;
    m_port.clearError();
    const auto size = static_cast<qint64>(bytes.size());
    if (m_port.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        return Fail(QStringLiteral(
                        "Writing to serial port %1 failed (%2). Check the cable and the adapter, then try again.")
                        .arg(PortName(), m_port.errorString()));
    // Straight to the device rather than at the next turn of the event loop: the answer
    // comes back sooner, and nothing is left behind when the port closes right after.
    m_port.flush();
    return m_port.isOpen();
}

int SerialPort::OutputQueued()
{
    if (!m_port.isOpen()) {
        NotOpen();
        return -1;
    }
    // Hands what Qt still buffers to the driver without waiting; a write error found here
    // closes the port and is told below.
    if (m_port.bytesToWrite() > 0) m_port.flush();
    if (!m_port.isOpen()) return -1;
    const int fd = static_cast<int>(m_port.handle());
    // A pseudo-terminal hands every byte written straight to the other end and queues none;
    // asking it would only fail once that end has taken the end frame and gone, which a
    // simulated loader does at once.
    if (m_port.bytesToWrite() == 0 && IsPseudoTerminal(fd)) return 0;
    int driver = 0;
    if (::ioctl(fd, TIOCOUTQ, &driver) != 0) {
        Fail(QStringLiteral("Serial port %1 could not tell whether its output was sent (%2).")
                 .arg(PortName(), QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    return static_cast<int>(m_port.bytesToWrite()) + driver;
}

int SerialPort::BytesWaiting()
{
    if (!m_port.isOpen()) {
        NotOpen();
        return -1;
    }
    return static_cast<int>(m_port.bytesAvailable());
}

bool SerialPort::DiscardInput()
{
    if (!m_port.isOpen()) return NotOpen();
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
    return true;
}

std::vector<uint8_t> SerialPort::ReadAll()
{
    const QByteArray bytes = m_port.isOpen() ? m_port.readAll() : QByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void SerialPort::CloseAtOnce()
{
    if (m_port.isOpen()) m_port.close();
}

// When the device end goes away, QSerialPort reports read or resource errors in a tight loop
// for as long as the port stays open. The first one closes it and is reported once, queued,
// so that whoever was in the middle of a call finishes it before hearing of the failure.
void SerialPort::OnErrorOccurred(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError && error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen()) return;
    m_errorText = QStringLiteral(
                     "The connection to serial port %1 was lost: the device stopped responding or was "
                     "unplugged. Check the cable and the adapter, then try again.")
                     .arg(PortName());
    m_port.close();
    if (m_errorReported) return;
    m_errorReported = true;
    const QString text = m_errorText;
    QMetaObject::invokeMethod(
        this, [this, text] { emit portError(text); }, Qt::QueuedConnection);
}

// After the device went away, every later call repeats why, not just that the port is shut.
bool SerialPort::NotOpen()
{
    if (!m_errorReported) m_errorText = QStringLiteral("Serial port %1 is not open.").arg(PortName());
    return false;
}

bool SerialPort::Fail(const QString& text)
{
    m_errorText = text;
    return false;
}
