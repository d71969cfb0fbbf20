// The serial port over a real pseudo-terminal, with the test as the device on the master end:
// line settings, bytes both ways, discarded input, DTR, port numbers and devices, and the
// failures an operator is told about.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include "PtyDevice.h"
#include "port/SerialPort.h"
#include "protocol/Protocol.h"

namespace {

// Converts the error text so checks can call contains with Qt string types.
QString ErrorOf(const SerialPort& port) { return QString::fromStdString(port.ErrorText()); }

}  // namespace

class SerialPortTest : public QObject {
    Q_OBJECT

private:
    // A fresh pty per test function, made in init and dropped in cleanup, so no test sees bytes or
    // settings left by another.
    std::unique_ptr<PtyDevice> device;
    // One port object serves every test function; cleanup closes it so each test starts from a
    // closed port.
    SerialPort port;

    // Opens first and sets the rate afterwards, the reverse of the first step of
    // portAppliesSettingsAndMovesBytes.
    void OpenPort(int32_t baud)
    {
        port.SetDevicePath(device->Path());
        QVERIFY(port.Open());
        QVERIFY(port.SetLineSettings(LineSettings{baud}));
    }

private slots:
    void init()
    {
        device = std::make_unique<PtyDevice>();
        QVERIFY(device->IsOpen());
    }
    void cleanup()
    {
        // The port closes before the device goes, so dropping the master is not seen by an open
        // port as a hangup.
        port.Close();
        device.reset();
    }

    void portAppliesSettingsAndMovesBytes()
    {
        // Set while closed, the line takes its rate at the open.
        port.SetDevicePath(device->Path());
        QVERIFY(port.SetLineSettings(LineSettings{4800}));
        QVERIFY(port.Open());
        // Read through the slave the device keeps open, which shows the termios the port applied.
        QCOMPARE(device->Speed(), speed_t(B4800));
        QVERIFY(port.Close());

        // Sent while the port is closed, these three bytes wait in the pty until the reopen, where
        // BytesWaiting must show 3 before DiscardInput drops them.
        device->Send({0x55, 0x13, 0x03});  // stale bytes from before the open
        OpenPort(1200);
        QCOMPARE(device->Speed(), speed_t(B1200));
        QVERIFY(port.SetLineSettings(LineSettings{9600}));
        QCOMPARE(device->Speed(), speed_t(B9600));
        QVERIFY2(port.SetDtr(false), "a pty has no DTR line: lowering it is skipped");

        QTRY_COMPARE_WITH_TIMEOUT(port.BytesWaiting(), 3, 2000);
        QVERIFY(port.DiscardInput());
        QCOMPARE(port.BytesWaiting(), 0);

        // Zero, 0xFF and a carriage return arrive unchanged only because both ends are raw.
        QVERIFY(port.Write(ByteArray{0x41, 0x00, 0xFF, 0x0D}));
        QTRY_COMPARE_WITH_TIMEOUT(device->received, (ByteArray{0x41, 0x00, 0xFF, 0x0D}), 2000);

        // The spy exists before the send so a readyRead emitted as the bytes land is counted.
        QSignalSpy ready(&port, &SerialPort::readyRead);
        device->Send({0x23, 0x46, 0x48, 0x0D});
        QTRY_VERIFY_WITH_TIMEOUT(port.BytesWaiting() == 4, 2000);
        // At least one: the four bytes may come in more than one read.
        QVERIFY(ready.count() >= 1);
        QCOMPARE(port.ReadAll(), (ByteArray{0x23, 0x46, 0x48, 0x0D}));
        QCOMPARE(port.BytesWaiting(), 0);

        QVERIFY(port.Close());
        // A closed port reports -1, unlike the 0 of an open port with nothing waiting.
        QCOMPARE(port.BytesWaiting(), -1);
        QVERIFY(!port.Write(ByteArray{0x00}));
    }

    void portFailuresSayWhatToTry()
    {
        SerialPort missing;
        missing.SetDevicePath(QStringLiteral("/dev/ttyZorvanMissing"));
        QVERIFY(!missing.Open());
        QVERIFY(ErrorOf(missing).contains(QLatin1String("/dev/ttyZorvanMissing")));
        QVERIFY(ErrorOf(missing).contains(QLatin1String("not found")));

        OpenPort(2400);
        // While port holds the device open, a second open of the same path must fail and say why.
        SerialPort second;
        second.SetDevicePath(device->Path());
        QVERIFY(!second.Open());
        QVERIFY2(ErrorOf(second).contains(QLatin1String("in use by another program")),
                 qPrintable(ErrorOf(second)));

        QVERIFY(!port.SetLineSettings(LineSettings{0}));
        QVERIFY2(ErrorOf(port).contains(QLatin1String("baud rate 0")), qPrintable(ErrorOf(port)));
        QVERIFY(!port.SetPortNumber(2));  // only while closed
        QVERIFY(!missing.SetPortNumber(5));
    }

    void portNumbersMapToDevices()
    {
        // The environment variable overrides the mapping for number 2; unset, number 4 gives
        // /dev/ttyS3.
        qputenv("ZORVAN_COM2", "/dev/ttyZorvanTwo");
        QCOMPARE(SerialPort::DevicePathFor(2), QStringLiteral("/dev/ttyZorvanTwo"));
        qunsetenv("ZORVAN_COM2");
        QCOMPARE(SerialPort::DevicePathFor(4), QStringLiteral("/dev/ttyS3"));

        SerialPort numbered;
        // A new port starts at number 1.
        QCOMPARE(numbered.DevicePath(), SerialPort::DevicePathFor(1));
        QVERIFY(numbered.SetPortNumber(3));
        QCOMPARE(numbered.DevicePath(), SerialPort::DevicePathFor(3));
        // Zero returns true yet leaves the number at 3.
        QVERIFY(numbered.SetPortNumber(0));
        QCOMPARE(numbered.PortNumber(), 3);
        // An explicit path replaces the numbered one.
        numbered.SetDevicePath(QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(numbered.DevicePath(), QStringLiteral("/dev/ttyUSB7"));
    }

    void hangupIsReportedOnceAndClosesThePort()
    {
        OpenPort(2400);
        QSignalSpy errors(&port, &SerialPort::portError);
        device->HangUp();
        // The port closes itself on the hangup, with no call from the test.
        QTRY_VERIFY_WITH_TIMEOUT(!port.IsOpen(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 3000);
        // The extra 200 ms would let a second portError show up if the hangup were reported twice.
        QTest::qWait(200);
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().contains(device->Path()));
        // After the loss every later call fails and the error says the port was lost.
        QVERIFY(!port.SetDtr(false));
        QVERIFY2(ErrorOf(port).contains(QLatin1String("was lost")), qPrintable(ErrorOf(port)));
    }

    // Lowering DTR is skipped only where there is no DTR line at all: a terminal device that
    // refuses the change is a port that failed, told like any other port failure.
    void dtrRefusedByATerminalThatIsNoPseudoTerminalFails()
    {
        const QString console = QStringLiteral("/dev/tty63");  // a virtual console: no modem lines, no pty
        if (::access("/dev/tty63", R_OK | W_OK) != 0) QSKIP("no virtual console to open here");
        SerialPort terminal;
        terminal.SetDevicePath(console);
        // Skipped, not failed, when the console cannot be opened here.
        if (!terminal.Open()) QSKIP(qPrintable(ErrorOf(terminal)));
        QVERIFY(!terminal.SetDtr(false));
        QVERIFY2(ErrorOf(terminal).contains(console) && ErrorOf(terminal).contains(QLatin1String("DTR")),
                 qPrintable(ErrorOf(terminal)));
        QVERIFY(terminal.Close());
    }
};

// The event loop this provides drives the pty's socket notifier and the port's readyRead.
QTEST_GUILESS_MAIN(SerialPortTest)
#include "SerialPortTest.moc"
