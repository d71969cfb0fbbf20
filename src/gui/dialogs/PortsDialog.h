#pragma once
// "Ports": maps the port numbers COM1 to COM4 that profiles name to this machine's serial
// devices. Lists the serial ports found, takes any path (a pseudo-terminal, a by-id link),
// and says for each choice whether this user can use it and, if not, what to do.

#include <QDialog>
#include <QList>
#include <QString>
#include <array>
#include <functional>

#include "port/PortInventory.h"

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTimer;

class PortsDialog : public QDialog {
    Q_OBJECT
public:
    using Lister = std::function<QList<SerialPortEntry>()>;
    using Checker = std::function<PortAccessCheck(const QString&)>;
    static constexpr int kPorts = 4;

    // `configured`: the device of each port now (empty: its default). Empty lister and
    // checker: the machine's own ports and checks.
    PortsDialog(const std::array<QString, kPorts>& configured, QWidget* parent = nullptr, Lister lister = {},
              Checker checker = {});

    // The device chosen for port `port` (1 to 4); empty: the default.
    QString Device(int port) const;

    QTreeWidget* List() const { return m_list; }
    QLineEdit* Field(int port) const { return m_fields.at(static_cast<std::size_t>(port - 1)); }
    QLabel* State(int port) const { return m_states.at(static_cast<std::size_t>(port - 1)); }
    QLabel* Hint() const { return m_hint; }

    // Puts the selected port of the list into the field of `port`: its by-id name when it has
    // one, since that name stays the same whichever socket the adapter is plugged into.
    void UseSelected(int port);
    void Refresh();

private:
    // Shows the state of the port's device; `tell`: its reason goes to the hint as well.
    PortAccessCheck CheckField(int port, bool tell);
    void ShowHint(const QString& prefix, const QString& device, const PortAccessCheck& check);

    Lister m_lister;
    Checker m_checker;
    QList<SerialPortEntry> m_entries;
    QTreeWidget* m_list;
    std::array<QLineEdit*, kPorts> m_fields{};
    std::array<QLabel*, kPorts> m_states{};
    std::array<QTimer*, kPorts> m_checks{};
    QLabel* m_hint;
};
