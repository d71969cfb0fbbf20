#pragma once
// The folder a start from the desktop menu works in. The program writes "tmp.txt", "tmp.bin"
// and "Recv.bin" into its current folder; a desktop starts programs wherever it likes (mostly
// the home folder), so the desktop entry passes a switch and the program then works in a
// folder of its own: $XDG_DATA_HOME/zorvan-program/work (~/.local/share/... by default), which
// only its owner may enter. A start from a terminal keeps the folder it was started in.

#include <QString>

class DesktopWorkFolder {
public:
    // The folder for the current user's data home.
    static QString Path();
    // Creates the folder (mode 0700; one that exists is narrowed to 0700) and makes it the
    // current folder. False, with the reason in Error(), when it cannot be had: it is never a
    // symbolic link or anything but a folder of this user's.
    bool Enter();
    QString Error() const { return m_error; }

private:
    QString m_error;
};
