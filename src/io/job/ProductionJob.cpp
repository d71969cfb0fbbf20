/*
 * Reads and writes production job documents as JSON. JobContent builds the unsigned content from a
 * ProductionJob; the job id and the signed bytes both come from its canonical form, and
 * JobFileText adds the signature for the file. ParseJob goes the other way, with one Members
 * reader per JSON object that records the first wrong or unknown member. A parse succeeds only if
 * the read document, rebuilt through JobContent, gives the same canonical bytes.
 */
#include "job/ProductionJob.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <cmath>

#include "job/CanonicalJson.h"

namespace Key {
constexpr char kFormat[] = "format";
constexpr char kName[] = "name";
constexpr char kRevision[] = "revision";
constexpr char kNotes[] = "notes";
constexpr char kProfile[] = "profile";
constexpr char kFirmware[] = "firmware";
constexpr char kImage[] = "image";
constexpr char kFile[] = "file";
constexpr char kText[] = "text";
constexpr char kSha256[] = "sha256";
constexpr char kRecords[] = "records";
constexpr char kProtectZone[] = "protectZone";
constexpr char kQuantity[] = "quantity";
constexpr char kMade[] = "made";
constexpr char kUser[] = "user";
constexpr char kHost[] = "host";
constexpr char kTime[] = "time";
constexpr char kVersion[] = "version";
constexpr char kForced[] = "forced";
constexpr char kKind[] = "kind";
constexpr char kLine[] = "line";
constexpr char kAddress[] = "address";
constexpr char kSignature[] = "signature";
constexpr char kPublicKey[] = "publicKey";
constexpr char kTrustedComment[] = "trustedComment";
constexpr char kGlobalSignature[] = "globalSignature";
}  // namespace Key

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Reads the members of one JSON object, each by its type; the first that is wrong is kept.
class Members {
public:
    // Only a reference to the object is kept, so the object must outlive this reader; ParseJob
    // keeps each object in a local for that reason.
    Members(const QJsonObject& object, std::string where) : m_object(object), m_where(std::move(where)) {}

    std::string Text(const char* key)
    {
        // The key is marked as seen even when its value is wrong, so NoOthers reports only members
        // no reader asked for, not the ones already failed here.
        m_seen.insert(QLatin1String(key));
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isString()) Fail(std::string("\"") + key + "\" is missing or not a text");
        return v.toString().toStdString();
    }
    int64_t Integer(const char* key, int64_t low, int64_t high)
    {
        m_seen.insert(QLatin1String(key));
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::trunc(d) || d < static_cast<double>(low) || d > static_cast<double>(high)) {
            Fail(std::string("\"") + key + "\" is missing or not a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high));
            // On failure the lowest allowed value comes back, so parsing can go on with an
            // in-range value while the error waits in Why.
            return low;
        }
        return static_cast<int64_t>(d);
    }
    // Has does not mark the key as seen; a caller that finds the member must still read it, or
    // NoOthers will call it unknown.
    bool Has(const char* key) const { return m_object.contains(QLatin1String(key)); }
    QJsonObject Object(const char* key)
    {
        m_seen.insert(QLatin1String(key));
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isObject()) Fail(std::string("\"") + key + "\" is missing or not an object");
        return v.toObject();
    }
    QJsonArray Array(const char* key)
    {
        m_seen.insert(QLatin1String(key));
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isArray()) Fail(std::string("\"") + key + "\" is not a list");
        return v.toArray();
    }
    // Members this format does not know make it another format's document.
    void NoOthers()
    {
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!m_seen.contains(it.key())) Fail("\"" + it.key().toStdString() + "\" is not a member of a job");
    }
    void Fail(const std::string& why)
    {
        // Only the first failure is kept, prefixed with the object's place, for example "profile:
        // \"sha256\" is missing or not a text".
        if (m_why.empty()) m_why = (m_where.empty() ? std::string() : m_where + ": ") + why;
    }
    const std::string& Why() const { return m_why; }

private:
    const QJsonObject& m_object;
    std::string m_where;
    QSet<QString> m_seen;
    std::string m_why;
};

bool IsSha256(const std::string& hex)
{
    // Only lower-case digits pass, which is the form Sha256OfText gives through toHex; an
    // upper-case hash is refused.
    return hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

bool PlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

std::string Sha256OfText(const std::string& text)
{
    // The view covers the string's full size, so embedded NUL bytes are hashed too.
    return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

QJsonObject JobContent(const ProductionJob& job)
{
    // The findings go in the job's order, and a JSON array keeps that order, so reordering them
    // changes the canonical content and therefore the id.
    QJsonArray forced;
    for (const JobFinding& f : job.forced)
        forced.append(QJsonObject{{Key::kKind, Q(f.kind)},
                                  {Key::kLine, static_cast<qint64>(f.line)},
                                  {Key::kAddress, f.address},
                                  {Key::kText, Q(f.text)}});
    // Both texts are part of the content, so the id and the signature cover the profile and
    // firmware bytes themselves, not just their hashes.
    QJsonObject content{
        {Key::kFormat, job.format},
        {Key::kName, Q(job.name)},
        {Key::kRevision, Q(job.revision)},
        {Key::kNotes, Q(job.notes)},
        {Key::kProfile,
         QJsonObject{{Key::kFile, Q(job.profileName)}, {Key::kText, Q(job.profileText)}, {Key::kSha256, Q(job.profileSha256)}}},
        {Key::kFirmware,
         QJsonObject{{Key::kFile, Q(job.firmwareName)},
                     {Key::kText, Q(job.firmwareText)},
                     {Key::kSha256, Q(job.firmwareSha256)}}},
        {Key::kImage, QJsonObject{{Key::kSha256, Q(job.imageSha256)}, {Key::kRecords, static_cast<qint64>(job.imageRecords)}}},
        {Key::kProtectZone, job.protectZone},
        {Key::kMade,
         QJsonObject{{Key::kUser, Q(job.madeBy)},
                     {Key::kHost, Q(job.madeOn)},
                     {Key::kTime, Q(job.madeAt)},
                     {Key::kVersion, Q(job.madeWith)}}},
        {Key::kForced, forced},
    };
    // The quantity member is written only when it is set; ParseJob tests for it with Has, so an
    // absent quantity reads back as absent.
    if (job.quantity) content.insert(Key::kQuantity, static_cast<qint64>(*job.quantity));
    return content;
}

std::string CanonicalJobContent(const ProductionJob& job) { return CanonicalJson(JobContent(job)); }

std::string JobId(const ProductionJob& job) { return Sha256OfText(CanonicalJobContent(job)).substr(0, 8); }

std::string JobFileText(const ProductionJob& job)
{
    QJsonObject document = JobContent(job);
    if (const auto& s = job.signature)
        document.insert(Key::kSignature, QJsonObject{{Key::kPublicKey, Q(s->publicKey)},
                                                     {Key::kSignature, Q(s->signature)},
                                                     {Key::kTrustedComment, Q(s->trustedComment)},
                                                     {Key::kGlobalSignature, Q(s->globalSignature)}});
    // The indented file text is not the canonical form; a reader rebuilds the canonical bytes from
    // the parsed members.
    return QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

bool ParseJob(const std::string& text, ProductionJob& job, std::string& why)
{
    QJsonParseError error{};
    // fromRawData does not copy, which is fine because `text` outlives the parse.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        why = error.error != QJsonParseError::NoError ? "it is not JSON (" + error.errorString().toStdString() + ")"
                                                      : "it is not a JSON object";
        return false;
    }
    const QJsonObject root = document.object();
    Members top(root, {});
    // Resetting the job first means no optional member, such as quantity or signature, survives
    // from a job parsed earlier into the same object.
    job = ProductionJob{};
    job.format = static_cast<int>(top.Integer(Key::kFormat, 0, 1000000));
    // A wrong format is reported only when the format was read as a number; a missing or malformed
    // format is left for the member errors at the end.
    if (top.Why().empty() && job.format != kJobFormat) {
        why = "it is a job of format " + std::to_string(job.format) + "; this program reads format " +
            std::to_string(kJobFormat);
        return false;
    }
    job.name = top.Text(Key::kName);
    job.revision = top.Text(Key::kRevision);
    job.notes = top.Text(Key::kNotes);
    const QJsonObject profile = top.Object(Key::kProfile);
    Members p(profile, "profile");
    job.profileName = p.Text(Key::kFile);
    job.profileText = p.Text(Key::kText);
    job.profileSha256 = p.Text(Key::kSha256);
    p.NoOthers();
    const QJsonObject firmware = top.Object(Key::kFirmware);
    Members f(firmware, "firmware");
    job.firmwareName = f.Text(Key::kFile);
    job.firmwareText = f.Text(Key::kText);
    job.firmwareSha256 = f.Text(Key::kSha256);
    f.NoOthers();
    const QJsonObject image = top.Object(Key::kImage);
    Members i(image, "image");
    job.imageSha256 = i.Text(Key::kSha256);
    // The upper bound of 2^40 (1099511627776) is exact in a double, so the range test loses no
    // precision.
    job.imageRecords = i.Integer(Key::kRecords, 1, int64_t{1} << 40);
    i.NoOthers();
    job.protectZone = static_cast<int>(top.Integer(Key::kProtectZone, 0, 1));
    if (top.Has(Key::kQuantity)) job.quantity = top.Integer(Key::kQuantity, 1, int64_t{1} << 40);
    const QJsonObject made = top.Object(Key::kMade);
    Members m(made, "made");
    job.madeBy = m.Text(Key::kUser);
    job.madeOn = m.Text(Key::kHost);
    job.madeAt = m.Text(Key::kTime);
    job.madeWith = m.Text(Key::kVersion);
    m.NoOthers();
    const QJsonArray forced = top.Array(Key::kForced);
    for (const auto& v : forced) {
        const QJsonObject o = v.toObject();
        Members one(o, "forced");
        // A non-object finding reads as an empty object; failing before any Text call makes this
        // the kept message instead of "kind is missing".
        if (!v.isObject()) one.Fail("a finding is not an object");
        JobFinding finding;
        finding.kind = one.Text(Key::kKind);
        finding.line = one.Integer(Key::kLine, 0, int64_t{1} << 40);
        finding.address = static_cast<int32_t>(one.Integer(Key::kAddress, -1, 0x7FFFFFFF));
        finding.text = one.Text(Key::kText);
        one.NoOthers();
        // A bad finding is reported at once, before any error already recorded in the top level or
        // in the other objects.
        if (!one.Why().empty()) {
            why = one.Why();
            return false;
        }
        job.forced.push_back(std::move(finding));
    }
    // The signature member is optional. When present, it is read and checked like the other
    // objects, and its errors are also reported before the top-level ones.
    if (top.Has(Key::kSignature)) {
        const QJsonObject signature = top.Object(Key::kSignature);
        Members s(signature, "signature");
        ReleaseSignature sig;
        sig.publicKey = s.Text(Key::kPublicKey);
        sig.signature = s.Text(Key::kSignature);
        sig.trustedComment = s.Text(Key::kTrustedComment);
        sig.globalSignature = s.Text(Key::kGlobalSignature);
        s.NoOthers();
        if (!s.Why().empty()) {
            why = s.Why();
            return false;
        }
        job.signature = std::move(sig);
    }
    // This runs after every top-level member, the signature included, has been read, so only truly
    // unknown members remain.
    top.NoOthers();
    // The first failure is taken in this order: top level, profile, firmware, image, made.
    for (const Members* part : {&top, &p, &f, &i, &m}) {
        if (!part->Why().empty()) {
            why = part->Why();
            return false;
        }
    }
    // Only the hashes' form is checked here; whether they match the texts is left to the seal
    // check.
    if (!IsSha256(job.profileSha256) || !IsSha256(job.firmwareSha256) || !IsSha256(job.imageSha256)) {
        why = "a SHA-256 in it is not 64 lower-case hexadecimal digits";
        return false;
    }
    if (!PlainFileName(job.profileName) || !PlainFileName(job.firmwareName)) {
        why = "a file name in it is not a plain file name";
        return false;
    }
    // What was read must be what the canonical content is made of: a value that JSON holds in
    // another form (a number with a fraction, say) would give another id.
    // What was read must be what the canonical content is made of: a value that JSON holds in
    // another form (a number with a fraction, say) would give another id.
    QJsonObject content = root;
    // Without the signature, the root must equal what JobContent would write for the parsed job;
    // any other member written differently from that form gives different canonical bytes.
    content.remove(Key::kSignature);
    bool canonical = true;
    if (CanonicalJson(content, &canonical) != CanonicalJobContent(job) || !canonical) {
        why = "a member of it is not held as this format holds it";
        return false;
    }
    return true;
}
