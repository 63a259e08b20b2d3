/*
** rmacsweep: runs rmacsim's replications over a grid of parameters and
** writes the results as CSV, optionally drawn with gnuplot.
*/
#include "sweep/command.h"

int main(int argc, char** argv)
{
    return sweep_command(argc, argv);
}
