#pragma once
// The two modal runs of "Send" as the GUI makes them: each dialog is handed the view right
// before its showing, and its result is read as the sequence needs it.

#include <QDialog>

#include "dialogs/DeviceView.h"
#include "dialogs/ProgramDialog.h"
#include "dialogs/WaitReadyDialog.h"
#include "protocol/Send.h"

inline SendSteps DialogSendSteps(DeviceView& view, WaitReadyDialog& waitReady, ProgramDialog& program)
{
    SendSteps steps;
    steps.runHandshake = [&view, &waitReady] {
        waitReady.SetView(&view);
        return waitReady.DoModal() == QDialog::Accepted;
    };
    steps.runTransfer = [&view, &program] {
        program.SetView(&view);
        return program.DoModal() == QDialog::Accepted;
    };
    steps.imagePath = program.ImagePath().toStdString();
    return steps;
}
