/*
** A results file and its provenance sidecar (see provenance.h), pending
** together: both are written beside their destinations and put in place
** only when complete, the results file first and the sidecar right after
** it, so that a crash between the two leaves a sidecar whose hash no longer
** matches, which every reader refuses.  A destination that is not a
** regular file (a device, a pipe, /dev/stdout) gets no sidecar.
*/
#ifndef RMAC_SWEEP_RECORDED_FILE_H
#define RMAC_SWEEP_RECORDED_FILE_H

#include <string>

#include "files.h"
#include "provenance.h"

struct recorded_file {
    pending_file file{"", "", -1};    /* the results */
    pending_file sidecar{"", "", -1}; /* their provenance, once closed; unused for a device */
    content_digest content;           /* of what was written to `file` */
};

/* Checks that both files could be written, leaving nothing behind (probe_pending_file). */
bool probe_recorded_file(const std::string& path, const char* option, std::string* message);

/* Creates the temporary results file (open_pending_file). */
bool open_recorded_file(const std::string& path, const char* option, recorded_file* f,
                        std::string* message);

/* Writes all of `text` to the results, taking it into their digest. */
bool write_recorded_file(recorded_file* f, const std::string& text, std::string* message);

/*
** Closes the results and, for a regular file, writes the sidecar `how`
** (its content digest set here) beside them, still pending.
*/
bool close_recorded_file(recorded_file* f, provenance how, const char* option,
                         std::string* message);

/* Puts the results and then the sidecar in place. */
bool commit_recorded_file(recorded_file* f, std::string* message);

/* Removes whatever of the two is still pending. */
void discard_recorded_file(recorded_file* f);

#endif
