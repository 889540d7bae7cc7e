#pragma once
namespace sim {

// The simulated programmers are hardware of their own, so the thread that
// plays them keeps off the first processor: the one the programs pin their
// whole process to (every thread it has at that moment, the bank's too when
// the link is made after the bank). On one core host and bank would queue
// for each other, and whatever else runs there would decide how fast the
// line looks. Called as the thread wakes; nothing changes on a machine with
// one processor.
void keepOffFirstProcessor();

// Lets the calling thread run on any processor again. A benchmark calls it
// once its link is made: every program of the suite pins itself to the
// first processor, so on a shared machine that processor's queue, not the
// link, would set the figures.
void runOnAnyProcessor();

}  // namespace sim
