#pragma once
// The firmware document: opening it converts the firmware file into the transfer image on
// disk. It has no content of its own to show or to save.

#include <QString>
#include <memory>
#include <vector>

#include "convert/FirmwareConverter.h"
#include "base/Messenger.h"
#include "profile/ModelProfile.h"

class Document {
public:
    Document(const ModelProfile& profile, Messenger& messenger, bool& imageReady);

    // The first step of an open: the file must be readable, else its standard message.
    // Then the conversion; on success the document takes the path and the file's name as title.
    bool Open(const QString& path);
    bool OnOpenDocument(const QString& path);
    bool OnNewDocument();

    QString Title() const { return m_title; }
    QString PathName() const { return m_pathName; }
    bool IsConverting() const { return m_converting; }
    // The image the last successful open wrote; Send streams nothing else.
    const std::vector<uint8_t>& ImageBytes() const { return m_xfer.Result().imageBytes; }
    // What the firmware check found in the last open's file.
    const std::vector<FirmwareFinding>& Findings() const { return m_xfer.Result().findings; }
    // The SHA-256 of the firmware bytes the last successful open converted, as they were read.
    const std::string& FirmwareSha256() const { return m_firmwareSha256; }

private:
    // Runs the converter off the GUI thread, so that the window goes on repainting and timers
    // go on firing; the operator's input waits until it ends.
    bool Convert(const std::string& file);

    Messenger& m_messenger;
    bool& m_imageReady;
    const ModelProfile& m_profile;
    // What the converter works with: the profile as it stood when the open began, and its
    // messages held until it ends, then shown in order on the GUI thread.
    ModelProfile m_convertProfile;
    RecordingMessenger m_heldMessages;
    FirmwareConverter m_xfer;
    QString m_title = QStringLiteral("Untitled");
    QString m_pathName;
    bool m_converting = false;
    std::string m_firmwareSha256;
};
