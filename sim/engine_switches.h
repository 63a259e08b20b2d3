/*
** Switches that make the fast replication take a path this machine would not
** choose, so that tests and benchmarks compare the paths on one machine.
** Internal to the project, never installed.
*/
#ifndef RMAC_SIM_ENGINE_SWITCHES_H
#define RMAC_SIM_ENGINE_SWITCHES_H

/*
** Makes later replications select bits without the processor's bit-deposit
** instruction even where it is fast (for tests and benchmarks: both ways
** give the same results).
*/
void force_portable_bit_select(bool on);

/*
** Makes later replications run the engine compiled for the target's baseline
** instruction set even where the processor runs a wider one (for tests and
** benchmarks: every build gives the same results).
*/
void force_baseline_engine(bool on);

#endif
