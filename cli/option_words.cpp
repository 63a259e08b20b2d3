/*
** The option words of a command line, read the same way by every tool.
*/
#include "cli/option_words.h"

#include "cli/text.h"

// Options reach `take` as they are read, so when a later word is misuse and the result is false,
// the calls for earlier options have already been made.
bool read_option_words(int argc, const char* const* argv, int first, const option_word_rules& rules,
                       const std::function<void(int id, const char* value)>& take,
                       std::vector<std::string>* positional, std::string* message)
{
    bool options_ended = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        // An empty word compares unequal to "-" and so counts as no option.
        if (options_ended || word.compare(0, 1, "-") != 0 || (rules.dash_is_word && word == "-")) {
            if (positional != nullptr) {
                positional->push_back(word);
                continue;
            }
            *message = "unexpected argument " + quoted(word);
            return false;
        }
        // A second "--" never gets here: with options_ended set, the test above takes it as an
        // ordinary word.
        if (rules.double_dash_ends_options && word == "--") {
            options_ended = true;
            continue;
        }
        if (rules.ends_reading) {
            int last = rules.ends_reading(word);
            if (last >= 0) {
                take(last, nullptr);
                return true;
            }
        }
        // Only the first '=' splits: "--users=10" gives equals 7 and name "--users"; without one,
        // npos makes substr return the whole word.
        std::size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        int id = rules.find(name);
        if (id < 0) {
            *message = "unknown option " + quoted(word);
            return false;
        }
        if (rules.applies && !rules.applies(id, name, message)) return false;
        if (!rules.takes_value(id)) {
            if (equals != std::string::npos) {
                *message = "option " + name + " takes no value";
                return false;
            }
            take(id, nullptr);
            continue;
        }
        const char* value = nullptr;
        if (equals != std::string::npos) {
            // Points into argv because `word` dies with this iteration; "--users=" gives an empty
            // value, not null.
            value = argv[i] + equals + 1;
        } else if (i + 1 < argc) {
            // The next word is consumed unexamined, so even "-5" or "--" becomes the value.
            value = argv[++i];
        } else {
            *message = "option " + name + " needs a value";
            return false;
        }
        take(id, value);
    }
    return true;
}
