/*
 * Checks the conversions between classic MIDI bytes, sequencer events and 32-bit MIDI words, and
 * the ring that carries such words. Three tables drive them: words to byte messages, a byte stream
 * through a stateful parser to words, and single sequencer events to words. The parser and event
 * tables expect the same word for the same message, so a clock is 0x10F8'0000 from either source.
 * The last test fills, overfills and drains the ring on one thread, so it covers order and
 * counting but not a hand-over between threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/AlsaEventWords.h"
#include "devices/MidiWords.h"
#include "devices/WordRing.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WordsRow {
    // Ends up in the GoogleTest test name through the lambda that closes the table, so it must be
    // unique in its table and hold only letters, digits and underscores.
    std::string name;
    // One flat run in which packets follow each other without a separator: the type nibble of a
    // packet's first word decides where the next packet starts.
    std::vector<std::uint32_t> words;
    std::vector<Bytes> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's own
// namespace; without it a failing row would be printed as raw bytes.
void PrintTo(const WordsRow& row, std::ostream* out) { *out << row.name; }

class MidiWordTableTest : public testing::TestWithParam<WordsRow> {};

// The long-packet rows check how many words each type spans. Types 3 and 4 take two words and type
// 5 takes four, so in LongPacketsSkippedWhole six words are passed over and only the seventh,
// 0x20C0'0100, gives a message. The words inside look like note-ons on purpose: a step of the
// wrong length would turn them into extra notes.
TEST_P(MidiWordTableTest, GivesTheClassicBytes) {
    // The whole list is compared, so an empty expectation means no message at all, not a message
    // without bytes.
    EXPECT_EQ(midiMessagesFromWords(GetParam().words), GetParam().expected);
}

// Words are spelled out: type nibble, group, status, data 1, data 2.
INSTANTIATE_TEST_SUITE_P(
    Words, MidiWordTableTest,
    testing::Values(
        WordsRow{"NoteOnThreeBytes", {0x2090'3C64}, {{0x90, 60, 100}}},
        WordsRow{"NoteOffThreeBytes", {0x2081'3C00}, {{0x81, 60, 0}}},
        WordsRow{"ControlChangeThreeBytes", {0x20B0'0740}, {{0xB0, 7, 64}}},
        WordsRow{"ProgramChangeTwoBytes", {0x20C2'0500}, {{0xC2, 5}}},
        WordsRow{"ChannelPressureTwoBytes", {0x20DF'4000}, {{0xDF, 64}}},
        WordsRow{"PitchBendThreeBytes", {0x20E0'0040}, {{0xE0, 0, 64}}},
        WordsRow{"DataBytesNotMasked", {0x2090'FFFF}, {{0x90, 0xFF, 0xFF}}},
        WordsRow{"ClockOneByte", {0x10F8'0000}, {{0xF8}}},
        WordsRow{"StartContinueStop", {0x10FA'0000, 0x10FB'0000, 0x10FC'0000}, {{0xFA}, {0xFB}, {0xFC}}},
        WordsRow{"TuneRequestSensingReset", {0x10F6'0000, 0x10FE'0000, 0x10FF'0000}, {{0xF6}, {0xFE}, {0xFF}}},
        WordsRow{"QuarterFrameTwoBytes", {0x10F1'2300}, {{0xF1, 0x23}}},
        WordsRow{"SongSelectTwoBytes", {0x10F3'0400}, {{0xF3, 4}}},
        WordsRow{"SongPositionThreeBytes", {0x10F2'1002}, {{0xF2, 0x10, 0x02}}},
        WordsRow{"UndefinedSystemBytesNone", {0x10F4'0000, 0x10F5'0000, 0x10F9'0000, 0x10FD'0000, 0x10F7'0000}, {}},
        WordsRow{"SystemStatusBelowF0None", {0x1090'3C64}, {}},
        WordsRow{"UtilityTypeNone", {0x0000'0000}, {}},
        // A 64-bit SysEx packet whose second word looks like a note-on.
        WordsRow{"SysExPacketSkippedWhole", {0x3016'7E7F, 0x2090'3C64, 0x10F8'0000}, {{0xF8}}},
        // A 64-bit MIDI 2.0 channel voice packet, then a 128-bit one.
        WordsRow{"LongPacketsSkippedWhole",
                 {0x4090'3C00, 0x2090'3C64, 0x5000'0000, 0x2090'3C64, 0x2090'3C64, 0x2090'3C64, 0x20C0'0100},
                 {{0xC0, 1}}},
        WordsRow{"SeveralInOrder", {0x2090'3C64, 0x10F8'0000, 0x2080'3C00}, {{0x90, 60, 100}, {0xF8}, {0x80, 60, 0}}}),
    [](const testing::TestParamInfo<WordsRow>& info) { return info.param.name; });

struct BytesRow {
    std::string name;
    Bytes stream;
    // Words in the order in which their last byte arrives, which is not the order of the status
    // bytes when a real-time byte interrupts a message.
    std::vector<std::uint32_t> expected;
};
void PrintTo(const BytesRow& row, std::ostream* out) { *out << row.name; }

class MidiByteParserTest : public testing::TestWithParam<BytesRow> {};

TEST_P(MidiByteParserTest, GivesWords) {
    // One parser sees the row's whole stream, because running status, a half-read message and an
    // open SysEx must be remembered from one byte to the next.
    MidiByteParser parser;
    std::vector<std::uint32_t> words;
    for (std::uint8_t byte : GetParam().stream) {
        std::uint32_t word = 0;
        // The word counts only when feed returns true; a byte that leaves a message unfinished, or
        // is dropped, adds nothing. A single byte can complete at most one word.
        if (parser.feed(byte, word)) words.push_back(word);
    }
    EXPECT_EQ(words, GetParam().expected);
}

// Under running status each word gets the status written in again: 0x90 60 100 62 101 gives
// 0x2090'3C64 and then 0x2090'3E65, 62 being 0x3E and 101 being 0x65. A clock between 60 and 100
// comes out first, and the note still completes. SysEx and system common messages clear the
// running status, so the 61 100 after them is ignored.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiByteParserTest,
    testing::Values(
        BytesRow{"NoteOn", {0x90, 60, 100}, {0x2090'3C64}},
        BytesRow{"RunningStatusExpanded", {0x90, 60, 100, 62, 101, 64, 0}, {0x2090'3C64, 0x2090'3E65, 0x2090'4000}},
        BytesRow{"RunningStatusTwoByteMessages", {0xC3, 1, 2}, {0x20C3'0100, 0x20C3'0200}},
        BytesRow{"RealTimeInsideMessage", {0x90, 60, 0xF8, 100}, {0x10F8'0000, 0x2090'3C64}},
        BytesRow{"SysExDropped", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xC0, 5}, {0x20C0'0500}},
        BytesRow{"SysExEndsRunningStatus", {0x90, 60, 100, 0xF0, 1, 2, 0xF7, 61, 100}, {0x2090'3C64}},
        BytesRow{"SysExCutShortByStatus", {0xF0, 1, 2, 0x80, 60, 0}, {0x2080'3C00}},
        BytesRow{"SystemCommonEndsRunningStatus", {0x90, 60, 100, 0xF3, 4, 61, 100}, {0x2090'3C64, 0x10F3'0400}},
        BytesRow{"SongPosition", {0xF2, 0x10, 0x02}, {0x10F2'1002}},
        BytesRow{"TuneRequestAlone", {0xF6}, {0x10F6'0000}},
        BytesRow{"DataWithoutStatusIgnored", {60, 100, 0xB0, 7, 64}, {0x20B0'0740}}),
    [](const testing::TestParamInfo<BytesRow>& info) { return info.param.name; });

struct EventRow {
    std::string name;
    snd_seq_event_type_t type;
    // Channel, then note and velocity or parameter and value as the type uses them.
    int channel;
    // Stays 0 for types that carry only a value: the program change row has its program 5 in
    // second.
    int first;
    // Signed, because pitch bend rows run from -8192 to 8191.
    int second;
    std::vector<std::uint32_t> expected;
};
void PrintTo(const EventRow& row, std::ostream* out) { *out << row.name; }

// The event's data is a union, so the values must go into the member that belongs to the type:
// note for the three key events, control for the others. Song position, song select and quarter
// frame also travel in control.value, while clocks and the like simply carry zeros.
snd_seq_event_t sequencerEvent(const EventRow& row) {
    snd_seq_event_t event{};
    event.type = row.type;
    const bool isNote = row.type == SND_SEQ_EVENT_NOTEON || row.type == SND_SEQ_EVENT_NOTEOFF ||
                        row.type == SND_SEQ_EVENT_KEYPRESS;
    if (isNote) {
        event.data.note.channel = static_cast<unsigned char>(row.channel);
        event.data.note.note = static_cast<unsigned char>(row.first);
        event.data.note.velocity = static_cast<unsigned char>(row.second);
    } else {
        event.data.control.channel = static_cast<unsigned char>(row.channel);
        event.data.control.param = static_cast<unsigned int>(row.first);
        event.data.control.value = row.second;
    }
    return event;
}

class AlsaEventWordsTest : public testing::TestWithParam<EventRow> {};

TEST_P(AlsaEventWordsTest, GivesWords) {
    // The result is an array with a count, and only the first count entries belong to it. One
    // event can need several words: the parameter rows expect four, the port announcement none.
    const SequencerEventWords converted = sequencerEventWords(sequencerEvent(GetParam()));
    EXPECT_EQ(std::vector<std::uint32_t>(converted.words.begin(), converted.words.begin() + converted.count),
              GetParam().expected);
}

// Values of 14 bits are split into halves of seven. Parameter 0x0102 is 2 × 128 + 2, so
// controllers 99 (0x63) and 98 (0x62) both get 2; its value 0x0203 is 4 × 128 + 3, so controller 6
// gets 4 and 38 (0x26) gets 3. Pitch bend has 8192 added first: -8192 becomes 0 and 8191 becomes
// 0x3FFF, sent as 7F 7F.
INSTANTIATE_TEST_SUITE_P(
    Events, AlsaEventWordsTest,
    testing::Values(
        EventRow{"NoteOn", SND_SEQ_EVENT_NOTEON, 0, 60, 100, {0x2090'3C64}},
        EventRow{"NoteOffChannel16", SND_SEQ_EVENT_NOTEOFF, 15, 60, 0, {0x208F'3C00}},
        EventRow{"KeyPressure", SND_SEQ_EVENT_KEYPRESS, 2, 61, 30, {0x20A2'3D1E}},
        EventRow{"Controller", SND_SEQ_EVENT_CONTROLLER, 1, 7, 64, {0x20B1'0740}},
        EventRow{"ProgramChange", SND_SEQ_EVENT_PGMCHANGE, 2, 0, 5, {0x20C2'0500}},
        EventRow{"ChannelPressure", SND_SEQ_EVENT_CHANPRESS, 0, 0, 90, {0x20D0'5A00}},
        EventRow{"PitchBendCentre", SND_SEQ_EVENT_PITCHBEND, 0, 0, 0, {0x20E0'0040}},
        EventRow{"PitchBendLowest", SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192, {0x20E0'0000}},
        EventRow{"PitchBendHighest", SND_SEQ_EVENT_PITCHBEND, 0, 0, 8191, {0x20E0'7F7F}},
        // 14-bit controller 7 with value 0x2081 (8321): MSB 0x41 on 7, LSB 0x01 on 39.
        EventRow{"Control14", SND_SEQ_EVENT_CONTROL14, 0, 7, 0x2081, {0x20B0'0741, 0x20B0'2701}},
        EventRow{"NonRegisteredParameter", SND_SEQ_EVENT_NONREGPARAM, 0, 0x0102, 0x0203,
                 {0x20B0'6302, 0x20B0'6202, 0x20B0'0604, 0x20B0'2603}},
        EventRow{"RegisteredParameter", SND_SEQ_EVENT_REGPARAM, 0, 0, 0x0100, {0x20B0'6500, 0x20B0'6400, 0x20B0'0602, 0x20B0'2600}},
        EventRow{"SongPosition", SND_SEQ_EVENT_SONGPOS, 0, 0, 0x0110, {0x10F2'1002}},
        EventRow{"SongSelect", SND_SEQ_EVENT_SONGSEL, 0, 0, 4, {0x10F3'0400}},
        EventRow{"QuarterFrame", SND_SEQ_EVENT_QFRAME, 0, 0, 0x23, {0x10F1'2300}},
        EventRow{"TuneRequest", SND_SEQ_EVENT_TUNE_REQUEST, 0, 0, 0, {0x10F6'0000}},
        EventRow{"Clock", SND_SEQ_EVENT_CLOCK, 0, 0, 0, {0x10F8'0000}},
        EventRow{"Start", SND_SEQ_EVENT_START, 0, 0, 0, {0x10FA'0000}},
        EventRow{"Continue", SND_SEQ_EVENT_CONTINUE, 0, 0, 0, {0x10FB'0000}},
        EventRow{"Stop", SND_SEQ_EVENT_STOP, 0, 0, 0, {0x10FC'0000}},
        EventRow{"ActiveSensing", SND_SEQ_EVENT_SENSING, 0, 0, 0, {0x10FE'0000}},
        EventRow{"Reset", SND_SEQ_EVENT_RESET, 0, 0, 0, {0x10FF'0000}},
        EventRow{"SysExDropped", SND_SEQ_EVENT_SYSEX, 0, 0, 0, {}},
        EventRow{"PortAnnouncementNone", SND_SEQ_EVENT_PORT_START, 0, 0, 0, {}}),
    [](const testing::TestParamInfo<EventRow>& info) { return info.param.name; });

TEST(WordRingTest, KeepsOrderAndCountsWhatDoesNotFit) {
    WordRing ring;
    // A batch of capacity - 1 words must fit in an empty ring, and it leaves room for one more
    // word at the most.
    std::vector<std::uint32_t> batch(WordRing::capacity - 1);
    // Each word holds its own index, so a lost, doubled or swapped word shows in the comparison.
    for (std::size_t at = 0; at < batch.size(); ++at) batch[at] = static_cast<std::uint32_t>(at);
    EXPECT_TRUE(ring.push(batch));
    const std::uint32_t two[] = {1, 2};
    // A batch is taken whole or not at all. Both words are counted as dropped, and the drain below
    // must give the first batch with nothing of this one added.
    EXPECT_FALSE(ring.push(two));
    EXPECT_EQ(ring.droppedWords(), 2u);
    std::vector<std::uint32_t> drained;
    ring.drainInto(drained);
    EXPECT_EQ(drained, batch);
    // With these two, capacity + 1 words have been accepted in all, so the ring has to use drained
    // storage again.
    EXPECT_TRUE(ring.push(two));
    drained.clear();
    ring.drainInto(drained);
    EXPECT_EQ(drained, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace klv
