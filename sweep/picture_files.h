/*
** A picture as files: the picture itself and, with --keep-script, the gnuplot
** script and the data that drew it, beside it under the picture's name with
** the suffixes .gp and .dat.  All are pending files (see files.h), put in
** place only once every one is complete, so that a failed or interrupted
** drawing leaves none of them behind.
**
** The kept script names the picture and the data by their bare file names:
** `gnuplot FILE.gp` run in the picture's directory draws the same picture
** again, after any change a user makes to the script.
*/
#ifndef RMAC_SWEEP_PICTURE_FILES_H
#define RMAC_SWEEP_PICTURE_FILES_H

#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/gnuplot.h"
#include "sweep/plot.h"

struct picture_files {
    pending_file picture{"", "", -1};
    pending_file script{"", "", -1}; /* pending only with --keep-script */
    pending_file data{"", "", -1};   /* pending only with --keep-script */
};

/* The kept script's name for `picture`: FILE.gp for FILE.png, FILE.svg or FILE.pdf. */
std::string kept_script_name(const std::string& picture);

/* The kept data's name for `picture`: FILE.dat. */
std::string kept_data_name(const std::string& picture);

/*
** Checks before any work that the picture's files can be written and that
** the kept ones replace none of `others` (the CSV output, the results
** drawn).  False with a message.
*/
bool check_picture_files(const std::string& picture, const plot_style& style,
                         const std::vector<std::string>& others, std::string* message);

/*
** Draws `rows` in `style` as `format` with the gnuplot at `gnuplot` into
** pending files for `picture` (and the kept script and data).  False with a
** message, the pending files discarded, on failure.
*/
bool draw_picture_files(const std::vector<plot_row>& rows, const plot_style& style,
                        const std::string& picture, plot_format format, const std::string& gnuplot,
                        picture_files* files, std::string* message);

/* Puts the drawn files in place. */
bool commit_picture_files(picture_files* files, std::string* message);

/* Removes whatever is pending; the destinations stay as they were. */
void discard_picture_files(picture_files* files);

#endif
