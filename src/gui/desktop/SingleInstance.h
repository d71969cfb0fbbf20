#pragma once
// One running program per user takes the files the desktop opens: a second start with a file
// name hands the file to the running window over a local socket and ends.
//
// The socket lives in the user's runtime folder (else the temporary folder), is named with the
// user id, is accessible to its owner only, and each side checks that the other runs as the
// same user. The protocol is one line each way:
//   client: "OPEN <absolute path, percent-encoded>\n"
//   server: "OK\n" once it has taken the file, "ERR\n" for anything it does not understand.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` keeps separate groups apart (tests use their own); empty is the program's own.
    explicit SingleInstance(const QString& key = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Client side, for a start that has not made a window yet: it blocks up to timeoutMs.
    // True when a running instance acknowledged the file; the caller then ends. A relative
    // name is made absolute against the current folder first.
    bool HandToRunning(const QString& filePath, int timeoutMs = 2000);

    // Server side: become the instance others hand files to. False when another live instance
    // already listens or the socket cannot be made; the program then simply runs on its own.
    // A socket file left behind by a killed instance is replaced.
    bool Listen();
    bool IsListening() const;

    QString ServerPath() const { return m_path; }

signals:
    // A second start handed over this file (absolute path). Delivered from the event loop,
    // after the sender has had its acknowledgement.
    void fileRequested(const QString& filePath);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QString m_path;
    QLocalServer* m_server = nullptr;
};
