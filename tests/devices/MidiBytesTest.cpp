#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "devices/AlsaEventBytes.h"
#include "devices/MidiBytes.h"
#include "devices/MidiMessageRing.h"

namespace klv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one stream of bytes gives through a device thread's stream and the
// ring, as the main thread reads it.
std::vector<Bytes> messagesThroughRing(const std::vector<Bytes>& chunks) {
    MidiInputStream input;
    MidiMessageRing ring;
    const auto deliver = [&ring](std::span<const std::uint8_t> batch) { ring.push(batch); };
    for (const Bytes& chunk : chunks) input.feed(chunk, deliver);
    input.flush(deliver);
    std::vector<Bytes> messages;
    ring.drainInto(messages);
    return messages;
}

struct StreamRow {
    std::string name;
    Bytes stream;
    std::vector<Bytes> expected;
};
void PrintTo(const StreamRow& row, std::ostream* out) { *out << row.name; }

class MidiStreamTest : public testing::TestWithParam<StreamRow> {};

TEST_P(MidiStreamTest, GivesTheConsolesMessages) {
    EXPECT_EQ(messagesThroughRing({GetParam().stream}), GetParam().expected);
}

// Streams as a JACK source sends them; each message is status, then data.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiStreamTest,
    testing::Values(
        StreamRow{"NoteOn", {0x90, 60, 100}, {{0x90, 60, 100}}},
        StreamRow{"NoteOff", {0x80, 60, 0}, {{0x80, 60, 0}}},
        // Velocity 0 stays a note-on: the page tells it from a note-off itself.
        StreamRow{"NoteOnVelocityZero", {0x90, 60, 0}, {{0x90, 60, 0}}},
        StreamRow{"ControlChange", {0xB1, 7, 64}, {{0xB1, 7, 64}}},
        StreamRow{"ProgramChange", {0xC2, 5}, {{0xC2, 5}}},
        StreamRow{"ChannelPressure", {0xDF, 64}, {{0xDF, 64}}},
        StreamRow{"PolyPressure", {0xA2, 61, 30}, {{0xA2, 61, 30}}},
        StreamRow{"PitchBend", {0xE0, 0, 64}, {{0xE0, 0, 64}}},
        StreamRow{"QuarterFrame", {0xF1, 0x23}, {{0xF1, 0x23}}},
        StreamRow{"SongPosition", {0xF2, 0x10, 0x02}, {{0xF2, 0x10, 0x02}}},
        StreamRow{"SongSelect", {0xF3, 4}, {{0xF3, 4}}},
        StreamRow{"TuneRequest", {0xF6}, {{0xF6}}},
        StreamRow{"Clock", {0xF8}, {{0xF8}}},
        StreamRow{"StartContinueStop", {0xFA, 0xFB, 0xFC}, {{0xFA}, {0xFB}, {0xFC}}},
        StreamRow{"ActiveSensingAndReset", {0xFE, 0xFF}, {{0xFE}, {0xFF}}},
        StreamRow{"SysExDropped", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {}},
        StreamRow{"RunningStatusExpanded", {0x80, 60, 0, 62, 0}, {{0x80, 60, 0}, {0x80, 62, 0}}},
        StreamRow{"RunningStatusTwoByteMessages", {0xC3, 1, 2}, {{0xC3, 1}, {0xC3, 2}}},
        StreamRow{"TruncatedMessageDropped", {0x90, 60, 0x80, 61, 0}, {{0x80, 61, 0}}},
        StreamRow{"TruncatedAtTheEndDropped", {0x90, 60}, {}},
        StreamRow{"RealTimeInsideMessage", {0x90, 60, 0xF8, 100}, {{0xF8}, {0x90, 60, 100}}},
        StreamRow{"RealTimeKeepsRunningStatus", {0x90, 1, 2, 0xF8, 3, 4}, {{0x90, 1, 2}, {0xF8}, {0x90, 3, 4}}},
        StreamRow{"RealTimeInsideSysEx", {0xF0, 1, 0xF8, 2, 0xF7}, {{0xF8}}},
        StreamRow{"UndefinedStatusBytesDropped", {0xF4, 0xF5, 0xF9, 0xFD, 0xF7}, {}},
        StreamRow{"UndefinedSystemCommonEndsRunningStatus", {0x90, 60, 100, 0xF4, 61, 100}, {{0x90, 60, 100}}},
        StreamRow{"SysExEndsRunningStatus", {0x90, 60, 100, 0xF0, 1, 2, 0xF7, 61, 100}, {{0x90, 60, 100}}},
        StreamRow{"SysExCutShortByStatus", {0xF0, 1, 2, 0x80, 60, 0}, {{0x80, 60, 0}}},
        StreamRow{"SystemCommonEndsRunningStatus", {0x90, 60, 100, 0xF3, 4, 61, 100}, {{0x90, 60, 100}, {0xF3, 4}}},
        StreamRow{"TuneRequestEndsRunningStatus", {0x90, 60, 100, 0xF6, 61, 100}, {{0x90, 60, 100}, {0xF6}}},
        StreamRow{"SystemCommonHasNoRunningStatus", {0xF2, 1, 2, 3, 4}, {{0xF2, 1, 2}}},
        StreamRow{"EndOfExclusiveAloneIgnored", {0xF7, 0x90, 1, 2}, {{0x90, 1, 2}}},
        StreamRow{"DataWithoutStatusIgnored", {60, 100, 0xB0, 7, 64}, {{0xB0, 7, 64}}}),
    [](const testing::TestParamInfo<StreamRow>& info) { return info.param.name; });

TEST(MidiStreamTest, AMessageSplitAcrossEventsIsJoinedAndALongRunSplitsIntoWholeBatches) {
    EXPECT_EQ(messagesThroughRing({{0x90}, {60}, {100, 62}, {101}}), (std::vector<Bytes>{{0x90, 60, 100}, {0x90, 62, 101}}));

    // 1,000 notes under running status: more than one batch holds.
    MidiInputStream input;
    std::vector<std::size_t> batchSizes;
    std::vector<Bytes> messages;
    MidiMessageRing ring;
    const auto deliver = [&](std::span<const std::uint8_t> batch) {
        batchSizes.push_back(batch.size());
        ring.push(batch);
    };
    Bytes stream{0x91};
    std::vector<Bytes> expected;
    for (int index = 0; index < 1000; ++index) {
        const auto note = static_cast<std::uint8_t>(index % 128);
        stream.insert(stream.end(), {note, 64});
        expected.push_back({0x91, note, 64});
    }
    input.feed(stream, deliver);
    input.flush(deliver);
    ring.drainInto(messages);
    EXPECT_EQ(messages, expected);
    ASSERT_EQ(batchSizes.size(), 2u);
    // 512 messages of a length byte and three bytes fill a batch exactly.
    EXPECT_EQ(batchSizes[0], 2048u);
    EXPECT_EQ(batchSizes[1], 488u * 4);
}

struct EventRow {
    std::string name;
    snd_seq_event_type_t type;
    // Channel, then note and velocity or parameter and value as the type uses them.
    int channel;
    int first;
    int second;
    std::vector<Bytes> expected;
};
void PrintTo(const EventRow& row, std::ostream* out) { *out << row.name; }

snd_seq_event_t sequencerEvent(const EventRow& row) {
    snd_seq_event_t event{};
    event.type = row.type;
    const bool isNote = row.type == SND_SEQ_EVENT_NOTEON || row.type == SND_SEQ_EVENT_NOTEOFF ||
                        row.type == SND_SEQ_EVENT_KEYPRESS || row.type == SND_SEQ_EVENT_NOTE;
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

class SequencerEventTest : public testing::TestWithParam<EventRow> {};

// One decoder for a run of events, as on the sequencer's thread.
TEST_P(SequencerEventTest, GivesTheConsolesMessages) {
    SequencerEventDecoder decoder;
    const snd_seq_event_t event = sequencerEvent(GetParam());
    const std::span<const std::uint8_t> bytes = decoder.bytesOf(event);
    EXPECT_EQ(messagesThroughRing({Bytes(bytes.begin(), bytes.end())}), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Events, SequencerEventTest,
    testing::Values(
        EventRow{"NoteOn", SND_SEQ_EVENT_NOTEON, 0, 60, 100, {{0x90, 60, 100}}},
        EventRow{"NoteOnVelocityZero", SND_SEQ_EVENT_NOTEON, 3, 60, 0, {{0x93, 60, 0}}},
        EventRow{"NoteOffChannel16", SND_SEQ_EVENT_NOTEOFF, 15, 60, 0, {{0x8F, 60, 0}}},
        // A client's note 200 velocity 150 cannot be sent as MIDI: the
        // decoder keeps the low seven bits of each, 0x48 and 0x16.
        EventRow{"NoteDataAboveSevenBitsMasked", SND_SEQ_EVENT_NOTEON, 0, 200, 150, {{0x90, 0x48, 0x16}}},
        EventRow{"KeyPressure", SND_SEQ_EVENT_KEYPRESS, 2, 61, 30, {{0xA2, 61, 30}}},
        EventRow{"Controller", SND_SEQ_EVENT_CONTROLLER, 1, 7, 64, {{0xB1, 7, 64}}},
        EventRow{"ProgramChange", SND_SEQ_EVENT_PGMCHANGE, 2, 0, 5, {{0xC2, 5}}},
        EventRow{"ChannelPressure", SND_SEQ_EVENT_CHANPRESS, 0, 0, 90, {{0xD0, 90}}},
        // Bend values are signed around the centre 0x2000: LSB, then MSB.
        EventRow{"PitchBendCentre", SND_SEQ_EVENT_PITCHBEND, 0, 0, 0, {{0xE0, 0x00, 0x40}}},
        EventRow{"PitchBendLowest", SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192, {{0xE0, 0x00, 0x00}}},
        EventRow{"PitchBendHighest", SND_SEQ_EVENT_PITCHBEND, 0, 0, 8191, {{0xE0, 0x7F, 0x7F}}},
        // 14-bit controller 7 with value 0x2081 (8321): MSB 0x41 on 7, LSB 0x01 on 39.
        EventRow{"Control14", SND_SEQ_EVENT_CONTROL14, 0, 7, 0x2081, {{0xB0, 7, 0x41}, {0xB0, 39, 0x01}}},
        EventRow{"Control14AboveThirtyOne", SND_SEQ_EVENT_CONTROL14, 0, 40, 0x55, {{0xB0, 40, 0x55}}},
        // Parameter number MSB, LSB, then data entry MSB (6) and LSB (38).
        EventRow{"NonRegisteredParameter", SND_SEQ_EVENT_NONREGPARAM, 0, 0x0102, 0x0203,
                 {{0xB0, 99, 0x02}, {0xB0, 98, 0x02}, {0xB0, 6, 0x04}, {0xB0, 38, 0x03}}},
        EventRow{"RegisteredParameter", SND_SEQ_EVENT_REGPARAM, 0, 0, 0x0100,
                 {{0xB0, 101, 0x00}, {0xB0, 100, 0x00}, {0xB0, 6, 0x02}, {0xB0, 38, 0x00}}},
        // Song position 0x0110 beats: LSB 0x10, MSB 0x02.
        EventRow{"SongPosition", SND_SEQ_EVENT_SONGPOS, 0, 0, 0x0110, {{0xF2, 0x10, 0x02}}},
        EventRow{"SongSelect", SND_SEQ_EVENT_SONGSEL, 0, 0, 4, {{0xF3, 4}}},
        EventRow{"QuarterFrame", SND_SEQ_EVENT_QFRAME, 0, 0, 0x23, {{0xF1, 0x23}}},
        EventRow{"TuneRequest", SND_SEQ_EVENT_TUNE_REQUEST, 0, 0, 0, {{0xF6}}},
        EventRow{"Clock", SND_SEQ_EVENT_CLOCK, 0, 0, 0, {{0xF8}}},
        EventRow{"Start", SND_SEQ_EVENT_START, 0, 0, 0, {{0xFA}}},
        EventRow{"Continue", SND_SEQ_EVENT_CONTINUE, 0, 0, 0, {{0xFB}}},
        EventRow{"Stop", SND_SEQ_EVENT_STOP, 0, 0, 0, {{0xFC}}},
        EventRow{"ActiveSensing", SND_SEQ_EVENT_SENSING, 0, 0, 0, {{0xFE}}},
        EventRow{"Reset", SND_SEQ_EVENT_RESET, 0, 0, 0, {{0xFF}}},
        // The sequencer's tick is the undefined real-time byte 0xF9.
        EventRow{"TickDropped", SND_SEQ_EVENT_TICK, 0, 0, 0, {}},
        EventRow{"NoteWithDurationNone", SND_SEQ_EVENT_NOTE, 0, 60, 100, {}},
        EventRow{"SysExDropped", SND_SEQ_EVENT_SYSEX, 0, 0, 0, {}},
        EventRow{"PortAnnouncementNone", SND_SEQ_EVENT_PORT_START, 0, 0, 0, {}}),
    [](const testing::TestParamInfo<EventRow>& info) { return info.param.name; });

TEST(SequencerEventTest, ASysExEventGivesNothingAndLeavesTheNextEventWhole) {
    SequencerEventDecoder decoder;
    Bytes dump{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    snd_seq_event_t sysex{};
    snd_seq_ev_set_sysex(&sysex, static_cast<unsigned>(dump.size()), dump.data());
    EXPECT_TRUE(decoder.bytesOf(sysex).empty());
    // A later part of a dump: data bytes only, which must not pass for a note.
    Bytes part{0x10, 0x20, 0x30, 0x40};
    snd_seq_ev_set_sysex(&sysex, static_cast<unsigned>(part.size()), part.data());
    EXPECT_TRUE(decoder.bytesOf(sysex).empty());
    snd_seq_event_t note{};
    snd_seq_ev_set_noteon(&note, 0, 60, 100);
    std::span<const std::uint8_t> bytes = decoder.bytesOf(note);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0x90, 60, 100}));
    // The same status again still carries it: every event's bytes stand alone.
    snd_seq_ev_set_noteon(&note, 0, 61, 100);
    bytes = decoder.bytesOf(note);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0x90, 61, 100}));
}

TEST(MidiMessageRingTest, KeepsOrderTakesWholeBatchesOnlyAndCountsWhatDoesNotFit) {
    MidiMessageRing ring;
    // Clocks of two bytes each (length 1, 0xF8) up to one byte short of full.
    Bytes clocks;
    for (std::size_t at = 0; at + 2 <= MidiMessageRing::capacity - 1; at += 2) clocks.insert(clocks.end(), {1, 0xF8});
    EXPECT_TRUE(ring.push(clocks));
    // Two notes: length 3, 0x90 60 100, twice; they do not fit, neither is kept.
    const Bytes notes{3, 0x90, 60, 100, 3, 0x80, 60, 0};
    EXPECT_FALSE(ring.push(notes));
    EXPECT_EQ(ring.droppedMessages(), 2u);
    std::vector<Bytes> drained;
    ring.drainInto(drained);
    ASSERT_EQ(drained.size(), clocks.size() / 2);
    EXPECT_EQ(drained.front(), (Bytes{0xF8}));
    // Past the end of the storage: the notes wrap around and come out whole.
    EXPECT_TRUE(ring.push(notes));
    drained.clear();
    ring.drainInto(drained);
    EXPECT_EQ(drained, (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
}

// The device thread writes while the main thread reads, as in the bridge; run
// under ThreadSanitizer, this shows the ring's hand-over.
TEST(MidiMessageRingTest, AReaderOnAnotherThreadGetsEveryMessageInOrder) {
    MidiMessageRing ring;
    constexpr int total = 20000;
    std::thread writer([&ring] {
        for (int index = 0; index < total;) {
            const Bytes message{3, static_cast<std::uint8_t>(0x90 | (index % 16)), static_cast<std::uint8_t>(index % 128),
                                static_cast<std::uint8_t>(index / 128 % 128)};
            if (ring.push(message)) {
                ++index;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<Bytes> received;
    while (received.size() < static_cast<std::size_t>(total)) {
        ring.drainInto(received);
        std::this_thread::yield();
    }
    writer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(total));
    for (int index = 0; index < total; ++index) {
        ASSERT_EQ(received[index], (Bytes{static_cast<std::uint8_t>(0x90 | (index % 16)), static_cast<std::uint8_t>(index % 128),
                                          static_cast<std::uint8_t>(index / 128 % 128)}))
            << index;
    }
}

}  // namespace
}  // namespace klv
