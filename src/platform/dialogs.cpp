/*
 * Keeps a dialog's values in a map keyed by control id, where reading a missing id gives the
 * defaults and writing creates the entry; the template, when present, only supplies kinds and
 * radio groups. click goes through set_logical and then activate, so a callback already sees the
 * new state.
 */
#include "platform/dialogs.h"

namespace kelvor::platform {

DialogModel::DialogModel(const DialogTemplate& t) : template_id_(t.id), layout_(&t) {
    for (const TemplateControl& c : t.controls)
        if (c.id != 0) controls_[c.id].text = std::string(c.caption);
}

const TemplateControl* DialogModel::control_template(int id) const {
    if (!layout_ || id == 0) return nullptr;
    for (const TemplateControl& c : layout_->controls)
        if (c.id == id) return &c;
    return nullptr;
}

void DialogModel::set_logical(int id, bool v) {
    controls_[id].logical = v;
    const TemplateControl* t = control_template(id);
    // A radio in group 0, an id without a template entry, or turning a button off leaves the other
    // buttons alone.
    if (!v || !t || t->kind != ControlKind::radio || t->group == 0) return;
    for (const TemplateControl& c : layout_->controls)
        if (c.kind == ControlKind::radio && c.group == t->group && c.id != id) controls_[c.id].logical = false;
}

void DialogModel::click(int id) {
    // Returns before activate, so the control's callback does not run either.
    if (!is_enabled(id)) return;   // a disabled control takes no clicks
    if (const TemplateControl* t = control_template(id)) {
        if (t->kind == ControlKind::radio) set_logical(id, true);
        else if (t->kind == ControlKind::check) set_logical(id, !get_logical(id));
    }
    activate(id);
}

DialogModel& DialogModel::add_page(const DialogTemplate& t) {
    pages_.push_back(std::make_unique<DialogModel>(t));
    return *pages_.back();
}

DialogModel* DialogModel::page(int template_id) const {
    for (const auto& p : pages_)
        if (p->template_id() == template_id) return p.get();
    return nullptr;
}

}  // namespace kelvor::platform
