/*
 * Drives a Transport through beginBlock and endBlock and checks the CLAP transport event it fills.
 * The table suite starts from fixed settings, runs some blocks and inspects the event of the block
 * after them; the last test queues requests and looks for their effect at the next beginBlock. The
 * position moves on by the frames given to endBlock, so beginBlock describes where a block starts,
 * not where it ends.
 */
#include <gtest/gtest.h>

#include "tarnel-host/Transport.h"

namespace tarnel::host {
namespace {

// CLAP carries positions as fixed-point integers; dividing as a double keeps the fraction, so that
// half beats can be compared.
double beats(clap_beattime time) { return static_cast<double>(time) / CLAP_BEATTIME_FACTOR; }
double seconds(clap_sectime time) { return static_cast<double>(time) / CLAP_SECTIME_FACTOR; }

// 48 kHz, blocks of 12000 frames (a quarter second).
struct TimelineCase {
    const char* name;
    TransportSettings settings;
    int blocks;  // blocks run before the block that is checked
    // Counted in quarter notes whatever the denominator: seven blocks at 120 bpm give 3.5, in 6/8
    // as in 4/4.
    double expectBeats;
    // The song position, not the time played: LoopWraps has run 1.5 s, but stands on beat 1, which
    // is 0.5 s at 120 bpm.
    double expectSeconds;
    // Counted from 0: beat 4.5 in 4/4 lies in bar 1, which starts at beat 4.
    int32_t expectBar;
    double expectBarStart;
    bool expectPlaying;
};

class TransportTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(TransportTimeline, DescribesTheBlockStart)
{
    const TimelineCase& c = GetParam();
    Transport transport(c.settings, 48000.0);
    clap_event_transport_t event{};
    for (int i = 0; i < c.blocks; ++i) {
        transport.beginBlock(event);
        transport.endBlock(12000);
    }
    // With blocks = 0 this is the first call. After five blocks, 60000 frames have gone by: 1.25
    // s, or 2.5 beats at 120 bpm.
    transport.beginBlock(event);
    EXPECT_EQ(event.header.type, CLAP_EVENT_TRANSPORT);
    EXPECT_EQ(event.header.size, sizeof(clap_event_transport_t));
    EXPECT_NEAR(beats(event.song_pos_beats), c.expectBeats, 1e-6);
    EXPECT_NEAR(seconds(event.song_pos_seconds), c.expectSeconds, 1e-6);
    EXPECT_EQ(event.bar_number, c.expectBar);
    EXPECT_NEAR(beats(event.bar_start), c.expectBarStart, 1e-6);
    EXPECT_EQ((event.flags & CLAP_TRANSPORT_IS_PLAYING) != 0, c.expectPlaying);
    EXPECT_EQ((event.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0, c.settings.loopActive);
    const uint32_t always = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                            CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    // Comparing with the whole mask demands all four bits, also while stopped; a test for non-zero
    // would pass with one.
    EXPECT_EQ(event.flags & always, always);
    EXPECT_DOUBLE_EQ(event.tempo, c.settings.tempo);
    EXPECT_EQ(event.tsig_num, c.settings.numerator);
    EXPECT_EQ(event.tsig_denom, c.settings.denominator);
}

TransportSettings make(double tempo, uint16_t num, uint16_t denom, bool playing, double start, bool loop = false,
                       double loopStart = 0.0, double loopEnd = 0.0)
{
    // Filled by position, so this order must follow the fields of TransportSettings.
    return {tempo, num, denom, playing, start, loop, loopStart, loopEnd};
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportTimeline,
    ::testing::Values(
        // 120 bpm: one beat per half second.
        TimelineCase{"Start", make(120, 4, 4, true, 0), 0, 0.0, 0.0, 0, 0.0, true},
        TimelineCase{"FiveBlocks", make(120, 4, 4, true, 0), 5, 2.5, 1.25, 0, 0.0, true},
        TimelineCase{"SecondBar", make(120, 4, 4, true, 0), 9, 4.5, 2.25, 1, 4.0, true},
        // 90 bpm: 0.375 beats per block.
        TimelineCase{"Tempo90", make(90, 4, 4, true, 0), 4, 1.5, 1.0, 0, 0.0, true},
        // 6/8: a bar holds three quarter-note beats.
        TimelineCase{"SixEight", make(120, 6, 8, true, 0), 7, 3.5, 1.75, 1, 3.0, true},
        TimelineCase{"StartBeat", make(120, 4, 4, true, 8), 1, 8.5, 4.25, 2, 8.0, true},
        TimelineCase{"StoppedStays", make(120, 4, 4, false, 2), 10, 2.0, 1.0, 0, 0.0, false},
        // Loop 1..3: 0, .5, 1, ... 2.5, then 3 wraps to 1.
        TimelineCase{"LoopWraps", make(120, 4, 4, true, 0, true, 1, 3), 6, 1.0, 0.5, 0, 0.0, true},
        TimelineCase{"LoopAgain", make(120, 4, 4, true, 0, true, 1, 3), 9, 2.5, 1.25, 0, 0.0, true}),
    [](const auto& info) { return info.param.name; });

TEST(Transport, RequestsApplyAtTheNextBlock)
{
    Transport transport(make(120, 4, 4, false, 0), 48000.0);
    clap_event_transport_t event{};
    TransportRequests requests;
    requests.jumpBeats = 16.0;
    requests.playing = true;
    requests.tempo = 60.0;
    requests.timeSignature = std::pair<uint16_t, uint16_t>{3, 4};
    requests.loopRegion = std::pair{16.0, 17.0};
    requests.loopActive = true;
    // Applied together: beat 16 falls in bar 5 only with the new 3/4, as 4/4 would give bar 4.
    transport.request(requests);
    transport.beginBlock(event);
    EXPECT_NEAR(beats(event.song_pos_beats), 16.0, 1e-9);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_PLAYING);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE);
    EXPECT_DOUBLE_EQ(event.tempo, 60.0);
    EXPECT_EQ(event.tsig_num, 3);
    EXPECT_EQ(event.bar_number, 5);  // 16 / 3
    transport.endBlock(48000);       // one beat at 60 bpm: reaches the loop end and wraps
    transport.beginBlock(event);
    EXPECT_NEAR(beats(event.song_pos_beats), 16.0, 1e-9);

    // Toggles pair up: two toggles of one kind cancel, play/stop/record flip once.
    TransportRequests toggle;
    toggle.toggleLoop = true;
    toggle.togglePlay = true;
    toggle.toggleRecord = true;
    transport.request(toggle);
    TransportRequests again;
    again.toggleLoop = true;
    // A second request before the next block adds to the first instead of replacing it: the play
    // and record toggles must survive.
    transport.request(again);
    transport.beginBlock(event);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE);
    EXPECT_FALSE(event.flags & CLAP_TRANSPORT_IS_PLAYING);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_RECORDING);
}

}  // namespace
}  // namespace tarnel::host
