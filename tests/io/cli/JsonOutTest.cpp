// The JSON lines of zorvan-cli against QJsonDocument's compact text for the same values:
// member order, numbers, escapes and text that is not UTF-8.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "JsonOut.h"

namespace {

std::string QtText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string Hex(const std::string& bytes)
{
    std::string hex;
    char two[4];
    for (const unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x ", c);
        hex += two;
    }
    return hex;
}

// Every byte that matters to a UTF-8 reader: lead bytes at the edges of their ranges,
// continuation bytes, bytes no sequence may hold, control characters and the escaped ones.
const unsigned char kEdgeBytes[] = {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1F, 0x20, '"',  '\\', '/',
                                    'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                    0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF, 0xBD, 0x84, 0xBB};

}  // namespace

TEST(CliJson, TextIsWrittenAsQtWritesIt)
{
    const std::vector<std::string> table = {
        "",
        "plain",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5",        // two-, three- and four-byte characters
        "\"quoted\" back\\slash /slash",
        std::string("nul\0byte", 8),
        "\x01\x08\x09\x0a\x0c\x0d\x1f\x7f",                  // control characters, DEL
        "\xff\xfe",                                          // bytes no UTF-8 holds
        "cut \xe2\x82",                                      // a sequence cut short by the end
        "cut \xf0\x9f\x94 then more",                        // ... and by a byte that cannot follow
        "\xc0\x80 \xe0\x80\x80 \xf0\x80\x80\x80",            // overlong forms
        "\xed\xa0\x80\xed\xbf\xbf",                          // surrogates
        "\xf4\x90\x80\x80",                                  // beyond U+10FFFF
        "\x80\xbf lone continuations",
        "\xef\xbf\xbe \xef\xb7\x90",                         // non-characters: kept
        "\xef\xbb\xbf\xef\xbb\xbfmarked",                      // a byte order mark first, then another
        "mid \xef\xbb\xbf mark",
        "\xef\xbb",                                          // the start of a mark, cut short
        "/tmp/\xd0\xbf\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0/\xff.s19",
    };
    for (const std::string& text : table) {
        EXPECT_EQ(JsonText(JsonObject{{"text", text}}), QtText(QJsonObject{{"text", QString::fromStdString(text)}}))
            << Hex(text);
    }
}

TEST(CliJson, EveryShortByteStringIsWrittenAsQtWritesIt)
{
    // Seeded: a mismatch is the same on every run and its bytes are named.
    std::mt19937 random(20090619);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const unsigned length = random() % 7;
        for (unsigned k = 0; k < length; ++k) {
            text += static_cast<char>(random() % 3 == 0 ? random() % 256
                                                        : kEdgeBytes[random() % sizeof kEdgeBytes]);
        }
        const std::string want = QtText(QJsonObject{{"t", QString::fromStdString(text)}});
        ASSERT_EQ(JsonText(JsonObject{{"t", text}}), want) << Hex(text);
    }
}

TEST(CliJson, NumbersAreWrittenAsQtWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> doubles = {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1.0 / 3, 2.5, 12.3, 4.9, 1234.5, 99999.0, 100000.0, 120000.0, 1e6,
        1234567.0, 1e15, 9007199254740990.0, 9007199254740992.0, -9007199254740992.0, 9007199254740994.0,
        -9007199254740994.0, 1e16, 1e17, 1.2e10, 1e20, 1e21, 1e22, 1.5e300, 1.7976931348623157e308, 1e-4, 1e-5,
        0.001, 0.00012, 0.000123, 1.5e-7, 1e-300, 5e-324, inf, -inf, std::nan(""),
    };
    for (const double d : doubles)
        EXPECT_EQ(JsonText(JsonObject{{"d", d}}), QtText(QJsonObject{{"d", d}})) << d;

    // Expected times ("seconds") and rates: every magnitude, with few and with many digits.
    std::mt19937_64 random(20090619);
    for (int i = 0; i < 100000; ++i) {
        const double few = static_cast<double>(random() % 1000000) / std::pow(10.0, random() % 7) *
            std::pow(10.0, static_cast<int>(random() % 60) - 30);
        const std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        for (const double d : {few, any})
            ASSERT_EQ(JsonText(JsonObject{{"d", d}}), QtText(QJsonObject{{"d", d}})) << d;
    }

    const std::vector<std::int64_t> integers = {0, -1, 2147483647, -2147483648LL, 9007199254740993LL,
                                                std::numeric_limits<std::int64_t>::max(),
                                                std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t n : integers)
        EXPECT_EQ(JsonText(JsonObject{{"n", n}}), QtText(QJsonObject{{"n", static_cast<qint64>(n)}})) << n;
}

TEST(CliJson, MembersAreSortedAndNestedValuesKept)
{
    // Inserted out of order, as the events add "device", "detail" or "skip" last.
    JsonObject event{{"event", "port"}, {"usable", false}, {"com", JsonObject::array({"COM1", "COM3"})}};
    event["holders"] = JsonObject::array({JsonObject{{"pid", 42}, {"program", "minicom"}, {"foundIn", ""}}});
    event["device"] = "/dev/ttyUSB0";
    event["absent"] = nullptr;
    event["Zed"] = true;
    event["empty"] = JsonObject::object();
    QJsonObject qt{{"event", "port"},
                   {"usable", false},
                   {"com", QJsonArray{"COM1", "COM3"}},
                   {"holders", QJsonArray{QJsonObject{{"pid", 42}, {"program", "minicom"}, {"foundIn", ""}}}},
                   {"device", "/dev/ttyUSB0"},
                   {"absent", QJsonValue::Null},
                   {"Zed", true},
                   {"empty", QJsonObject()}};
    EXPECT_EQ(JsonText(event), QtText(qt));
    EXPECT_EQ(JsonText(event).substr(0, 20), "{\"Zed\":true,\"absent\"");
}
