#include "settings/OperatorPolicy.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "base/OperatorTexts.h"

namespace {

// The same organisation and application as the per-user settings, in the system's folder.
const char* const kOrganization = "Local AppWizard-Generated Applications";

}  // namespace

OperatorPolicy ReadOperatorPolicy()
{
    const QSettings system(QSettings::NativeFormat, QSettings::SystemScope, QString::fromLatin1(kOrganization),
                           QString::fromLatin1(kProgramName));
    OperatorPolicy policy;
    policy.operatorMode = system.value(QStringLiteral("Production/OperatorMode"), false).toBool();
    // One key is read as a text, several (comma-separated) as a list.
    const QVariant keys = system.value(QStringLiteral("Production/TrustedKeys"));
    const QStringList list = keys.typeId() == QMetaType::QStringList ? keys.toStringList()
                                                                      : keys.toString().split(QLatin1Char(','));
    for (const QString& key : list)
        if (const QString k = key.trimmed(); !k.isEmpty()) policy.trustedKeys.push_back(k.toStdString());
    return policy;
}
