/*
** Recorded files: two pending files, the sidecar named after the results'
** final target so that it lies where readers look for it.
*/
#include "recorded_file.h"

#include "grid.h"

// Carries a results file and its sidecar through one life cycle: open, write, close, then commit
// or discard. Every piece written also feeds a digest, and close stores that digest in the
// sidecar, so the sidecar can be written only after the last result. A step that fails returns
// false at once and skips the steps after it.
bool probe_recorded_file(const std::string& path, const char* option, std::string* message)
{
    std::string target;
    bool direct = true;
    int alias = -1;
    return probe_pending_file(path, option, message) &&
           resolve_destination(path, option, &target, &direct, &alias, message) &&
           (direct || probe_pending_file(provenance_path_for(target), option, message));
}

bool open_recorded_file(const std::string& path, const char* option, recorded_file* f,
                        std::string* message)
{
    f->content = {};
    return open_pending_file(path, option, &f->file, message);
}

bool write_recorded_file(recorded_file* f, const std::string& text, std::string* message)
{
    add_to_digest(&f->content, text);
    return write_pending_file(&f->file, text, message);
}

bool close_recorded_file(recorded_file* f, provenance how, const char* option,
                         std::string* message)
{
    if (!close_pending_file(&f->file, message)) return false;
    // The sidecar's temporary name stays empty here, which commit and discard take as nothing to
    // do.
    if (f->file.direct) return true;
    // The digest is complete only now, so it replaces any content the caller put in `how`.
    how.content = f->content;
    return open_pending_file(provenance_path_for(f->file.target), option, &f->sidecar, message) &&
           write_pending_file(&f->sidecar, format_provenance(how), message) &&
           close_pending_file(&f->sidecar, message);
}

bool commit_recorded_file(recorded_file* f, std::string* message)
{
    if (!commit_pending_file(&f->file, message)) return false;
    // The results are not taken back when the sidecar fails; the message adds that to the reason.
    if (f->sidecar.temporary.empty() || commit_pending_file(&f->sidecar, message)) return true;
    *message += "; " + quoted(f->file.path) + " is in place without its provenance";
    return false;
}

void discard_recorded_file(recorded_file* f)
{
    for (pending_file* p : {&f->file, &f->sidecar})
        if (!p->temporary.empty()) discard_pending_file(p);
}
