/*
** The first stage of every tool's command line: its words read into options
** and their values, before any value is checked.
**
** An option word is the option's name alone ("--exact-only"), the name and
** its value joined by '=' ("--users=10"), or the name followed by its value
** as the next word ("--users 10").  A word that does not start with '-' is
** no option; where a tool says so, neither is any word after "--".  A tool
** may have words that end the reading where they stand (a help option):
** the words after them are not read, so that no misuse there hides the help.
** Misuse gives one of the messages
**   unexpected argument 'WORD'     (no option, where none is taken)
**   unknown option 'WORD'
**   option NAME takes no value
**   option NAME needs a value
** with WORD escaped for a one-line message, and whatever `applies` says.
*/
#ifndef RMAC_CLI_OPTION_WORDS_H
#define RMAC_CLI_OPTION_WORDS_H

#include <functional>
#include <string>
#include <vector>

/* What a tool's options are. */
struct option_word_rules {
    /* The id (>= 0) of the option a name names, or -1 when it names none. */
    std::function<int(const std::string& name)> find;
    /* Whether option `id` takes a value (false for a flag). */
    std::function<bool(int id)> takes_value;
    /* Whether option `id`, written as `name`, may be given here; false with the
       message when not.  Empty: every option may. */
    std::function<bool(int id, const std::string& name, std::string* message)> applies;
    /* "-" alone is a word that is no option (a file name for standard input),
       rather than an unknown option. */
    bool dash_is_word = false;
    /* "--" alone is no word itself and ends the options: every word after it
       is no option. */
    bool double_dash_ends_options = false;
    /* The id (>= 0) of the option that word `word`, exactly as written, gives
       and with which the reading ends there, or -1 for any other word.
       Empty: no word ends it. */
    std::function<int(const std::string& word)> ends_reading;
};

/*
** Reads argv[first..argc-1] in order, calling take(id, value) for each option
** given (value null for a flag, else the text after '=' or the next word),
** up to a word that ends the reading.  A word that is no option is appended
** to *positional, or is misuse when positional is null.  Returns false with
** the message (no newline) on misuse.
*/
bool read_option_words(int argc, const char* const* argv, int first, const option_word_rules& rules,
                       const std::function<void(int id, const char* value)>& take,
                       std::vector<std::string>* positional, std::string* message);

#endif
