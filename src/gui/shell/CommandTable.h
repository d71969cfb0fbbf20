#pragma once
// One place decides whether a command may run: the menu, the toolbar and the keys all go
// through Execute(), which asks the command's enable rule first, and UpdateAll() mirrors the
// rules onto the actions (enabled state, check mark, pressed button).

#include <QAction>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

class CommandTable : public QObject {
    Q_OBJECT
public:
    using Rule = std::function<bool()>;
    explicit CommandTable(QObject* parent = nullptr) : QObject(parent) {}

    // `enabled` empty: always enabled. `checked` empty: not checkable.
    QAction* Add(int id, QAction* action, std::function<void()> run, Rule enabled = {}, Rule checked = {});
    QAction* Action(int id) const;
    bool IsEnabled(int id) const;
    // Runs the command if its rule allows it now; returns whether it ran.
    bool Execute(int id);

public slots:
    void UpdateAll();

private:
    struct Entry {
        QPointer<QAction> action;
        std::function<void()> run;
        Rule enabled;
        Rule checked;
    };
    std::map<int, Entry> m_entries;
};
