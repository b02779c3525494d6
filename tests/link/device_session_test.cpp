/*
 * Checks the session layer that talks to a device over a byte port: waiting for an "OK" answer,
 * sending the start program with one retry, starting the summator, reading single frames, cutting
 * frames out of stream pieces and reading in batches. FakePort replays a script of bytes and
 * marks, records each write and flush, and can react to a write, so each test fixes exactly what
 * the line says and when. BeepRecorder swaps the process beep sink for a recorder, because failed
 * reads beep. The helpers in the second namespace build numbered type-2 and short frames for the
 * foreign-type check.
 */
#include "link/device_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/beep.h"

namespace {

using devproto::Bytes;

// A scripted line. The script holds bytes and two marks: `quiet` ends the read that meets it
// (the line's time-out), `fail` makes a read fail. An empty script is endless silence.
class FakePort : public BytePort {
public:
    // The marks are negative, so they can never collide with the byte values 0 to 255 held in the
    // same int queue.
    static constexpr int quiet = -1;
    static constexpr int fail = -2;

    // read consumes the script from the front; feed and mark append to it, and on_write may append
    // while a call is in progress.
    std::deque<int> script;
    std::vector<Bytes> writes;
    // Counted so that tests can check one flush per write.
    int flushes = 0;
    // This is what write reports; the bytes are recorded even when it is false.
    bool write_ok = true;
    // Called after each write has been recorded, so a script can answer only one particular
    // attempt.
    std::function<void(FakePort&)> on_write;

    void feed(const std::string& text) {
        for (unsigned char c : text) script.push_back(c);
    }
    void feed(const Bytes& bytes) {
        for (std::uint8_t b : bytes) script.push_back(b);
    }
    void mark(int m) { script.push_back(m); }

    // Returns up to n bytes. A quiet mark ends the current read and is consumed, so the next read
    // carries on after it. An empty script returns 0 at once, which the session code sees as
    // silence.
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t n) override {
        ++reads;
        std::size_t got = 0;
        while (got < n && !script.empty()) {
            const int t = script.front();
            if (t == quiet) {
                script.pop_front();
                break;
            }
            if (t == fail) {
                // A fail mark met after some bytes stays in place: those bytes are delivered now,
                // and the next read returns -1.
                if (got > 0) break;
                script.pop_front();
                return -1;
            }
            buffer[got++] = static_cast<std::uint8_t>(t);
            script.pop_front();
        }
        return static_cast<std::ptrdiff_t>(got);
    }
    bool write(const std::uint8_t* data, std::size_t n) override {
        writes.emplace_back(data, data + n);
        if (on_write) on_write(*this);
        return write_ok;
    }
    void flush() override { ++flushes; }
    void close() override {}

    // Counts every read call, including those that return nothing.
    int reads = 0;
};

class BeepRecorder {
public:
    BeepRecorder() {
        // The previous sink is kept and restored by the destructor, so a local BeepRecorder hands
        // the original sink back at the end of its scope.
        previous_ = lib::set_beep_sink([this](int f, int ms) { tones.emplace_back(f, ms); });
    }
    ~BeepRecorder() { lib::set_beep_sink(previous_); }
    std::vector<std::pair<int, int>> tones;

private:
    lib::BeepSink previous_;
};

std::string strays(int n) {
    // '?' is neither 'O' nor 'K', so every one of these bytes is a stray to the OK wait.
    return std::string(static_cast<std::size_t>(n), '?');
}

// A type-0 program; start_device's writes are compared with program_bytes of it rather than with
// written-out bytes.
const devproto::DeviceProgram type0_program{2, 23, 30, 35, 55, 70, 120, 0, 0};

TEST(OkWait, StrayBytesBeforeTheAnswer) {
    struct Case {
        std::string line;
        bool recognised;
    };
    // Up to nine unmatched bytes may come before "OK", and a tenth ends the wait with false. "OOK"
    // fails because the second 'O' breaks the match and is not taken as a new start, so the 'K'
    // then counts as a stray. Lowercase letters do not match.
    const Case cases[] = {
        {"OK", true},
        {strays(2) + "OK", true},
        {strays(9) + "OK", true},
        {strays(10) + "OK", false},
        // A match resets the count of strays.
        {strays(9) + "O" + strays(9) + "OK", true},
        {"O?OK", true},
        // The byte that broke a match is not tried again as a first character.
        {"OOK", false},
        {"O", false},
        {"", false},
        {"ok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakePort port;
        port.feed(c.line);
        // A silent read ends the wait with whatever has been matched so far.
        port.mark(FakePort::quiet);
        port.feed("OK");  // after the silence: must not be reached
        BeepRecorder beeps;
        EXPECT_EQ(devsession::wait_for_ok(port), c.recognised);
        // None of these cases beeps, since silence and strays are not read failures.
        EXPECT_TRUE(beeps.tones.empty());
    }
}

TEST(OkWait, TenthStrayEndsTheWaitAtOnce) {
    FakePort port;
    port.feed(strays(10) + "OK");
    EXPECT_FALSE(devsession::wait_for_ok(port));
    // Ten reads for ten strays means the wait reads one byte per call and stops without reading
    // on.
    EXPECT_EQ(port.reads, 10);  // "OK" is left on the line
}

TEST(OkWait, FailedReadBeepsAndEnds) {
    FakePort port;
    port.feed("O");
    port.mark(FakePort::fail);
    port.feed("K");
    BeepRecorder beeps;
    EXPECT_FALSE(devsession::wait_for_ok(port));
    // A failed read sends exactly one tone, (1000, 20), and ends the wait even though a 'K' would
    // have completed the answer.
    EXPECT_EQ(beeps.tones, (std::vector<std::pair<int, int>>{{1000, 20}}));
}

TEST(StartDevice, Attempts) {
    const Bytes program = devproto::program_bytes(0, type0_program);
    struct Case {
        const char* what;
        std::function<void(FakePort&)> setup;
        ResultCodes rc;
        std::size_t writes;
    };
    // start_device writes the program, flushes, then waits for the answer, and it makes at most
    // two attempts. Once the wait gives up after ten strays, five further bytes are accepted as an
    // answer, whereas three followed by silence are not. A failing port or a failing write ends in
    // rc_timeout after both attempts.
    const Case cases[] = {
        {"answers at once", [](FakePort& p) { p.feed("OK"); }, rc_ok, 1},
        {"stray bytes, then OK", [](FakePort& p) { p.feed(strays(3) + "OK"); }, rc_ok, 1},
        {"answers only the repeated program",
         [](FakePort& p) {
             p.on_write = [](FakePort& q) {
                 // "OK" is fed only once the second write has been recorded, so the first attempt
                 // meets silence.
                 if (q.writes.size() == 2) q.feed("OK");
             };
         },
         rc_ok, 2},
        {"never answers", [](FakePort&) {}, rc_timeout, 2},
        // Not "OK", but five more bytes after the wait gave up: taken as the answer.
        {"other answer of five bytes", [](FakePort& p) { p.feed(strays(10) + "ABCDE"); }, rc_ok, 1},
        {"other answer too short",
         [](FakePort& p) {
             p.feed(strays(10) + "ABC");
             p.mark(FakePort::quiet);
         },
         rc_timeout, 2},
        {"port fails", [](FakePort& p) { p.script.assign(20, FakePort::fail); }, rc_timeout, 2},
        {"write fails", [](FakePort& p) { p.write_ok = false; }, rc_timeout, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePort port;
        c.setup(port);
        // Keeps the beeps of failing cases away from the real sink.
        BeepRecorder quiet_beeps;
        EXPECT_EQ(devsession::start_device(port, 0, type0_program), c.rc);
        ASSERT_EQ(port.writes.size(), c.writes);
        // Each attempt resends the same program bytes.
        for (const Bytes& w : port.writes) EXPECT_EQ(w, program);
        // One flush follows each write.
        EXPECT_EQ(port.flushes, static_cast<int>(c.writes));
    }
}

TEST(StartDevice, Type2SendsTenBytes) {
    FakePort port;
    port.feed("OK");
    const devproto::DeviceProgram p{4, 6, 7, 10, 10, 15, 50, 35, 1};
    // A type-2 program carries its ninth value as well, so ten bytes with the checksum go out.
    EXPECT_EQ(devsession::start_device(port, 2, p), rc_ok);
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], (Bytes{0x04, 0x06, 0x07, 0x0A, 0x0A, 0x0F, 0x32, 0x23, 0x01, 0x76}));
}

TEST(StartSummator, SendsTheCommandWithoutWaiting) {
    FakePort port;
    EXPECT_TRUE(devsession::start_summator(port));
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], devproto::summator_command());
    EXPECT_EQ(port.flushes, 1);
    // No reads happen: start_summator waits for no answer, and its result depends only on whether
    // the write succeeded.
    EXPECT_EQ(port.reads, 0);
    port.write_ok = false;
    EXPECT_FALSE(devsession::start_summator(port));
}

TEST(ReadFrame, ShortFramesFromTheLine) {
    const devproto::FrameSettings t0{0, 14, 10, false};
    FakePort port;
    // Two bytes without the sync bit, a frame, a cut frame, a frame, the end, silence.
    port.feed(Bytes{0x12, 0x34, 0x81, 0x02, 0x40, 0x01});
    // A frame start cut off by the silence is reported as rc_bad_frame rather than joined to the
    // bytes after it.
    port.feed(Bytes{0x82, 0x00});
    port.mark(FakePort::quiet);
    port.feed(Bytes{0x83, 0x00, 0x00, 0x40});
    port.feed(Bytes{0xFF, 0xFF, 0xFF, 0xFF});

    devproto::DecodedFrame f;
    // The two leading bytes lack the sync bit and are skipped without a result of their own.
    ASSERT_EQ(devsession::read_frame(port, t0, f), rc_ok);
    EXPECT_EQ(f.counter, 1);
    EXPECT_DOUBLE_EQ(f.values[0], 19200.0);
    EXPECT_EQ(devsession::read_frame(port, t0, f), rc_bad_frame);
    ASSERT_EQ(devsession::read_frame(port, t0, f), rc_ok);
    EXPECT_EQ(f.counter, 3);
    // The low group 0x40, reversed for type 0, gives 1, and range 0 leaves it as 1.
    EXPECT_DOUBLE_EQ(f.values[0], 1.0);
    EXPECT_EQ(devsession::read_frame(port, t0, f), rc_end_marker);
    // After the end marker the script is empty, which reads as silence.
    EXPECT_EQ(devsession::read_frame(port, t0, f), rc_timeout);
}

TEST(ReadFrame, GarbageAndFailuresNeverHoldTheReader) {
    const devproto::FrameSettings t1{1, 14, 10, false};
    devproto::DecodedFrame f;
    {
        FakePort port;  // a device that streams bytes without the sync bit
        port.script.assign(1000, 0x11);
        // Bytes without the sync bit are skipped only up to max_sync_skip, after which the call
        // returns rc_bad_frame instead of consuming the whole stream.
        EXPECT_EQ(devsession::read_frame(port, t1, f), rc_bad_frame);
        EXPECT_LE(port.reads, devsession::max_sync_skip + 2);
    }
    {
        FakePort port;  // the port fails (an adapter pulled out)
        port.mark(FakePort::fail);
        // A failed read is reported as rc_timeout, not as a bad frame, whether it comes before a
        // frame or in the middle of one.
        EXPECT_EQ(devsession::read_frame(port, t1, f), rc_timeout);
    }
    {
        FakePort port;  // it fails in the middle of a frame
        port.feed(Bytes{0x81});
        port.mark(FakePort::fail);
        EXPECT_EQ(devsession::read_frame(port, t1, f), rc_timeout);
    }
}

TEST(ReadFrame, LongFramesFromTheLine) {
    const devproto::FrameSettings t2{2, 24, 1, false};
    const Bytes frame{0xA5, 0x05, 0x02, 0xBC, 0x34, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0xC7};
    Bytes corrupt = frame;
    corrupt[6] = 0x35;
    FakePort port;
    port.feed(frame);
    // The first seven bytes of the frame again, then silence: a cut long frame.
    port.feed(Bytes(frame.begin(), frame.begin() + 7));
    port.mark(FakePort::quiet);
    // One changed byte makes the checksum fail.
    port.feed(corrupt);
    port.feed(Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07});

    devproto::DecodedFrame f;
    std::string line;
    // The optional string receives the packet log line of a good frame.
    ASSERT_EQ(devsession::read_frame(port, t2, f, &line), rc_ok);
    EXPECT_EQ(f.counter, 5);
    EXPECT_DOUBLE_EQ(f.values[0], 0x123456);
    EXPECT_EQ(line, "Packet Received 05 02 34BC 123456 000001");
    // The cut frame and then the corrupt frame each give rc_bad_frame.
    EXPECT_EQ(devsession::read_frame(port, t2, f), rc_bad_frame);
    EXPECT_EQ(devsession::read_frame(port, t2, f), rc_bad_frame);
    EXPECT_EQ(devsession::read_frame(port, t2, f), rc_end_marker);
    EXPECT_EQ(devsession::read_frame(port, t2, f), rc_timeout);
}

// The batched reader's cutting: the same frames however the bytes are split across reads, with
// garbage, cut frames and the end of the cycle.
TEST(FrameCutter, FramesOutOfPiecesOfTheStream) {
    const devproto::FrameSettings t0{0, 14, 10, false};
    const devproto::FrameSettings t2{2, 24, 1, false};
    const Bytes a{0x81, 0x02, 0x40, 0x01};  // counter 1, 19200
    const Bytes b{0x83, 0x00, 0x00, 0x40};  // counter 3, 1
    const Bytes end{0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes l1{0xA5, 0x05, 0x02, 0xBC, 0x34, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0xC7};
    Bytes l1_bad = l1;
    l1_bad[6] = 0x35;
    const Bytes lend{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07};
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        devproto::FrameSettings settings;
        Bytes stream;
        std::vector<std::size_t> splits;  // piece sizes; the rest comes last
        std::vector<int> counters;
        ResultCodes rc;
        // The bad_frames() count expected after the run.
        long long bad;
    };
    // 65 stray bytes count one bad frame while 64 count none. The splits cut frames, including the
    // end marker, at many places. After an end marker, feed returns and the bytes that follow stay
    // unread. A corrupt type-2 frame is dropped and counted, and the good frames around it are
    // kept.
    const Case cases[] = {
        {"two frames in one piece", t0, cat({a, b}), {}, {1, 3}, rc_ok, 0},
        {"a frame cut across pieces", t0, cat({a, b}), {2, 3, 1}, {1, 3}, rc_ok, 0},
        {"byte by byte", t0, cat({a, b}), {1, 1, 1, 1, 1, 1, 1}, {1, 3}, rc_ok, 0},
        {"bytes without the sync bit are skipped",
         t0,
         cat({{0x12, 0x34}, a, {0x7F}, b}),
         {3},
         {1, 3},
         rc_ok,
         0},
        {"65 of them count one bad frame", t0, cat({Bytes(65, 0x11), a}), {30}, {1}, rc_ok, 1},
        {"64 do not", t0, cat({Bytes(64, 0x11), a}), {}, {1}, rc_ok, 0},
        {"the end frame ends, what follows is left",
         t0,
         cat({a, end, b}),
         {5},
         {1},
         rc_end_marker,
         0},
        {"the end frame cut across pieces", t0, cat({a, end}), {6}, {1}, rc_end_marker, 0},
        {"type 2: a corrupt frame is dropped", t2, cat({l1, l1_bad, l1}), {13}, {5, 5}, rc_ok, 1},
        {"type 2: the end", t2, cat({l1, lend, l1}), {20}, {5}, rc_end_marker, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devsession::FrameCutter cutter(c.settings);
        std::vector<devproto::DecodedFrame> out;
        ResultCodes rc = rc_ok;
        std::size_t at = 0;
        std::vector<std::size_t> pieces = c.splits;
        pieces.push_back(c.stream.size());
        for (std::size_t n : pieces) {
            // The final piece is the whole stream size clamped to what is left, so the pieces
            // always reach the end of the stream.
            n = std::min(n, c.stream.size() - at);
            rc = cutter.feed(std::span<const std::uint8_t>(c.stream.data() + at, n), out);
            at += n;
            // Feeding stops after an end marker or any other code than rc_ok.
            if (rc != rc_ok) break;
        }
        std::vector<int> counters;
        for (const auto& f : out) counters.push_back(f.counter);
        EXPECT_EQ(counters, c.counters);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(cutter.bad_frames(), c.bad);
    }
}

TEST(FrameReader, BatchesSilenceAndCutFrames) {
    const devproto::FrameSettings t0{0, 14, 10, false};
    FakePort port;
    // A frame and a half, a silence (the half is dropped), a frame, a silence, the end of the
    // line.
    port.feed(Bytes{0x81, 0x02, 0x40, 0x01, 0x82, 0x00});
    port.mark(FakePort::quiet);
    port.mark(FakePort::quiet);
    port.feed(Bytes{0x83, 0x00, 0x00, 0x40});
    port.mark(FakePort::quiet);
    port.mark(FakePort::quiet);
    devsession::FrameReader reader(port, t0, 1000, 0);
    std::vector<devproto::DecodedFrame> out;
    // One batch reads until silence: the whole frame is decoded and the half frame stays held in
    // the cutter.
    EXPECT_EQ(reader.read_batch(out), rc_ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(reader.cutter().holds_partial());
    EXPECT_EQ(reader.read_batch(out), rc_ok);  // the cut frame goes, the next one comes
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].counter, 3);
    // The dropped half frame counts as one bad frame.
    EXPECT_EQ(reader.cutter().bad_frames(), 1);
    EXPECT_EQ(reader.read_batch(out), rc_timeout);  // silence with nothing held: the end

    FakePort failing;
    failing.feed(Bytes{0x81});
    failing.mark(FakePort::fail);
    devsession::FrameReader broken(failing, t0, 1000, 0);
    // The first batch still returns rc_ok with the byte it got, and the call after it returns
    // rc_timeout.
    EXPECT_EQ(broken.read_batch(out), rc_ok);
    EXPECT_EQ(broken.read_batch(out), rc_timeout);  // a failed port ends the run
}

}  // namespace

namespace {

// A type-2 frame with a warm column, growing channel readings and its checksum.
Bytes velor_frame(int counter) {
    // The channels move by a fixed step per counter, so successive frames differ. The unsigned
    // arithmetic wraps rather than overflowing, and only the low three bytes of each channel are
    // sent, least significant first.
    const std::uint32_t c1 = 0x123456u + static_cast<std::uint32_t>(counter) * 0x10203u;
    const std::uint32_t c2 = 0x80A0C0u - static_cast<std::uint32_t>(counter) * 0x30507u;
    Bytes f{0xA5,
            static_cast<std::uint8_t>(counter & 0x7F),
            0x02,
            0xB0,
            0x36,
            static_cast<std::uint8_t>(c1),
            static_cast<std::uint8_t>(c1 >> 8),
            static_cast<std::uint8_t>(c1 >> 16),
            static_cast<std::uint8_t>(c2),
            static_cast<std::uint8_t>(c2 >> 8),
            static_cast<std::uint8_t>(c2 >> 16)};
    // The last byte makes all twelve bytes sum to 0 modulo 256; for example, a sum of 0x39 gives
    // 0xC7.
    std::uint8_t sum = 0;
    for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
    f.push_back(static_cast<std::uint8_t>(0 - sum));
    return f;
}

Bytes short_frame(int counter) {
    // The sync bit and counter go in the first byte; the last two bytes are masked to seven bits,
    // so neither can look like a frame start.
    return {static_cast<std::uint8_t>(0x80 | (counter & 0x7F)), 0x01,
            static_cast<std::uint8_t>(counter * 3 & 0x7F),
            static_cast<std::uint8_t>(counter & 0x7F)};
}

}  // namespace

// Frames of another device type than the settings say end the run instead of being misread.
TEST(FrameCutter, FramesOfAnotherTypeAreTold) {
    const devproto::FrameSettings t0{0, 14, 10, false};
    const devproto::FrameSettings t1{1, 14, 10, false};
    const devproto::FrameSettings t2{2, 24, 1, false};
    // stray zero bytes come first to throw framing out of step, followed by frames numbered from
    // 1.
    const auto stream = [](int frames, bool velor, int stray) {
        Bytes out(static_cast<std::size_t>(stray), 0x00);
        for (int i = 1; i <= frames; ++i) {
            const Bytes f = velor ? velor_frame(i) : short_frame(i);
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    };
    struct Case {
        const char* what;
        devproto::FrameSettings settings;
        Bytes bytes;
        ResultCodes rc;
        std::size_t at_most_frames;  // decoded before the answer
    };
    // Type-2 frames read as short frames are recognised within at most 31 decoded frames, while
    // short frames read as type 2 decode none. One leading stray byte yields bad frames only, and
    // no rc_foreign_frames.
    const Case cases[] = {
        {"type-2 frames read as type 0", t0, stream(60, true, 0), rc_foreign_frames, 31},
        {"type-2 frames read as type 1", t1, stream(60, true, 0), rc_foreign_frames, 31},
        {"type-0 frames read as type 2", t2, stream(200, false, 0), rc_foreign_frames, 0},
        {"type-0 frames as type 0", t0, stream(400, false, 0), rc_ok, 400},
        {"type-2 frames as type 2", t2, stream(100, true, 0), rc_ok, 100},
        // Out of step after a stray byte: bad frames, but not another type.
        {"type-2 frames out of step", t2, stream(100, true, 1), rc_ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devsession::FrameCutter cutter(c.settings);
        std::vector<devproto::DecodedFrame> out;
        const ResultCodes rc = cutter.feed(c.bytes, out);
        EXPECT_EQ(rc, c.rc);
        // The clean runs must decode every frame; the others give only an upper bound, since how
        // many frames decode before the answer is left open.
        if (c.rc == rc_ok && c.at_most_frames > 0)
            EXPECT_EQ(out.size(), c.at_most_frames);
        else
            EXPECT_LE(out.size(), c.at_most_frames);
    }
}
