#pragma once
// Shows operator messages as message boxes captioned with the application title.

#include <QPointer>
#include <QWidget>

#include "core/Messenger.h"

inline constexpr const char* kAppTitle = "Zorvan Program";

class QtMessenger : public IMessenger {
public:
    explicit QtMessenger(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    MsgAnswer Show(const std::string& text, MsgIcon icon, MsgButtons buttons) override;

private:
    QPointer<QWidget> m_parent;
};
