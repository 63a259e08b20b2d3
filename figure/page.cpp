/*
** The page's terminal and text lines as gnuplot script.
*/
#include "figure/page.h"

#include "cli/text.h"

namespace {

/* Pixels per point of PNG pictures: sharp on screens with twice the usual density. */
constexpr double PNG_PIXELS_PER_POINT = 2.0;

/*
** gnuplot's SVG terminal draws lines a third wider than its cairo terminals
** do for the same width: SVG gets them scaled so that all formats look alike.
*/
constexpr double SVG_LINE_SCALE = 0.75;

/* Points per inch, the unit gnuplot's PDF terminal takes. */
constexpr double POINTS_PER_INCH = 72.0;

} // namespace

std::string terminal_lines(plot_format format, const picture_size& size,
                           const std::string& output)
{
    std::string font = " font " + gnuplot_string("sans," + format_default(size.font));
    std::string text = "set encoding utf8\n";
    switch (format) {
    case PLOT_PNG:
        text += "set terminal pngcairo size " +
                format_default(size.width * PNG_PIXELS_PER_POINT) + "," +
                format_default(size.height * PNG_PIXELS_PER_POINT) + font + " fontscale " +
                format_default(PNG_PIXELS_PER_POINT) + " pointscale " +
                format_default(PNG_PIXELS_PER_POINT) + " background '#ffffff' noenhanced\n";
        break;
    case PLOT_SVG:
        text += "set terminal svg size " + format_default(size.width) + "," +
                format_default(size.height) + " dynamic" + font +
                " linewidth " + format_default(SVG_LINE_SCALE) + " background '#ffffff' noenhanced\n";
        break;
    case PLOT_PDF:
        text += "set terminal pdfcairo size " + format_default(size.width / POINTS_PER_INCH) +
                "in," + format_default(size.height / POINTS_PER_INCH) + "in" + font +
                " fontscale 1 linewidth 1 background '#ffffff' noenhanced\n";
        break;
    }
    return text + "set output " + gnuplot_path(output) + "\n";
}

std::string text_labels(const std::vector<std::string>& title, const std::vector<std::string>& notes,
                        double width, double height, double line, double edge)
{
    std::string text;
    std::size_t tag = 1;
    for (std::size_t i = 0; i < title.size(); ++i, ++tag)
        text += "set label " + std::to_string(tag) + " " + gnuplot_string(title[i]) +
                " at screen 0.5, screen " +
                gnuplot_number(1 - (edge + (static_cast<double>(i) + 0.5) * line) / height) +
                " center noenhanced\n";
    double block = static_cast<double>(notes.size()) * line + edge;
    for (std::size_t i = 0; i < notes.size(); ++i, ++tag)
        text += "set label " + std::to_string(tag) + " " + gnuplot_string(notes[i]) +
                " at screen " + gnuplot_number(edge / width) + ", screen " +
                gnuplot_number((block - edge / 2 - (static_cast<double>(i) + 0.5) * line) / height) +
                " left noenhanced\n";
    return text;
}

std::string duration_text(double seconds)
{
    if (seconds >= 1) return format_default(seconds) + " s";
    if (seconds >= 1e-3) return format_default(seconds * 1e3) + " ms";
    return format_default(seconds * 1e6) + " \u00b5s";
}
