#pragma once
// The device end of a pseudo-terminal pair, raw from the start (a cooked line would eat
// control bytes written before the port opens). The test plays the loader on the master.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

class PtyDevice : public QObject {
public:
    PtyDevice()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) return;
        m_path = QString::fromLocal8Bit(name);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { ReadMaster(); });
    }
    ~PtyDevice() override
    {
        HangUp();
        if (m_slave >= 0) ::close(m_slave);
    }

    bool IsOpen() const { return m_master >= 0; }
    const QString& Path() const { return m_path; }

    void Send(const std::vector<uint8_t>& bytes)
    {
        if (m_master >= 0 && ::write(m_master, bytes.data(), bytes.size()) < 0) return;
    }
    // Closes the master end: the host's port sees the device go away.
    void HangUp()
    {
        m_notifier.reset();
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    // The line speed the host set, seen through the slave end the test keeps open.
    speed_t Speed() const
    {
        termios t{};
        ::tcgetattr(m_slave, &t);
        return cfgetospeed(&t);
    }

    std::vector<uint8_t> received;
    // Called after each read with the bytes received so far; may consume them.
    std::function<void(PtyDevice&)> onData;

private:
    void ReadMaster()
    {
        uint8_t buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) return;
        received.insert(received.end(), buf, buf + n);
        if (onData) onData(*this);
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
