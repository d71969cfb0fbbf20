#pragma once
// The fixed texts the operator is shown, each defined here once. Operators, their work
// instructions and the scripts of a production line know them word for word, spaces before
// "!" included, so they never change; every part of the program, from the converter to
// the window and the command line, takes them from here. Messages that name a file, a count or
// an address are built beside the code that knows those, from the texts here where they share
// one.

// The program's name: the caption of every message box and of the main window, and the name
// its settings are kept under.
inline constexpr char kProgramName[] = "Zorvan Program";

// The two progress windows' titles; the command line says the first as its handshake line.
inline constexpr char kWaitingForReadyTitle[] = "Waiting for ready...";
inline constexpr char kProgramProgressTitle[] = "Program progress...";
inline constexpr char kPasswordPromptTitle[] = "Please Input password";

// The main window: the name it shows while no firmware is open, the status bar's idle text,
// and a firmware file that cannot be opened at all.
inline constexpr char kUntitledTitle[] = "Untitled";
inline constexpr char kReadyStatus[] = "Ready";
inline constexpr char kOpenDocumentFailedMessage[] = "Failed to open document.";

// The model profile.
inline constexpr char kInterfaceInputErrorMessage[] = "Interface Input Error!";
inline constexpr char kFileTypeErrorMessage[] = "File Type Error!";

// The conversion of a firmware file.
inline constexpr char kReadFileErrorMessage[] = "Read File Error !";
// The firmware file could not be read whole (no memory left); it held no data at all.
inline constexpr char kS19FileErrorAMessage[] = "S19 File Error (A) !";
inline constexpr char kS19FileErrorBMessage[] = "S19 File Error (B) !";
inline constexpr char kCheckProtectAddressMessage[] = "File Error,Please check protect address!";
inline constexpr char kListingWriteErrorMessage[] = "TXT File Write Error !";
inline constexpr char kImageWriteErrorMessage[] = "BIN File Write Error !";

// Send, before the first byte.
inline constexpr char kSelectFirmwareAgainMessage[] = "Please select the flashed file and try again!";
// A run refused because the image on disk differs from the one converted for it.
inline constexpr char kImageChangedMessage[] =
    "Image Error: the image on disk changed after the firmware was converted, please open the firmware file again "
    "!";
// The image on disk was made for another record size or address width than the profile now
// chosen (a profile loaded after the firmware was opened).
inline constexpr char kImageMismatchMessage[] =
    "Image Error: the image was made for another record size or address width, please open the firmware file "
    "again !";
inline constexpr char kCreateReceiveLogErrorMessage[] = "Create Recv File Error !";

// The ready handshake.
inline constexpr char kSystemNotReadyMessage[] = "System Not Ready. Please check the file type is correct or not !.";
inline constexpr char kResponseErrorMessage[] = "Response Error. Please Check Total System!";

// The handshake and the record transfer: no answer in time.
inline constexpr char kTimeOutMessage[] = "Time out !";

// The record transfer.
inline constexpr char kImageReadErrorMessage[] = "BIN File Read Error !";
inline constexpr char kReceiveLogSaveErrorMessage[] = "Save to receive file error !";
inline constexpr char kReceiveErrorMessage[] = "Receive Error !";
inline constexpr char kProgrammingSucceededMessage[] = "Programming successfully !";
// A run whose end frame was written but never reported gone from the port.
inline constexpr char kEndFrameNotSentMessage[] =
    "End Frame Error: the end frame did not leave the serial port, the device may not be programmed, please "
    "program it again !";
// Put before what a stopped run leaves behind, in the run's stop note.
inline constexpr char kStoppedNotePrefix[] = "Stopped. ";

// The protect zone and its password.
inline constexpr char kEnableProtectionQuestion[] = "Enable protection ?";
inline constexpr char kIncorrectPasswordMessage[] = "Incorrect password !";
inline constexpr char kProtectionDisabledMessage[] = "Protection disabled !";

// A production job refused before its first run: what does not hold in it.
inline constexpr char kJobFirmwareEditedMessage[] =
    "Job Error: the job's firmware is not the firmware it was made of, the job was edited !";
inline constexpr char kJobProfileEditedMessage[] =
    "Job Error: the job's profile is not the profile it was made of, the job was edited !";
inline constexpr char kJobImageDiffersMessage[] =
    "Job Error: the job's firmware does not convert to the image it was released with !";
inline constexpr char kJobFindingsDifferMessage[] =
    "Job Error: the firmware check finds other findings than the job let through when it was made !";
inline constexpr char kJobSignatureFailsMessage[] = "Job Error: the job's signature does not hold !";

// Operator mode, which the machine's own settings name: only released jobs are run.
inline constexpr char kOperatorModeTitle[] = "Operator mode";
inline constexpr char kOperatorModeJobsOnlyMessage[] =
    "Operator mode: only a released production job can be programmed, open the job file (.zjob) !";
inline constexpr char kOperatorModeProtectOffMessage[] =
    "Operator mode: the job switches the protect zone off, which operator mode does not allow !";
inline constexpr char kOperatorModeNoTrustedKeyMessage[] =
    "Operator mode: the system settings trust no release key, so no job can be accepted !";
// A job whose quantity of passed units is reached: the unit is refused before the flash command.
inline constexpr char kJobQuantityReachedPrefix[] = "Job Error: the job's quantity is reached";

// A station on a machine without a systemd journal: its records stay in the run log alone.
inline constexpr char kNoJournalNote[] =
    "No systemd journal on this machine: the run records go to the run log only.";
