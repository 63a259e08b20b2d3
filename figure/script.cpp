/*
** Drawing a picture's script: its data files handed to gnuplot beside it.
*/
#include "figure/script.h"

#include "cli/gnuplot.h"

bool render_script(const std::string& gnuplot, const plot_script& script, std::string* message)
{
    return run_gnuplot(gnuplot, script.script, script.data, message);
}
