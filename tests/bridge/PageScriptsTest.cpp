/*
 * Checks the helpers that turn host data into JavaScript statements for the page and that read
 * clip uploads coming from it. Values must cross as JSON literals, so quotes in a device name
 * cannot end the string early. Upload decoding tolerates stray characters but refuses Base64 whose
 * length or padding cannot be right.
 */
#include <gtest/gtest.h>

#include "bridge/MediaClipUpload.h"
#include "bridge/PageScripts.h"

namespace klv {
namespace {

TEST(PageScripts, MidiStatementsCarryLiterals) {
    EXPECT_EQ(midiInputsScript({"A", "B \"2\""}),
              R"(window.__klvMidiSetInputs && window.__klvMidiSetInputs(["A","B \"2\""]);)");
    // Bytes are written in decimal, so 0x90 appears as 144.
    EXPECT_EQ(midiBytesScript({0x90, 60, 127}), "window.__klvMidiReceive && window.__klvMidiReceive([144,60,127]);");
}

TEST(PageScripts, AudioInputsArePushedInTheReplysShapeOnlyToAPageThatDefinesTheReceiver) {
    const std::vector<Dict> devices{{{"name", "USB \"1\""}, {"isDefault", true}}};
    // The two raw strings join into one statement. Keys come out in alphabetical order, and the
    // same list appears under both devices and inputs.
    EXPECT_EQ(audioInputsChangedScript(devices),
              R"(window.__klvAudioInputsChanged && window.__klvAudioInputsChanged()"
              R"({"count":1,"devices":[{"isDefault":true,"name":"USB \"1\""}],"inputs":[{"isDefault":true,"name":"USB \"1\""}]});)");
    EXPECT_EQ(audioInputsChangedScript({}),
              R"(window.__klvAudioInputsChanged && window.__klvAudioInputsChanged({"count":0,"devices":[],"inputs":[]});)");
}

TEST(PageScripts, RemoteActionTextTravelsAsALiteral) {
    const std::string script = remoteActionScript("it's \"quoted\"\u2028</script>");
    EXPECT_NE(script.find(R"(({"action":"it's \"quoted\"\u2028</script>"}).action)"), std::string::npos) << script;
}

struct DecodeRow {
    const char* name;
    std::string input;
    // No value means refused, which differs from an empty string, the valid result of empty input.
    std::optional<std::string> expected;
};

TEST(DecodeMediaClipData, DataUrlsAndStrayCharacters) {
    const DecodeRow rows[] = {
        {"plain Base64", "aGVsbG8=", "hello"},
        {"data URL", "data:video/webm;base64,aGVsbG8=", "hello"},
        {"line breaks skipped", "aGVs\nbG8=", "hello"},
        {"missing padding", "aGVsbG8", "hello"},
        // No "base64" before the comma: the whole text is decoded, the header's
        // punctuation and the comma skipped.
        {"comma without base64 marker", "abcd,efgh", std::string("\x69\xb7\x1d\x79\xf8\x21", 6)},
        {"one character too many", "aGVsbG8hX", std::nullopt},
        {"padding inside the text", "QUJD=REVG", std::nullopt},
        {"padding before the last quantum", "aGVsbG8=aGVsbG8=", std::nullopt},
        {"three padding characters", "aGVsbA===", std::nullopt},
        {"padding that leaves a short quantum", "aGVsbG8==", std::nullopt},
        {"padding with line breaks after it", "aGVsbG8=\r\n", "hello"},
        {"empty", "", ""},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // In "aGVsbG8hX" the ninth character is left alone with 6 bits, too few for a byte.
        EXPECT_EQ(decodeMediaClipData(row.input), row.expected);
    }
}

TEST(ReadMediaClipUpload, AlternativeKeysAndDefaults) {
    MediaClipUpload upload = readMediaClipUpload({{"name", "a.webm"}, {"data", "eA=="}});
    EXPECT_EQ(upload.filename, "a.webm");
    EXPECT_EQ(upload.dataBase64, "eA==");
    // Values of the wrong type count as missing: the name falls back to a default and the data to
    // empty text.
    upload = readMediaClipUpload({{"filename", 4}, {"dataBase64", Dict::object()}});
    EXPECT_EQ(upload.filename, "varar-loop.mp4");
    EXPECT_EQ(upload.dataBase64, "");
}

TEST(MediaClipPath, PercentEncodesTheName) {
    EXPECT_EQ(mediaClipPath("my clip.webm"), "/__klv_media/my%20clip.webm");
    // Encoding works on UTF-8 bytes, so é becomes two escapes.
    EXPECT_EQ(mediaClipPath("caf\u00e9.mp4"), "/__klv_media/caf%C3%A9.mp4");
}

}  // namespace
}  // namespace klv
