#pragma once
// Command ids shared by the menu, the toolbar and the keys.

enum CommandId : int {
    ID_PROTECT_ZONE = 32774,
    ID_SEND = 32776,
    ID_CHOOSE_MCU = 32802,
    ID_PORTS = 32803,
    ID_HISTORY = 32804,
    ID_VIEW_RUN_LOG = 32805,
    ID_HELP_GUIDE = 32806,
    ID_OPEN_JOB = 32807,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};
