#pragma once
// What is loaded on one bench: the model profile and its file, the firmware's conversion as one
// snapshot that never changes once made, the protect zone and the last run. The bench opens
// and converts, builds the run request, previews a Send and runs it, and tells its watchers in
// one signal what changed. The window and every command of zorvan-cli that converts or sends
// work through a bench; none of them keeps a copy of this state or builds a request of its own.

#include <QFlags>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Messenger.h"
#include "base/RegularFileReader.h"
#include "base/WorkFolderLock.h"
#include "convert/FirmwareCheck.h"
#include "convert/FirmwareConverter.h"
#include "engine/RunFigures.h"
#include "engine/RunOutcome.h"
#include "engine/RunSession.h"
#include "profile/ModelProfile.h"
#include "protocol/TransferPlan.h"

// How an open of a firmware file ended.
enum class OpenEnd {
    Converted,   // read and converted; ready, or not ready with the mark check's message shown
    Refused,     // not a regular file, too large, or refused by the conversion (profile layout, content)
    Unreadable,  // missing, or this user may not read it
    Failed,      // the conversion could not finish: the work files could not be written, memory
    FolderBusy,  // another run holds the work folder: nothing was opened, nothing changed
};

// One open of a firmware file, as it ended. Made once; the next open makes another.
struct Conversion {
    std::string firmwarePath;  // absolute
    OpenEnd end = OpenEnd::Failed;
    std::string firstMessage;  // the first message the open showed; empty when it showed none
    // What the converter left: records, addresses, the work files' paths, the findings. Its
    // image bytes are moved into `image`.
    ConversionResult result;
    // The bytes of "tmp.bin" as this open wrote them: what a Send streams, and nothing else.
    std::shared_ptr<const std::vector<uint8_t>> image;
    std::string firmwareSha256;  // of the firmware bytes the conversion read, as it read them

    bool Converted() const { return end == OpenEnd::Converted; }
    // Converted, and its record at the loader mark is in place: it may be sent.
    bool Ready() const { return Converted() && result.ready; }
};

// What a bench does beyond what every bench does.
struct BenchSettings {
    std::string source = "cli";  // "window" or "cli": who runs, for the run record
    std::string workFolder;      // where tmp.txt, tmp.bin and Recv.bin go; "" is the current folder
    // Held from the first conversion until the bench ends, so that nothing else writes the
    // image between the conversion and the last of the runs (zorvan-cli send and station).
    // Else the folder is taken for each conversion and each run.
    bool holdWorkFolder = false;
    // The conversion runs in a thread of its own while the caller's event loop goes on (the
    // window repaints, its timers fire; its input waits). Else it runs in the calling thread.
    bool convertInBackground = false;
    // A conversion whose image is not sent afterwards need not keep it in memory.
    bool keepImage = true;
    // The SHA-256 of the firmware bytes the conversion reads, for the run record; a bench that
    // never sends need not spend the time.
    bool hashFirmware = true;
    // What the findings that hold Send back do to a run: refuse it, ask, or let it go.
    SendHoldBack holdBack = SendHoldBack::Refuse;
    // The success box of the bench's Send carries the run's figures as its detail.
    bool successDetail = false;
};

// The port a run uses: a port number (1 to 4), or a device path; neither: the profile's own.
struct RunPort {
    int number = 0;
    std::string device;
};

// What a file is to the bench, for the words of a refusal.
enum class BenchInput { Profile, Firmware };

// How the last run of the bench's own session ended, for as long as the pair it ran stays.
struct LastRun {
    RunOutcome outcome = RunOutcome::Succeeded;
    std::string message;  // the last message the operator was given in it
    RunFigures figures;
    TransferPlan plan;    // what the run was to send
};

class Bench : public QObject {
    Q_OBJECT
public:
    enum class Change : unsigned {
        Profile = 1,      // another profile, or the same read again, or none valid
        Firmware = 2,     // an open ended, or the firmware was put aside
        ProtectZone = 4,
        LastRun = 8,      // a run ended, or its note was cleared with its pair
        Busy = 16,        // a conversion or a run began or ended
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // How the face tells that a file cannot be read: what it is, its path, how the read ended
    // and the system's error number. By default the bench tells it through `messenger` in the
    // window's words. For a profile, true goes on with the load as of a file without keys (its
    // messages say what is missing); false ends it there, no profile valid.
    using InputRefusal = std::function<bool(Messenger& messenger, BenchInput what, const std::string& path,
                                            FileRead read, int error)>;

    explicit Bench(Messenger& messenger, BenchSettings settings = {}, QObject* parent = nullptr);
    ~Bench() override;

    const BenchSettings& Settings() const { return m_settings; }
    void SetInputRefusal(InputRefusal refusal) { m_inputRefusal = std::move(refusal); }
    Messenger& Messages() { return m_messenger; }

    // Reads `path` as the model profile, with the messages of Choose MCU Module; the changed
    // signal comes before them, so a watcher shows the values while the messages are on
    // screen. With `convertAgain`, the firmware that is open is converted again at once for the
    // new profile, so the plan, the map and a Send all follow it. True when the profile is valid.
    bool LoadProfile(const std::string& path, bool convertAgain = true);
    // A profile read already (the one chosen at the last start), taken without a word.
    void UseProfile(const ModelProfile& profile, const std::string& path);
    // No profile is valid any more (Choose MCU Module was cancelled).
    void InvalidateProfile();
    const ModelProfile& Profile() const { return m_profile; }
    // The profile file last read, absolute; empty while the built-in values hold.
    const std::string& ProfilePath() const { return m_profilePath; }

    // Opens the firmware file at `path`: checks it can be read, converts it into the work
    // folder, hashes the bytes the conversion read. Whatever fails, the bench then holds no
    // firmware (a busy work folder aside: nothing was opened and nothing changes).
    OpenEnd OpenFirmware(const std::string& path);
    // Puts the firmware aside (New): nothing is left to send until the next open.
    void CloseFirmware();
    // The last open, as it ended; null when none was made since the start or New.
    std::shared_ptr<const Conversion> Open() const { return m_conversion; }
    // The last open converted: the window shows its file as the open one.
    bool HasFirmware() const { return m_conversion && m_conversion->Converted(); }
    // The last open converted an image that may be sent.
    bool ImageReady() const { return m_conversion && m_conversion->Ready(); }
    bool Converting() const { return m_converting; }

    // What the conversion of `path` finds, without writing the work files (zorvan-cli check).
    FirmwareCheck CheckFirmwareFile(const std::string& path);

    // The production job what is loaded came from, named in every run's request and record.
    // Loading a profile or opening a firmware by hand clears it: what is loaded then is the
    // operator's own pair, not the job's.
    void SetJob(RunJob job);
    const RunJob& Job() const { return m_job; }
    // What the findings that hold Send back do to the runs from here on (a job made with
    // --force lets its own findings through).
    void SetHoldBack(SendHoldBack holdBack) { m_settings.holdBack = holdBack; }

    // The protect zone: 1 keeps the loader region from being sent.
    int ProtectZone() const { return m_protectZone; }
    void SetProtectZone(int zone);

    // What a Send of what is loaded writes, with the protect zone as it stands.
    TransferPlan Plan() const;
    // The findings of what is loaded, as a Send's pre-flight weighs them: the conversion's, then
    // the skip rules' on its image with the protect zone as it stands. Empty without firmware.
    std::vector<FirmwareFinding> Findings() const;

    // The request of a run of what is loaded, on `port`, with its receive log in `logDir` (""
    // the work folder).
    RunRequest Request(const RunPort& port = {}, const std::string& logDir = {}) const;
    // What the pre-flight would say of a Send now, nothing created, taken, asked or sent.
    PreFlightPreview Preview() const;
    // `earlier` looked at again where things change on their own (the port, the receive log's
    // place); the image is neither read nor copied.
    PreFlightPreview PreviewAgain(const PreFlightPreview& earlier) const;

    // The bench's own Send: one run on its session, on the profile's port; its messages go to
    // the bench's messenger. The last run is kept until the profile or the firmware changes.
    RunOutcome Send();
    RunSession& Session() { return *m_session; }
    bool Running() const { return m_running; }
    bool Busy() const { return m_running || m_converting; }
    const std::optional<LastRun>& Last() const { return m_lastRun; }

signals:
    void changed(Bench::Changes what);

private:
    OpenEnd Convert(const std::string& path, Conversion& into, Messenger& messenger);
    void Tell(Changes what);
    void ClearLastRun(Changes& what);

    Messenger& m_messenger;
    BenchSettings m_settings;
    InputRefusal m_inputRefusal;
    ModelProfile m_profile;
    std::string m_profilePath;
    std::shared_ptr<const Conversion> m_conversion;
    std::atomic<int> m_protectZone{1};
    std::optional<LastRun> m_lastRun;
    RunJob m_job;
    WorkFolderLock m_workFolder;  // with holdWorkFolder: from the first conversion on
    RunSession* m_session;
    bool m_converting = false;
    bool m_running = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Bench::Changes)
