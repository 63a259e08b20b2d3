/*
** Stand-in for the exact model until its implementation lands: every value
** is reported as undefined, so callers that compare against theory skip.
*/
#include "exact_model.h"

#include <limits>

exact_result exact_model(int, int, int)
{
    const double undefined = std::numeric_limits<double>::quiet_NaN();
    return {undefined, undefined, undefined};
}
