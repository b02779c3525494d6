#pragma once
// The byte-moving layer under the chromatograph session: a serial port, a TCP bridge, or a
// scripted fake in tests. The session and the frame readers only ever see this interface.

#include <cstddef>
#include <cstdint>

class BytePort {
public:
    virtual ~BytePort() = default;

    // Reads up to n bytes. The first byte waits up to the port's total time-out, each further
    // byte up to its interval. Returns the count read (fewer than n when the line went quiet,
    // 0 when nothing came), or -1 when the read failed (the device went away, the port is
    // closed, the read was cancelled).
    virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t n) = 0;
    // Reads what has arrived, up to n bytes, in one go: waits up to wait_ms for the first byte
    // and not at all for more. 0 when nothing came in that time, -1 as for read(). Readers of
    // a stream call it every few tens of milliseconds instead of waking for every byte. The
    // default (for ports that hand out scripted bytes) is read().
    virtual std::ptrdiff_t read_available(std::uint8_t* buffer, std::size_t n, int wait_ms) {
        (void)wait_ms;
        return read(buffer, n);
    }
    // Waits ms while the bytes gather; false when cancelled (at once). The default does not
    // wait: a scripted port has its bytes already.
    virtual bool pause(int ms) {
        (void)ms;
        return true;
    }
    // Writes all n bytes in one go; false when they could not be written.
    virtual bool write(const std::uint8_t* data, std::size_t n) = 0;
    // Waits until what was written has left (the commands are flushed after each write).
    virtual void flush() = 0;
    virtual void close() = 0;
    // May be called from another thread: a read or wait in progress returns at once with a
    // failure, and so does every later one until the port is opened again. Lets an owner stop a
    // reader thread without waiting for the line's time-out.
    virtual void cancel() {}
};
