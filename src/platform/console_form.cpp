/*
 * Runs a dialog model as console questions and answers through FormIo's ask and say.
 * run_console_form walks the dialog's pages, or the dialog itself when it has none. A PageForm
 * asks each page's controls in layout order and writes the answers back through click, activate
 * and set_text. An empty answer keeps the current value. After the pages, the operator picks OK,
 * Cancel or a page to revisit until the dialog closes.
 */
#include "platform/console_form.h"

#include <cctype>
#include <cstddef>
#include <set>

namespace kelvor::platform {

namespace {

// Strips blanks and tabs from both ends; an all-blank string gives an empty one, which callers
// treat as keeping the current value.
std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") + 1 - first));
}

// Case-blind equality byte by byte through tolower; lengths must match exactly.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string prompt_of(const TemplateControl& c) { return std::string(c.prompt.empty() ? c.caption : c.prompt); }

class PageForm {
public:
    PageForm(DialogModel& page, const FormIo& io) : page_(page), io_(io) {}

    // False when no answer could be read.
    bool run() {
        const std::vector<TemplateControl>& cs = page_.layout()->controls;
        std::set<int> groups_asked;
        // Controls are asked in layout order, and a failed read stops at once without asking the
        // rest.
        for (std::size_t k = 0; k < cs.size(); ++k) {
            const TemplateControl& c = cs[k];
            bool answered = true;
            switch (c.kind) {
                case ControlKind::radio:
                    // A grouped radio set is asked once, at its first member; group 0 means a lone
                    // button asked on its own.
                    if (c.group != 0 && !groups_asked.insert(c.group).second) break;
                    answered = ask_radio(c);
                    break;
                case ControlKind::check:
                    if (page_.is_enabled(c.id)) answered = ask_check(c);
                    break;
                case ControlKind::edit:
                    // Joined edits are asked together with the unjoined edit before them, so they
                    // are skipped here.
                    if (!c.joined) answered = ask_edits(k);
                    break;
                case ControlKind::label:
                    // A label with an id and a prompt shows its current text as information; other
                    // labels print nothing.
                    if (c.id != 0 && !c.prompt.empty()) io_.say("  " + std::string(c.prompt) + ": " + page_.get_text(c.id));
                    break;
                default:
                    break;
            }
            if (!answered) return false;
        }
        return true;
    }

private:
    bool ask(const std::string& question, std::string& answer) { return io_.ask("  " + question + ": ", answer); }

    bool ask_radio(const TemplateControl& first) {
        std::vector<int> ids;
        for (const TemplateControl& c : page_.layout()->controls) {
            // Members are the enabled radios of the same nonzero group, or just the button itself
            // for group 0.
            const bool member = c.kind == ControlKind::radio && (first.group == 0 ? c.id == first.id : c.group == first.group);
            if (member && page_.is_enabled(c.id)) ids.push_back(c.id);
        }
        if (ids.empty()) return true;
        std::string question = prompt_of(first) + " (";
        std::string current;
        // Options are numbered from 1 in layout order; the one that is on becomes the default in
        // angle brackets.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            question += (i ? ", " : "") + std::to_string(i + 1) + " " + page_.get_text(ids[i]);
            if (page_.get_logical(ids[i])) current = page_.get_text(ids[i]);
        }
        question += ")";
        if (!current.empty()) question += " <" + current + ">";
        for (;;) {
            std::string line;
            if (!ask(question, line)) return false;
            const std::string a = trimmed(line);
            if (a.empty()) return true;
            int chosen = 0;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (a == std::to_string(i + 1) || same_text(a, page_.get_text(ids[i]))) chosen = ids[i];
            if (chosen == 0) continue;
            // Clicked also when it is on already, so that the choice is stored
            // whatever the model held before.
            page_.click(chosen);
            return true;
        }
    }

    bool ask_check(const TemplateControl& c) {
        const bool on = page_.get_logical(c.id);
        const std::string question = prompt_of(c) + " (Y/N) <" + (on ? "Y" : "N") + ">";
        for (;;) {
            std::string line;
            if (!ask(question, line)) return false;
            const std::string a = trimmed(line);
            if (a.empty()) return true;
            // Only the first character counts, so Yes, no and y all work; anything else asks
            // again.
            const char y = static_cast<char>(std::toupper(static_cast<unsigned char>(a[0])));
            if (y != 'Y' && y != 'N') continue;
            // A box left as it was is still reported, so that what it shows is stored.
            if ((y == 'Y') != on)
                page_.click(c.id);
            else
                page_.activate(c.id);
            return true;
        }
    }

    // The edit at k and the enabled edits joined to it (labels between them
    // are passed over).
    bool ask_edits(std::size_t k) {
        const std::vector<TemplateControl>& cs = page_.layout()->controls;
        std::vector<const TemplateControl*> edits;
        if (page_.is_enabled(cs[k].id)) edits.push_back(&cs[k]);
        for (std::size_t m = k + 1; m < cs.size(); ++m) {
            if (cs[m].kind == ControlKind::label && cs[m].id == 0) continue;
            if (cs[m].kind != ControlKind::edit || !cs[m].joined) break;
            if (page_.is_enabled(cs[m].id)) edits.push_back(&cs[m]);
        }
        if (edits.empty()) return true;
        std::string values;
        for (std::size_t i = 0; i < edits.size(); ++i) values += (i ? ", " : "") + page_.get_text(edits[i]->id);
        std::string line;
        if (!ask(prompt_of(cs[k]) + " <" + values + ">", line)) return false;
        if (trimmed(line).empty()) return true;
        // A single edit takes the whole trimmed line, blanks and commas included; several edits
        // split it with split_values.
        if (edits.size() == 1) {
            put(*edits[0], trimmed(line));
            return true;
        }
        const std::vector<std::optional<std::string>> v = split_values(line);
        // Extra values are dropped, and a missing or empty slot leaves that edit unchanged.
        for (std::size_t i = 0; i < edits.size() && i < v.size(); ++i)
            if (v[i]) put(*edits[i], *v[i]);
        return true;
    }

    void put(const TemplateControl& c, std::string text) {
        // Text longer than a positive limit is cut to it; a limit of 0 or less leaves it whole.
        if (c.limit > 0 && text.size() > static_cast<std::size_t>(c.limit)) text.resize(static_cast<std::size_t>(c.limit));
        page_.set_text(c.id, std::move(text));
    }

    DialogModel& page_;
    const FormIo& io_;
};

}  // namespace

// A blank or a comma ends a value; a comma with nothing before it, except right after a
// blank-ended value, gives nullopt. So ",5" yields {nullopt, "5"}, "1, ,3" yields {"1", nullopt,
// "3"} and "1 ,2" yields {"1", "2"}; a trailing comma adds nothing.
std::vector<std::optional<std::string>> split_values(std::string_view answer) {
    std::vector<std::optional<std::string>> out;
    std::string value;
    bool in_value = false;
    bool after_blank = false;   // a value just ended at a blank: a comma now adds no empty value
    for (char ch : answer) {
        if (ch == ' ' || ch == '\t') {
            if (in_value) {
                out.emplace_back(value);
                value.clear();
                in_value = false;
                after_blank = true;
            }
        } else if (ch == ',') {
            if (in_value) {
                out.emplace_back(value);
                value.clear();
                in_value = false;
            } else if (!after_blank) {
                out.emplace_back(std::nullopt);
            }
            after_blank = false;
        } else {
            value += ch;
            in_value = true;
            after_blank = false;
        }
    }
    if (in_value) out.emplace_back(value);
    return out;
}

int run_console_form(DialogModel& dialog, const FormIo& io) {
    dialog.reopen();
    dialog.notify(DialogNotice::init);
    std::vector<DialogModel*> pages;
    std::vector<std::string> headings;
    const DialogTemplate* t = dialog.layout();
    for (std::size_t i = 0; i < dialog.pages().size(); ++i) {
        pages.push_back(dialog.pages()[i].get());
        headings.emplace_back(t && i < t->tabs.size() ? t->tabs[i].text : pages.back()->layout()->title);
    }
    if (pages.empty()) {
        pages.push_back(&dialog);
        headings.emplace_back(t ? t->title : std::string_view());
    }
    auto run_page = [&](std::size_t i) {
        io.say("-- " + headings[i] + " --");
        return PageForm(*pages[i], io).run();
    };
    // Cancel is activated first so the model may react; the dialog is closed with DIALOG_CANCEL
    // only if that left it open.
    auto cancel = [&] {
        dialog.activate(DIALOG_CANCEL);
        if (!dialog.closed()) dialog.close(DIALOG_CANCEL);
    };

    if (t) io.say(std::string(t->title));
    // Pages run once in order; a failed read cancels, and both loops stop as soon as the dialog is
    // closed.
    for (std::size_t i = 0; i < pages.size() && !dialog.closed(); ++i)
        if (!run_page(i)) cancel();
    const std::string question =
        "OK, Cancel or a page to go over again (O/C/1-" + std::to_string(pages.size()) + ") <O>: ";
    while (!dialog.closed()) {
        std::string line;
        if (!io.ask(question, line)) {
            cancel();
            break;
        }
        const std::string a = trimmed(line);
        const char c = a.empty() ? 'O' : static_cast<char>(std::toupper(static_cast<unsigned char>(a[0])));
        // An empty answer, O or OK in any case activates OK; the loop repeats until the model
        // closes the dialog, so a refused OK asks again.
        if (a.empty() || (a.size() == 1 && c == 'O') || same_text(a, "OK")) {
            dialog.activate(DIALOG_OK);
        } else if (same_text(a, "C") || same_text(a, "CANCEL")) {
            cancel();
        } else if (a.size() == 1 && c >= '1' && c <= '9' && static_cast<std::size_t>(c - '0') <= pages.size()) {
            if (!run_page(static_cast<std::size_t>(c - '0' - 1))) cancel();
        }
    }
    dialog.notify(DialogNotice::destroy);
    return dialog.result();
}

}  // namespace kelvor::platform
