#include "shell/Document.h"

#include <QDir>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <system_error>
#include <thread>

#include "base/Messenger.h"
#include "base/RegularFileReader.h"
#include "base/WorkFolderLock.h"
#include "profile/ModelProfile.h"

Document::Document(const ModelProfile& profile, Messenger& messenger, bool& imageReady)
    : m_messenger(messenger),
      m_imageReady(imageReady),
      m_profile(profile),
      m_xfer(m_convertProfile, m_heldMessages)
{
}

bool Document::Open(const QString& path)
{
    // The converter is not re-entrant; a message box shown during a conversion runs a nested
    // event loop in which a dropped or handed-over file could otherwise start a second one.
    if (m_converting) return false;
    m_converting = true;
    const bool ok = OnOpenDocument(path);
    m_converting = false;
    if (ok) {
        m_pathName = QFileInfo(path).absoluteFilePath();
        m_title = QFileInfo(path).fileName();
    } else if (!m_imageReady) {
        // A failed open that cleared the ready image leaves no firmware in the window: the
        // document is untitled.
        OnNewDocument();
    }
    return ok;
}

bool Document::OnOpenDocument(const QString& path)
{
    // A programming run in this folder (this window's Send, another window, the command-line
    // tool) must not have its image replaced between its conversion and its transfer; the
    // image it has stays ready.
    WorkFolderLock workFolder;
    if (!workFolder.Acquire(std::string())) {
        m_messenger.Show(WorkFolderLock::InUseMessage(std::string()), MsgIcon::Error);
        return false;
    }
    m_imageReady = false;
    const std::string file = QFile::encodeName(path).toStdString();
    // Checked without opening it for reading: a FIFO without a writer would hold the window.
    const FileRead check = ReadRegularFile(file, kFirmwareFileLimit, nullptr);
    if (check == FileRead::NotRegular || check == FileRead::TooLarge) {
        m_messenger.Show(FirmwareFileRefusal(QDir::toNativeSeparators(path).toStdString(), check));
        return false;
    }
    if (check != FileRead::Ok) {
        const QString shown = QDir::toNativeSeparators(path);
        if (!QFileInfo::exists(path))
            m_messenger.Show((shown + QStringLiteral(" was not found.")).toStdString());
        else
            m_messenger.Show("Failed to open document.");
        return false;
    }
    return Convert(file);
}

bool Document::Convert(const std::string& file)
{
    m_convertProfile = m_profile;
    m_heldMessages.messages.clear();
    bool ok = false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    m_xfer.SetFileBytesSeen([&hash](const char* bytes, std::size_t size) {
        hash.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
    });
    {
        QEventLoop loop;
        auto run = [&] {
            ok = m_xfer.Convert(file, std::string());
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        std::thread worker;
        try {
            worker = std::thread(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: converted here, the window waits
        }
        // Input stays queued: the converter is not re-entrant, and commands see its result.
        if (worker.joinable()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop also ends when the application quits; the conversion still ends first.
        if (worker.joinable()) worker.join();
    }
    m_xfer.SetFileBytesSeen({});
    m_firmwareSha256 = ok ? hash.result().toHex().toStdString() : std::string();
    m_imageReady = m_xfer.Result().ready;
    for (const RecordedMessage& m : m_heldMessages.messages)
        m_messenger.ShowWithDetail(m.text, m.detail, m.icon, m.buttons);
    m_heldMessages.messages.clear();
    return ok;
}

bool Document::OnNewDocument()
{
    m_title = QStringLiteral("Untitled");
    m_pathName.clear();
    return true;
}
