// Dialogs of the Qt front end: the start dialog, a dialog built from its
// template, a plain form for any other dialog model, and the file browser.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "platform/dialogs.h"
#include "platform/window.h"

class QWidget;

namespace kelvor::platform::qt {

// Template and control ids of the start dialog.
inline constexpr int START_DIALOG = 106;
inline constexpr int START_REAL = 1041;
inline constexpr int START_DUMMY = 3;
inline constexpr int START_SUPERVISOR = 4;

class QtDialogs : public Dialogs {
public:
    // Dialogs open over `parent` (may be null before the main window exists).
    void set_parent(QWidget* parent) { parent_ = parent; }
    // Once ENDED says so, a dialog is cancelled without showing.
    void set_ended(std::function<bool()> ended) { ended_ = std::move(ended); }
    int show_modal(DialogModel& dialog) override;

private:
    QWidget* parent_ = nullptr;
    std::function<bool()> ended_;
};

// "pattern|label|pattern|label" as Qt name filters: "label (pattern)".
QStringList name_filters(const QString& filter);

// A file chosen in a non-native Qt file dialog; a name that does not exist
// yet is accepted.  Name and folder apart, the folder without a final '/';
// a blank name on cancel.
FileChoice browse_file(QWidget* parent, const QString& title, const QString& filter, const QString& default_name,
                       const QString& start_dir);

}  // namespace kelvor::platform::qt
