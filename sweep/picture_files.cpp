/*
** The picture, its kept script and its data as pending files.
*/
#include "sweep/picture_files.h"

#include "point/grid.h"
#include "cli/text.h"

namespace {

/* `picture` without its format's suffix (".png", ".svg", ".pdf"). */
std::string stem(const std::string& picture)
{
    // Only the last dot counts, so "out/a.b.png" gives "out/a.b" and its kept script becomes
    // "out/a.b.gp".
    std::size_t dot = picture.rfind('.');
    return dot == std::string::npos ? picture : picture.substr(0, dot);
}

/* The last component of `path`: how the kept script, in the same directory, names a file. */
std::string bare_name(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty `temporary` means there is nothing to commit or discard: the state of a file never
// opened, and of one that commit_picture_files has put in place.
bool is_pending(const pending_file& f) { return !f.temporary.empty(); }

} // namespace

std::string kept_script_name(const std::string& picture) { return stem(picture) + ".gp"; }

std::string kept_data_name(const std::string& picture) { return stem(picture) + ".dat"; }

bool check_picture_files(const std::string& picture, const plot_style& style,
                         const std::vector<std::string>& others, std::string* message)
{
    if (!probe_pending_file(picture, "--plot", message)) return false;
    if (!style.keep_script) return true;
    // The user never typed these names, so they can collide with a file that was named: with
    // --plot fig.png the kept data is fig.dat, which is refused if fig.dat is also among `others`.
    for (const std::string& kept : {kept_script_name(picture), kept_data_name(picture)}) {
        for (const std::string& other : others)
            if (same_destination(kept, other)) {
                *message = "--keep-script: the kept " + quoted(kept) + " would replace " +
                           quoted(other) + "; name the picture otherwise";
                return false;
            }
        if (!probe_pending_file(kept, "--keep-script", message)) return false;
    }
    return true;
}

bool draw_picture_files(const std::vector<plot_row>& rows, const plot_style& style,
                        const std::string& picture, plot_format format, const std::string& gnuplot,
                        picture_files* files, std::string* message)
{
    plot_script kept;
    // Opened and closed at once because only the temporary name is needed: gnuplot writes the
    // picture under that name in the last step.
    bool ok = open_pending_file(picture, "--plot", &files->picture, message) &&
              close_pending_file(&files->picture, message);
    if (ok && style.keep_script) {
        /* The same script as drawn, naming the picture and the data as they will lie beside it. */
        std::string data = kept_data_name(picture);
        ok = plot_script_text(rows, style, bare_name(picture), format, &kept, message);
        if (ok) {
            // `data0` has to be set ahead of the script text, whose plot commands read their
            // curves from it.
            kept.script = "# Draws " + bare_name(picture) + " from " + bare_name(data) +
                          ": run 'gnuplot " + bare_name(kept_script_name(picture)) +
                          "' in this directory, in a UTF-8 locale.\n" + "data0 = " + gnuplot_path(bare_name(data)) +
                          "\n" + kept.script;
            ok = open_pending_file(kept_script_name(picture), "--keep-script", &files->script, message) &&
                 write_pending_file(&files->script, kept.script, message) &&
                 close_pending_file(&files->script, message) &&
                 open_pending_file(data, "--keep-script", &files->data, message) &&
                 write_pending_file(&files->data, kept.data.front(), message) &&
                 close_pending_file(&files->data, message);
        }
    }
    // Drawing comes last, so a failure in the kept files ends the work before gnuplot is started.
    // render_plot builds its own script from the same rows, with the temporary file as output
    // where the kept one names the final picture.
    ok = ok && render_plot(rows, style, files->picture.temporary, format, gnuplot, message);
    if (!ok) discard_picture_files(files);
    return ok;
}

bool commit_picture_files(picture_files* files, std::string* message)
{
    // The picture goes last: if the script or the data cannot be put in place, an earlier picture
    // at the destination is not replaced.
    for (pending_file* f : {&files->script, &files->data, &files->picture})
        if (is_pending(*f)) {
            if (!commit_pending_file(f, message)) {
                // Files this loop has already put in place have an empty `temporary`, so the
                // discard passes over them and removes only what is still pending.
                discard_picture_files(files);
                return false;
            }
            f->temporary.clear(); /* in place: nothing left to discard */
        }
    return true;
}

void discard_picture_files(picture_files* files)
{
    for (pending_file* f : {&files->picture, &files->script, &files->data})
        if (is_pending(*f)) discard_pending_file(f);
}
