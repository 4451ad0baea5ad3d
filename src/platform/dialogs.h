// Dialogs built from a template by id: controls addressed by id that hold an
// integer, a logical or a text value and an enabled state, callbacks on
// controls, shown modally (or as a page inside another dialog).  The model
// below is what the program reads and writes; a front end only shows it and
// feeds the operator's actions back into it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::platform {

inline constexpr int DIALOG_OK = 1;
inline constexpr int DIALOG_CANCEL = 2;

// --- templates: what a dialog holds and where, in dialog units (a quarter
// of a character's mean width across, an eighth of its height down).

enum class ControlKind {
    button,          // push button: activates its id
    default_button,  // the button Return presses
    radio,           // one of a group: turning it on turns the others of its group off
    check,           // check box: a click toggles it
    edit,            // one line of text
    label,           // static text (with an id when the program sets it)
    group_box,       // a frame with a caption around other controls
    tabs,            // the tab control that shows the dialog's pages
};

struct TemplateControl {
    ControlKind kind;
    int id;                    // 0: a label or frame the program never addresses
    std::string_view caption;
    int x, y, cx, cy;
    int group = 0;             // radio buttons with the same number form one group
    // How a console form asks for the control (the caption when empty).  For a
    // radio group the first button's prompt names the group.
    std::string_view prompt = {};
    int limit = 0;             // edit: the longest text it takes (0: no limit)
    bool joined = false;       // edit: a console form asks for it on the line of the edit before
};

struct TemplateTab {
    std::string_view text;
    int page;                  // template id of the page the tab shows
};

struct DialogTemplate {
    int id;
    std::string_view title;
    int cx, cy;
    std::vector<TemplateControl> controls;   // in template order
    std::vector<TemplateTab> tabs;           // the pages of its tab control
};

struct DialogControl {
    int int_value = 0;
    bool logical = false;
    std::string text;
    bool enabled = true;
};

// Notifications a dialog's own callback receives from the front end.
enum class DialogNotice { init, destroy };

class DialogModel {
public:
    explicit DialogModel(int template_id) : template_id_(template_id) {}
    // Every control of the template, with its caption as its text.
    explicit DialogModel(const DialogTemplate& t);
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    int template_id() const { return template_id_; }
    // The template the dialog was built from; null for a dialog made up of
    // controls alone.
    const DialogTemplate* layout() const { return layout_; }
    // The control's entry in the template (null when it has none).
    const TemplateControl* control_template(int id) const;

    DialogControl& control(int id) { return controls_[id]; }
    const std::map<int, DialogControl>& controls() const { return controls_; }

    void set_int(int id, int v) { controls_[id].int_value = v; }
    // A radio button turned on turns the other buttons of its group off.
    void set_logical(int id, bool v);
    void set_text(int id, std::string v) { controls_[id].text = std::move(v); }
    void set_enabled(int id, bool v) { controls_[id].enabled = v; }
    int get_int(int id) const { auto it = controls_.find(id); return it == controls_.end() ? 0 : it->second.int_value; }
    bool get_logical(int id) const { auto it = controls_.find(id); return it != controls_.end() && it->second.logical; }
    std::string get_text(int id) const { auto it = controls_.find(id); return it == controls_.end() ? std::string() : it->second.text; }
    bool is_enabled(int id) const { auto it = controls_.find(id); return it == controls_.end() || it->second.enabled; }

    using Callback = std::function<void(DialogModel&, int control_id)>;
    void on(int control_id, Callback cb) { callbacks_[control_id] = std::move(cb); }
    // The operator activated a control (a button click, a radio choice).
    void activate(int control_id) {
        auto it = callbacks_.find(control_id);
        if (it != callbacks_.end()) it->second(*this, control_id);
        else if (control_id == DIALOG_OK || control_id == DIALOG_CANCEL) close(control_id);
    }
    // The operator clicked a control of the template: a radio button turns
    // on, a check box toggles, and then the control is activated.
    void click(int control_id);

    // The dialog's own callback, told when its window is made and destroyed.
    using NoticeCallback = std::function<void(DialogModel&, DialogNotice)>;
    void on_notice(NoticeCallback cb) { notice_ = std::move(cb); }
    void notify(DialogNotice n) { if (notice_) notice_(*this, n); }

    // Pages shown in the tab control, in tab order; the frame owns them.
    DialogModel& add_page(const DialogTemplate& t);
    const std::vector<std::unique_ptr<DialogModel>>& pages() const { return pages_; }
    // The page built from template `template_id` (null when there is none).
    DialogModel* page(int template_id) const;

    void close(int result) { closed_ = true; result_ = result; }
    bool closed() const { return closed_; }
    int result() const { return result_; }
    void reopen() { closed_ = false; result_ = 0; }

private:
    int template_id_;
    const DialogTemplate* layout_ = nullptr;
    std::map<int, DialogControl> controls_;
    std::map<int, Callback> callbacks_;
    NoticeCallback notice_;
    std::vector<std::unique_ptr<DialogModel>> pages_;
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
