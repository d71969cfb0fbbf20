// A job's canonical content and id: the same bytes for the same content however the file was
// written, another id for any change but the signature, and a document of another shape refused.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <functional>
#include <string>

#include "job/CanonicalJson.h"
#include "job/ProductionJob.h"

namespace {

TEST(CanonicalJson, SortedMembersNoBlanksMinimalEscapes)
{
    // Each case pairs an input text with the exact canonical text it must produce: members sorted
    // by name, no blanks, only the escapes required.
    const struct {
        const char* json;
        const char* canonical;
    } cases[] = {
        {R"({ "b": 1, "a": [true, null, "x"] })", R"({"a":[true,null,"x"],"b":1})"},
        {R"({"z": {"y": 2, "x": 1}, "A": 0})", R"({"A":0,"z":{"x":1,"y":2}})"},
        {R"(["line\nnext\ttab\r", "q\"b\\s/"])", R"(["line\nnext\ttab\r","q\"b\\s/"])"},
        {R"(["\u0001\u001f\b\f"])", R"(["\u0001\u001f\b\f"])"},
        {R"(["\u00e9\u20ac"])", "[\"\xC3\xA9\xE2\x82\xAC\"]"},  // UTF-8 as it is, never \u
        {R"([1.0, -7, 9007199254740992])", "[1,-7,9007199254740992]"},
    };
    for (const auto& c : cases) {
        const QJsonDocument d = QJsonDocument::fromJson(c.json);
        ASSERT_FALSE(d.isNull()) << c.json;
        bool ok = false;
        // The document's root, object or array, is passed as a value, and ok must come back true
        // for every case.
        EXPECT_EQ(CanonicalJson(d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array()), &ok), c.canonical)
            << c.json;
        EXPECT_TRUE(ok) << c.json;
    }
    // Starting at true, so a false afterwards shows the call itself cleared it.
    bool ok = true;
    CanonicalJson(QJsonArray{1.5}, &ok);
    EXPECT_FALSE(ok) << "a fraction has no canonical form here";
}

// Every text member is filled, so each change in the id test alters a value the canonical content
// carries. The firmware text keeps its CRLF, and both hashes are taken over the texts as written.
ProductionJob SampleJob()
{
    ProductionJob job;
    job.name = "UPS-3K";
    job.revision = "B";
    job.notes = "line 2";
    job.profileName = "p16.m08";
    job.profileText = "[DEVICE]\nRAWDATASIZE=16\n";
    job.profileSha256 = Sha256OfText(job.profileText);
    job.firmwareName = "fw16.s19";
    job.firmwareText = "S9030000FC\r\n";
    job.firmwareSha256 = Sha256OfText(job.firmwareText);
    // 64 hex characters, the shape a SHA-256 must have; the refusal test shows that "ABC" is
    // rejected.
    job.imageSha256 = std::string(64, 'a');
    job.imageRecords = 10;
    job.madeBy = "eng";
    job.madeOn = "desk";
    job.madeAt = "2026-12-18T00:00:00.000Z";
    job.madeWith = "20090619";
    return job;
}

TEST(ProductionJob, TheIdChangesWithEveryMemberButTheSignature)
{
    const ProductionJob job = SampleJob();
    // The id is the first 8 hex characters of the SHA-256 of the canonical content.
    const std::string id = JobId(job);
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id, Sha256OfText(CanonicalJobContent(job)).substr(0, 8));

    const std::vector<std::pair<const char*, std::function<void(ProductionJob&)>>> changes{
        {"name", [](ProductionJob& j) { j.name += "x"; }},
        {"revision", [](ProductionJob& j) { j.revision = "C"; }},
        {"notes", [](ProductionJob& j) { j.notes.clear(); }},
        {"profile text", [](ProductionJob& j) { j.profileText += " "; }},
        {"firmware name", [](ProductionJob& j) { j.firmwareName = "fw.s19"; }},
        {"image records", [](ProductionJob& j) { j.imageRecords = 11; }},
        {"protect zone", [](ProductionJob& j) { j.protectZone = 0; }},
        {"quantity", [](ProductionJob& j) { j.quantity = 100; }},
        {"forced", [](ProductionJob& j) { j.forced.push_back({"checksum", 3, -1, "line 3"}); }},
        {"made at", [](ProductionJob& j) { j.madeAt = "2026-12-18T00:00:00.001Z"; }},
    };
    // Each change, applied to its own copy, must give another id.
    for (const auto& [what, change] : changes) {
        ProductionJob changed = job;
        change(changed);
        EXPECT_NE(JobId(changed), id) << what;
    }
    // A signature alone leaves the id as it was, so signing a job does not change the id it is
    // known by.
    ProductionJob signedJob = job;
    signedJob.signature = ReleaseSignature{"k", "s", "c", "g"};
    EXPECT_EQ(JobId(signedJob), id);
}

TEST(ProductionJob, AFileReadBackIsTheSameJob)
{
    ProductionJob job = SampleJob();
    job.quantity = 500;
    // A forced finding and a signature, so the round trip covers both optional parts.
    job.forced.push_back({"checksum", 3, 0xE010, "line 3: checksum"});
    job.signature = ReleaseSignature{"pk", "sig", "timestamp:1 job:x", "global"};
    ProductionJob read;
    std::string why;
    ASSERT_TRUE(ParseJob(JobFileText(job), read, why)) << why;
    EXPECT_EQ(JobId(read), JobId(job));
    EXPECT_EQ(read.firmwareText, job.firmwareText);
    EXPECT_EQ(read.quantity, job.quantity);
    EXPECT_EQ(read.forced, job.forced);
    // The signature is read back, its trusted comment exactly.
    ASSERT_TRUE(read.signature);
    EXPECT_EQ(read.signature->trustedComment, "timestamp:1 job:x");
    // The same content written another way (members in another order, blanks) has the same id.
    const QJsonObject content = QJsonDocument::fromJson(QByteArray::fromStdString(JobFileText(job))).object();
    ASSERT_TRUE(ParseJob(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString(), read, why)) << why;
    EXPECT_EQ(JobId(read), JobId(job));
}

TEST(ProductionJob, DocumentsOfAnotherShapeAreRefused)
{
    // The good job as a JSON object, so each spoil can change one member before it is written back
    // as text.
    const QJsonObject good = QJsonDocument::fromJson(QByteArray::fromStdString(JobFileText(SampleJob()))).object();
    const std::vector<std::pair<const char*, std::function<void(QJsonObject&)>>> spoils{
        {"another format", [](QJsonObject& o) { o["format"] = 2; }},
        {"a member it does not know", [](QJsonObject& o) { o["approved"] = true; }},
        {"a member missing", [](QJsonObject& o) { o.remove("revision"); }},
        {"a fraction", [](QJsonObject& o) { o["protectZone"] = 0.5; }},
        {"a path for a name",
         [](QJsonObject& o) {
             QJsonObject f = o["firmware"].toObject();
             f["file"] = "../fw16.s19";
             o["firmware"] = f;
         }},
        {"a hash that is none",
         [](QJsonObject& o) {
             QJsonObject i = o["image"].toObject();
             i["sha256"] = "ABC";
             o["image"] = i;
         }},
    };
    // Each spoil applies to its own copy; parsing must fail and give a reason.
    for (const auto& [what, spoil] : spoils) {
        QJsonObject spoiled = good;
        spoil(spoiled);
        ProductionJob job;
        std::string why;
        EXPECT_FALSE(ParseJob(QJsonDocument(spoiled).toJson().toStdString(), job, why)) << what;
        EXPECT_FALSE(why.empty()) << what;
    }
    ProductionJob job;
    std::string why;
    // Text that is not complete JSON is refused as well.
    EXPECT_FALSE(ParseJob("{\"format\": 1", job, why));
}

}  // namespace
