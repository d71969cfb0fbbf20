/*
 * Asks for the password in a modal dialog with no close box, and keeps what was typed only when OK
 * is pressed. Before each showing, exec() empties the field and the stored password. It shows the
 * retry line only if SetRetry(true) came first, and that flag is used up by that one showing. An
 * event filter on the field reads each key press for the Caps Lock state, and a key that does not
 * tell leaves the warning as it was.
 */
#include "dialogs/PasswordDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "base/OperatorTexts.h"

namespace {

// X11's modifier mask of Caps Lock, in the key event's native modifiers on the xcb platform.
constexpr quint32 kX11LockMask = 0x2;

// Whether Caps Lock is on, from one key press; empty when the key does not tell.
std::optional<bool> CapsLockFrom(const QKeyEvent& key)
{
    // On X11 the native modifiers carry the lock state directly, so any key answers, letter or
    // not.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return (key.nativeModifiers() & kX11LockMask) != 0;
    // Elsewhere a letter tells: upper case without Shift, or lower case with it.
    const QString text = key.text();
    // Only a single letter that has two cases can tell: a digit, a symbol or a caseless letter
    // gives no answer.
    if (text.size() != 1 || !text.at(0).isLetter() || text.at(0).toUpper() == text.at(0).toLower())
        return std::nullopt;
    const bool shift = key.modifiers().testFlag(Qt::ShiftModifier);
    // A letter whose case differs from Shift means Caps Lock: "A" without Shift gives true, "a"
    // with Shift gives true, "a" without Shift gives false.
    return text.at(0).isUpper() != shift;
}

}  // namespace

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(kPasswordPromptTitle));
    // A caption without system menu, hence no close box; Cancel and Escape close it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto* unlocks = new QLabel(
        QStringLiteral("The password switches the protect zone off, so that Send also writes the UPS's loader "
                       "region, which holds the loader every later programming depends on."),
        this);
    unlocks->setObjectName(QStringLiteral("unlocks"));
    unlocks->setWordWrap(true);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("password"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMinimumWidth(204);
    // The dialog sees the field's key presses first, so that eventFilter can update the Caps Lock
    // warning.
    m_edit->installEventFilter(this);

    m_retry = new QLabel(QStringLiteral("That password was not right. Type it again, or Cancel."), this);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setStyleSheet(QStringLiteral("color:#a0161c"));
    m_retry->hide();
    m_capsLock = new QLabel(QStringLiteral("Caps Lock is on: the password is read with its letter case."), this);
    m_capsLock->setObjectName(QStringLiteral("capsLock"));
    m_capsLock->setStyleSheet(QStringLiteral("color:#8a5a00"));
    m_capsLock->hide();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // OK copies the text before accepting. Cancel below rejects without copying, so Password()
    // stays as exec() left it: empty.
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::TakePassword);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Not auto-default, so Enter in the field goes to OK and not to Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PasswordDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->addWidget(unlocks);
    layout->addSpacing(6);
    layout->addWidget(m_edit);
    layout->addWidget(m_retry);
    layout->addWidget(m_capsLock);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setFixedWidth(360);
    // With a fixed-size constraint the dialog takes the layout's size hint, so its height follows
    // the retry and Caps Lock lines as they show and hide.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PasswordDialog::SetRetry(bool retry) { m_retrying = retry; }

bool PasswordDialog::CapsLockShown() const { return !m_capsLock->isHidden(); }

bool PasswordDialog::RetryShown() const { return !m_retry->isHidden(); }

int PasswordDialog::exec()
{
    m_password.clear();
    m_edit->clear();
    m_retry->setVisible(m_retrying);
    m_edit->setFocus();
    const int result = QDialog::exec();
    // Reset after the showing, so one SetRetry(true) marks only the next showing.
    m_retrying = false;
    return result;
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress)
        if (const std::optional<bool> on = CapsLockFrom(*static_cast<QKeyEvent*>(event))) m_capsLock->setVisible(*on);
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::TakePassword()
{
    m_password = m_edit->text();
    accept();
}
