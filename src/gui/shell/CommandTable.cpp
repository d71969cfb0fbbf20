#include "shell/CommandTable.h"

QAction* CommandTable::Add(int id, QAction* action, std::function<void()> run, Rule enabled, Rule checked)
{
    action->setData(id);
    action->setCheckable(static_cast<bool>(checked));
    m_entries[id] = Entry{action, std::move(run), std::move(enabled), std::move(checked)};
    // A checkable action flips its own check mark when clicked; the rule, not the click,
    // decides the mark, so it is restored right after the command ran.
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    UpdateAll();
    return action;
}

QAction* CommandTable::Action(int id) const
{
    auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.action.data();
}

bool CommandTable::IsEnabled(int id) const
{
    auto it = m_entries.find(id);
    return it != m_entries.end() && (!it->second.enabled || it->second.enabled());
}

bool CommandTable::Execute(int id)
{
    auto it = m_entries.find(id);
    bool ran = false;
    if (it != m_entries.end() && IsEnabled(id)) {
        if (it->second.run) it->second.run();
        ran = true;
    }
    UpdateAll();
    return ran;
}

void CommandTable::UpdateAll()
{
    for (auto& [id, e] : m_entries) {
        if (!e.action) continue;
        e.action->setEnabled(!e.enabled || e.enabled());
        if (e.checked) e.action->setChecked(e.checked());
    }
}
