#pragma once
// The programmer's system states the engine tells apart when it waits for
// one: those it shows while it works on a command or changes its mode,
// which it leaves by itself, and the others, in which it rests until a
// command or the operator moves it (the host-driven mode is
// TQVRScript::KeldIspMode).
namespace programmer_state {

constexpr int Waiting = 1;

// Working on a command or on its way into a mode: target power-up, a
// target operation, its own programming run, setting up the host-driven
// mode (36), a checksum, a polled write, a flash store test, a calibration.
constexpr bool isBusy(int state)
{
    return state == 2 || state == 3 || (state >= 5 && state <= 31) || state == 34 || state == 35 || state == 36
        || (state >= 40 && state <= 48);
}

}  // namespace programmer_state
