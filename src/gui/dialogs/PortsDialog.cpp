/*
 * Lets the user pick a device for each of the four port numbers and says whether each can be used.
 * Refresh lists the ports the lister reports, filling the table in the same order as m_entries so
 * that a row number indexes both, then checks all four fields. CheckField settles each port's
 * device (environment override, then the field, then the default), asks the checker and writes the
 * port's state label. The hint line shows one reason at a time. Typing restarts a per-port timer,
 * so a check runs once typing pauses.
 */
#include "dialogs/PortsDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A device path longer than this is no device path.
constexpr int kMaxPathLength = 4096;
// Checking a device looks through every process's open files: not on every key press.
constexpr int kCheckDelayMs = 250;

// A state outside the listed ones gives an empty word.
QString AccessWord(PortAccess access)
{
    switch (access) {
    case PortAccess::Usable: return QStringLiteral("usable");
    case PortAccess::Missing: return QStringLiteral("missing");
    case PortAccess::NoPermission: return QStringLiteral("no permission");
    case PortAccess::NotSerial: return QStringLiteral("not a serial device");
    case PortAccess::Busy: return QStringLiteral("in use");
    }
    return {};
}

// Port numbers start at 1 and devices at 0: COM1 is /dev/ttyS0, COM4 is /dev/ttyS3.
QString DefaultDevice(int port) { return QStringLiteral("/dev/ttyS%1").arg(port - 1); }

// COM2 reads ZORVAN_COM2. An unset variable gives an empty string, which means no override.
QString Override(int port) { return qEnvironmentVariable(qPrintable(QStringLiteral("ZORVAN_COM%1").arg(port))); }

// Ports {1, 3} give "COM1, COM3"; no ports give an empty string.
QString PortNames(const QList<int>& ports)
{
    QStringList names;
    for (int n : ports)
        names << QStringLiteral("COM%1").arg(n);
    return names.join(QStringLiteral(", "));
}

}  // namespace

PortsDialog::PortsDialog(const std::array<QString, kPorts>& configured, QWidget* parent, Lister lister, Checker checker)
    : QDialog(parent),
      m_lister(lister ? std::move(lister) : Lister([] { return ListSerialPorts(); })),
      m_checker(checker ? std::move(checker) : Checker([](const QString& d) { return CheckPortAccess(d); })),
      m_list(new QTreeWidget(this)),
      m_hint(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Ports"));
    setModal(true);

    m_list->setObjectName(QStringLiteral("portList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Description"), QStringLiteral("Serial number"),
                              QStringLiteral("By-id name"), QStringLiteral("State"), QStringLiteral("Port")});
    m_list->setMinimumHeight(110);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, this, &PortsDialog::Refresh);
    // The row is checked because the current item can be none (row -1) or lie outside m_entries.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        const int row = m_list->currentIndex().row();
        if (row >= 0 && row < m_entries.size())
            ShowHint(QString(), m_entries.at(row).device, m_entries.at(row).access);
    });

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (int n = 1; n <= kPorts; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        auto* field = new QLineEdit(configured.at(i), this);
        field->setObjectName(QStringLiteral("com%1").arg(n));
        field->setMaxLength(kMaxPathLength);
        field->setPlaceholderText(QStringLiteral("%1 (default)").arg(DefaultDevice(n)));
        auto* use = new QPushButton(QStringLiteral("Use selected"), this);
        use->setObjectName(QStringLiteral("useCom%1").arg(n));
        auto* state = new QLabel(this);
        state->setObjectName(QStringLiteral("com%1State").arg(n));
        state->setMinimumWidth(110);
        auto* check = new QTimer(this);
        check->setSingleShot(true);
        check->setInterval(kCheckDelayMs);
        // The timer is single-shot and each edit restarts it, so the check runs 250 ms after the
        // last key press rather than on each one.
        connect(check, &QTimer::timeout, this, [this, n] { CheckField(n, true); });
        // textEdited fires only for typing, not for setText, so UseSelected checks the field
        // itself.
        connect(field, &QLineEdit::textEdited, check, qOverload<>(&QTimer::start));
        connect(use, &QPushButton::clicked, this, [this, n] { UseSelected(n); });
        m_fields.at(i) = field;
        m_states.at(i) = state;
        m_checks.at(i) = check;
        grid->addWidget(new QLabel(QStringLiteral("COM%1").arg(n), this), n - 1, 0);
        grid->addWidget(field, n - 1, 1);
        grid->addWidget(use, n - 1, 2);
        grid->addWidget(state, n - 1, 3);
    }

    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    // Two lines of room are kept even while the hint is empty.
    m_hint->setMinimumHeight(2 * fontMetrics().height());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Serial ports found:"), this));
    top->addStretch();
    top->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list);
    layout->addWidget(new QLabel(QStringLiteral("The device each port number of a profile stands for "
                                                "(empty: the default):"),
                                 this));
    layout->addLayout(grid);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);
    resize(640, 420);
    // Runs last because it checks every field, so the fields, state labels and timers must already
    // exist.
    Refresh();
}

// Trimmed, so a field of spaces counts as empty and means the default.
QString PortsDialog::Device(int port) const { return Field(port)->text().trimmed(); }

void PortsDialog::Refresh()
{
    m_entries = m_lister();
    m_list->clear();
    for (const SerialPortEntry& e : m_entries) {
        auto* item = new QTreeWidgetItem(m_list, {e.device, e.description, e.serialNumber,
                                                   QFileInfo(e.byIdPath).fileName(), AccessWord(e.access.state),
                                                   PortNames(e.comPorts)});
        // The tooltip of the State column carries the checker's reason.
        item->setToolTip(4, e.access.reason);
    }
    for (int c = 0; c < m_list->columnCount(); ++c)
        m_list->resizeColumnToContents(c);
    // The hint is rebuilt: first cleared, then given the no-port text if the list is empty, then
    // replaced by the first port problem below if one turns up.
    m_hint->clear();
    if (m_entries.isEmpty())
        m_hint->setText(QStringLiteral("No serial port was found. A USB adapter shows up here once it is "
                                        "plugged in; any other device can be typed in as a path."));
    // The first port that cannot be used tells why at once: a device of the group "dialout"
    // that this user is not in is the usual case. A default device that does not exist is
    // no news.
    bool told = false;
    for (int n = 1; n <= kPorts; ++n) {
        const PortAccessCheck check = CheckField(n, false);
        const bool worth = check.state == PortAccess::NoPermission || check.state == PortAccess::Busy ||
            (check.state != PortAccess::Usable && !Device(n).isEmpty());
        if (worth && !told) {
            ShowHint(QStringLiteral("COM%1: ").arg(n), QString(), check);
            told = true;
        }
    }
}

void PortsDialog::UseSelected(int port)
{
    const int row = m_list->currentIndex().row();
    // With no selection or a stale row, the field is left as it is.
    if (row < 0 || row >= m_entries.size()) return;
    const SerialPortEntry& e = m_entries.at(row);
    Field(port)->setText(e.byIdPath.isEmpty() ? e.device : e.byIdPath);
    CheckField(port, true);
}

PortAccessCheck PortsDialog::CheckField(int port, bool tell)
{
    // Stopping the timer keeps a pending check from running again after this one.
    m_checks.at(static_cast<std::size_t>(port - 1))->stop();
    const QString chosen = Device(port).isEmpty() ? DefaultDevice(port) : Device(port);
    const QString overridden = Override(port);
    // The environment wins over the field, and the field over the default: with the field empty
    // and ZORVAN_COM3 unset, COM3 is /dev/ttyS2.
    const QString device = overridden.isEmpty() ? chosen : overridden;
    PortAccessCheck check = m_checker(device);
    QString text = AccessWord(check.state);
    if (!overridden.isEmpty()) text += QStringLiteral(" (ZORVAN_COM%1 in use for this run: %2)").arg(port).arg(overridden);
    State(port)->setText(text);
    State(port)->setToolTip(check.reason);
    if (tell) ShowHint(QStringLiteral("COM%1: ").arg(port), device, check);
    return check;
}

void PortsDialog::ShowHint(const QString& prefix, const QString& device, const PortAccessCheck& check)
{
    // A usable device names itself; any other state shows the checker's reason.
    m_hint->setText(prefix +
                     (check.state == PortAccess::Usable ? QStringLiteral("%1 is usable.").arg(device) : check.reason));
}
