#pragma once

namespace klv {

// Decides which live frames become packets: at most one per 1/30 s, except
// that the first frame of a blackout goes out at once.
struct FrameGate {
    static constexpr double minimumInterval = 1.0 / 30.0;

    double lastSendTime = 0;  // monotonic seconds of the last admitted frame
    bool wasBlackout = false;

    // Returns whether the frame seen at `now` is sent, and records it if so.
    // A dropped frame leaves the gate unchanged.
    bool admit(double now, bool isBlackout) {
        const bool blackoutStarts = isBlackout && !wasBlackout;
        if (!blackoutStarts && now - lastSendTime < minimumInterval) return false;
        wasBlackout = isBlackout;
        lastSendTime = now;
        return true;
    }
};

}  // namespace klv
