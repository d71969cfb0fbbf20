/*
 * Turns events and operator messages into compact JSON lines for the standard-output writer.
 * PrintJsonLine serializes an object, appends the newline and lets only Progress lines be dropped;
 * Present builds a "message" event, adds detail, device and extra members, prints it as a kept
 * line and returns DecliningAnswer for its buttons.
 */
#include "JsonMessenger.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <cstdio>

#include "JsonLineWriter.h"

void PrintJsonLine(const QJsonObject& event, JsonLine kind)
{
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line += '\n';
    // Several devices report from their own threads: the writer takes each line whole.
    JsonLineWriter::StandardOutput().Write(line.toStdString(), kind == JsonLine::Progress);
}

const char* IconName(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error: return "error";
    case MsgIcon::Information: return "information";
    case MsgIcon::Warning: break;
    }
    // Warning, and any value outside the listed cases, ends here.
    return "warning";
}

MsgAnswer JsonMessenger::Present(const OperatorMessage& message)
{
    QJsonObject event{
        {"event", "message"}, {"text", QString::fromStdString(message.text)}, {"icon", IconName(message.icon)}};
    if (!message.detail.empty()) event.insert("detail", QString::fromStdString(message.detail));
    if (!m_device.empty()) event.insert("device", QString::fromStdString(m_device));
    // Inserted last, so an extra member with a key already set, such as "device", replaces it.
    for (auto it = m_extra.begin(); it != m_extra.end(); ++it)
        event.insert(it.key(), it.value());
    PrintJsonLine(event);
    return DecliningAnswer(message.buttons);
}
