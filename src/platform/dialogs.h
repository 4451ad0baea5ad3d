// Dialogs built from a template by id: controls addressed by id that hold an
// integer, a logical or a text value and an enabled state, callbacks on
// controls, shown modally (or as a page inside another dialog).  The model
// below is what the program reads and writes; a front end only shows it and
// feeds the operator's actions back into it.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace kelvor::platform {

inline constexpr int DIALOG_OK = 1;
inline constexpr int DIALOG_CANCEL = 2;

struct DialogControl {
    int int_value = 0;
    bool logical = false;
    std::string text;
    bool enabled = true;
};

class DialogModel {
public:
    explicit DialogModel(int template_id) : template_id_(template_id) {}

    int template_id() const { return template_id_; }

    DialogControl& control(int id) { return controls_[id]; }
    const std::map<int, DialogControl>& controls() const { return controls_; }

    void set_int(int id, int v) { controls_[id].int_value = v; }
    void set_logical(int id, bool v) { controls_[id].logical = v; }
    void set_text(int id, std::string v) { controls_[id].text = std::move(v); }
    void set_enabled(int id, bool v) { controls_[id].enabled = v; }
    int get_int(int id) const { auto it = controls_.find(id); return it == controls_.end() ? 0 : it->second.int_value; }
    bool get_logical(int id) const { auto it = controls_.find(id); return it != controls_.end() && it->second.logical; }
    std::string get_text(int id) const { auto it = controls_.find(id); return it == controls_.end() ? std::string() : it->second.text; }

    using Callback = std::function<void(DialogModel&, int control_id)>;
    void on(int control_id, Callback cb) { callbacks_[control_id] = std::move(cb); }
    // The operator activated a control (a button click, a radio choice).
    void activate(int control_id) {
        auto it = callbacks_.find(control_id);
        if (it != callbacks_.end()) it->second(*this, control_id);
        else if (control_id == DIALOG_OK || control_id == DIALOG_CANCEL) close(control_id);
    }

    void close(int result) { closed_ = true; result_ = result; }
    bool closed() const { return closed_; }
    int result() const { return result_; }
    void reopen() { closed_ = false; result_ = 0; }

private:
    int template_id_;
    std::map<int, DialogControl> controls_;
    std::map<int, Callback> callbacks_;
    bool closed_ = false;
    int result_ = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the dialog until a callback closes it; returns its result
    // (DIALOG_CANCEL when the operator closes it otherwise).
    virtual int show_modal(DialogModel& dialog) = 0;
};

}  // namespace kelvor::platform
