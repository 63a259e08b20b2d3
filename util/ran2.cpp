/*
** The per-thread stream and the exponential variate.  The draw itself is
** inline in the header.
*/
#include "rmacsim/ran2.h"

#include <cmath>

namespace {

thread_local ran2_state thread_stream;

} // namespace

float ran2(int32_t* word)
{
    return ran2_r(&thread_stream, word);
}

double expdev(int32_t* word, double rate)
{
    float u;
    do {
        u = ran2(word);
    } while (static_cast<double>(u) == 0.0);
    return -std::log(static_cast<double>(u)) / rate;
}
