#pragma once
// Shows operator messages as message boxes captioned with the application title.

#include <QPointer>
#include <QMessageBox>
#include <QWidget>
#include <vector>

#include "base/Messenger.h"
#include "base/OperatorTexts.h"

// Another name of kProgramName, for the main window's caption.

class QtMessenger : public Messenger {
public:
    explicit QtMessenger(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    void WithdrawQuestions() override;

protected:
    // The detail is the box's informative text, under the message and always in view: an
    // operator who must program the device again has to see that without a further click.
    MsgAnswer Present(const OperatorMessage& message) override;

private:
    QPointer<QWidget> m_parent;
    // The questions being shown, innermost last (a box can open while another waits).
    std::vector<QPointer<QMessageBox>> m_questions;
};
