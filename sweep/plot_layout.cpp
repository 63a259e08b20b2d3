/*
** Laying out a picture.  Without --size the panels get their own size
** (PANEL points square) and the picture grows around them; with it the
** panels share what the text, the tic labels and the legend leave.  Widths
** of text are estimated at CHARACTER points a character, which holds for
** gnuplot's sans font at FONT points.
*/
#include "sweep/plot_layout.h"

#include <algorithm>
#include <cstdio>

namespace {

/* Separator of the title's parts. */
const char* const TITLE_SEPARATOR = " \u00b7 ";

/* Smallest side of a panel's frame, in points, that still shows its tics and curves. */
constexpr double SMALLEST_PANEL = 60;

/* Splits `parts` into lines of at most `width` points, parts kept whole. */
std::vector<std::string> wrap(const std::vector<std::string>& parts, const std::string& separator,
                              double width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t length = 0, separator_length = character_count(separator);
    for (const std::string& part : parts) {
        std::size_t part_length = character_count(part);
        if (!line.empty() && (length + separator_length + part_length) * CHARACTER > width) {
            lines.push_back(line);
            line.clear();
            length = 0;
        }
        if (!line.empty()) line += separator, length += separator_length;
        line += part;
        length += part_length;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

/* The words of `note`, split at each space. */
std::vector<std::string> words_of(const std::string& note)
{
    std::vector<std::string> words;
    for (std::size_t start = 0; start < note.size();) {
        std::size_t end = std::min(note.find(' ', start), note.size());
        words.push_back(note.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

/* A legend laid out: columns, rows and the box it takes. */
struct legend_layout {
    std::size_t columns = 1;
    std::size_t rows = 0;
    double width = 0;  /* of the whole legend, in points */
    double height = 0; /* rows times KEY_LINE */
};

/* The legend of `entries` in columns across `across` points. */
legend_layout lay_out_legend(const std::vector<legend_entry>& entries, double entry_width, double across)
{
    legend_layout l;
    l.columns = std::max<std::size_t>(1, static_cast<std::size_t>(across / std::max(entry_width, 1.0)));
    l.columns = std::min(l.columns, std::max<std::size_t>(entries.size(), 1));
    l.rows = (entries.size() + l.columns - 1) / l.columns;
    l.width = static_cast<double>(l.columns) * entry_width;
    l.height = static_cast<double>(l.rows) * KEY_LINE;
    return l;
}

} // namespace

std::size_t character_count(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool lay_out_page(const plot_figure& f, const std::vector<y_axis>& axes,
                  const std::vector<legend_entry>& entries, const plot_style& style, page_layout* page,
                  std::string* message)
{
    double fixed_width = LEFT_EDGE - PANEL_GAP; /* everything across but the frames */
    for (const y_axis& axis : axes) fixed_width += PANEL_GAP + axis.label_characters * CHARACTER + TIC_GAP;
    fixed_width += RIGHT_GAP;
    double panels = static_cast<double>(f.panels.size());
    double entry_width = 0;
    for (const legend_entry& e : entries)
        entry_width = std::max(entry_width,
                               KEY_SAMPLE + static_cast<double>(character_count(e.title)) * CHARACTER);
    bool right = style.legend == LEGEND_RIGHT && !entries.empty();
    bool below = style.legend == LEGEND_BELOW && !entries.empty();

    /* Across: the frames share what the tic labels, the gaps and a legend on the right leave. */
    double panel_width = PANEL, panel_height = PANEL;
    legend_layout side; /* the legend on the right: as many columns as its height needs */
    double side_width = 0;
    auto lay_out_side = [&](double column_height) {
        std::size_t per_column = std::max<std::size_t>(1, static_cast<std::size_t>(column_height / KEY_LINE));
        side.columns = (entries.size() + per_column - 1) / per_column;
        side.rows = std::min(entries.size(), per_column);
        side.width = static_cast<double>(side.columns) * (entry_width + KEY_PADDING);
        side.height = static_cast<double>(side.rows) * KEY_LINE;
        side_width = side.width + KEY_SPACE;
    };
    if (right) lay_out_side(PANEL_TITLE + panel_height);
    double width = style.width > 0 ? style.width : fixed_width + panels * panel_width + side_width;
    if (style.width > 0) panel_width = (width - fixed_width - side_width) / panels;

    std::vector<std::string> title = wrap(f.title, TITLE_SEPARATOR, width - 2 * EDGE);
    std::vector<std::string> notes;
    for (const std::string& note : f.notes)
        for (const std::string& line : wrap(words_of(note), " ", width - 2 * EDGE)) notes.push_back(line);
    legend_layout across; /* the legend above or below the panels */
    /* Entries as wide as gnuplot sets them: a narrower guess lets it wrap them into rows unplanned, over the panels. */
    if (!right) across = lay_out_legend(entries, entry_width + KEY_PADDING, width - 2 * EDGE);
    double title_height = static_cast<double>(title.size()) * LINE;
    double key_height = right ? 0 : across.height;
    double above_key = KEY_SPACE + (style.legend == LEGEND_ABOVE ? key_height : 0) + KEY_SPACE;
    double header = EDGE + title_height + above_key + PANEL_TITLE;
    double under_key = below ? KEY_SPACE + key_height + KEY_SPACE : 0;
    double footer = notes.empty() ? 0 : static_cast<double>(notes.size()) * LINE + EDGE;
    double height = style.height > 0 ? style.height
                                     : header + panel_height + BOTTOM_GAP + under_key + footer;
    if (style.height > 0) panel_height = height - header - BOTTOM_GAP - under_key - footer;
    if (right && style.height > 0) {
        lay_out_side(PANEL_TITLE + panel_height);
        if (style.width > 0) panel_width = (width - fixed_width - side_width) / panels;
    }
    /* A frame at least as wide as its title and the x label, which would run into the next. */
    double narrowest = SMALLEST_PANEL;
    std::vector<std::string> labels = {AXIS_LABEL[f.x]};
    for (const panel_plan& p : f.panels) labels.push_back(panel_title(p));
    for (const std::string& label : labels)
        narrowest = std::max(narrowest, static_cast<double>(character_count(label)) * CHARACTER);
    if (panel_width < narrowest || panel_height < SMALLEST_PANEL) {
        char sizes[160];
        std::snprintf(sizes, sizeof sizes,
                      "%.0fx%.0f points leave panels of %.0fx%.0f beside the text and the legend; "
                      "a panel needs at least %.0fx%.0f",
                      width, height, std::max(panel_width, 0.0), std::max(panel_height, 0.0),
                      narrowest, SMALLEST_PANEL);
        *message = std::string("--size: ") + sizes;
        return false;
    }
    page->lefts.clear();
    double x_at = LEFT_EDGE - PANEL_GAP;
    for (const y_axis& axis : axes) {
        x_at += PANEL_GAP + axis.label_characters * CHARACTER + TIC_GAP;
        page->lefts.push_back(x_at);
        x_at += panel_width;
    }
    page->width = width;
    page->height = height;
    page->panel_width = panel_width;
    page->panel_height = panel_height;
    page->header = header;
    page->title = title;
    page->notes = notes;
    page->key_beside = right;
    page->key_columns = across.columns;
    page->key_rows = side.rows;
    page->key_top = EDGE + title_height + KEY_SPACE;
    page->key_left = EDGE;
    page->key_right = width - EDGE;
    page->key_bottom = page->key_top + key_height;
    if (below) {
        page->key_top = header + panel_height + BOTTOM_GAP + KEY_SPACE;
        page->key_bottom = page->key_top + key_height;
    } else if (right) {
        page->key_left = x_at + RIGHT_GAP;
        page->key_right = page->key_left + side.width;
        page->key_top = header - PANEL_TITLE;
        page->key_bottom = page->key_top + side.height;
    }
    return true;
}
